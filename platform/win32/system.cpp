// The Windows version, the four clocks and the run's memory on Win32.
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {

OsVersion osVersion() {
    // RtlGetVersion tells the truth whatever the manifest claims; GetVersionExW is the fallback.
    OSVERSIONINFOW info{};
    // Both version calls read this size to learn which structure they were handed, so it must be
    // set before either one runs.
    info.dwOSVersionInfoSize = sizeof info;
    bool known = false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        const auto rtlGetVersion =
            reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        // Success is 0 here, an NTSTATUS, but nonzero for GetVersionExW below. A missing export
        // leaves known false, so the fallback runs.
        known = rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!known) known = GetVersionExW(&info) != 0;
#pragma GCC diagnostic pop
    if (!known) return {};
    OsVersion version;
    version.family = info.dwPlatformId == VER_PLATFORM_WIN32_NT        ? OsFamily::WindowsNt
                     : info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? OsFamily::Windows9x
                                                                       : OsFamily::Unknown;
    version.major = static_cast<std::int32_t>(info.dwMajorVersion);
    version.minor = static_cast<std::int32_t>(info.dwMinorVersion);
    return version;
}

SystemTime getLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SystemTime t;
    t.year = now.wYear;
    t.month = now.wMonth;
    // Win32 counts the days of the week from Sunday = 0, and the number is passed on unchanged.
    t.dayOfWeek = now.wDayOfWeek;
    t.day = now.wDay;
    t.hour = now.wHour;
    t.minute = now.wMinute;
    t.second = now.wSecond;
    t.milliseconds = now.wMilliseconds;
    return t;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Milliseconds since the system started, wrapping to 0 after about 49.7 days; unsigned subtraction
// of two readings stays right across one wrap.
std::uint32_t getTickCount() { return GetTickCount(); }
#pragma GCC diagnostic pop

std::uint64_t queryPerformanceCounter() {
    LARGE_INTEGER count;
    // Preset so that a failed query returns 0 instead of an uninitialised value.
    count.QuadPart = 0;
    QueryPerformanceCounter(&count);
    return static_cast<std::uint64_t>(count.QuadPart);
}

bool queryPerformanceFrequency(std::uint64_t& countsPerSecond) {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    const bool known = QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0;
    // On failure the caller's variable becomes 0, so the result must be checked before dividing by
    // it.
    countsPerSecond = known ? static_cast<std::uint64_t>(frequency.QuadPart) : 0;
    return known;
}

// Returns null when the memory can't be had. The block belongs to the C heap and goes back through
// release, which accepts null.
void* allocateZeroed(std::size_t bytes) { return std::calloc(bytes, 1); }
void release(void* block) { std::free(block); }

void productFinished(std::uint32_t*, std::int32_t) {}

}  // namespace platform
