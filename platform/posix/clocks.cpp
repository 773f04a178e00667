// The four clock readings on Linux: local wall clock, boot-time tick count, raw monotonic counter.
#include <ctime>

#include "platform/platform.h"

namespace platform {
namespace {

// 100 ns units: a frequency that fits in 32 bits, with the resolution of the Windows counter.
constexpr std::uint64_t CounterFrequency = 10000000;

timespec now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t;
}

}  // namespace

SystemTime getLocalTime() {
    const timespec t = now(CLOCK_REALTIME);
    tm local{};
    localtime_r(&t.tv_sec, &local);
    SystemTime result;
    result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    result.day = static_cast<std::uint16_t>(local.tm_mday);
    result.hour = static_cast<std::uint16_t>(local.tm_hour);
    result.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second shows as :59 again: the texts count sixty seconds to the minute.
    result.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.milliseconds = static_cast<std::uint16_t>(t.tv_nsec / 1000000);
    return result;
}

std::uint32_t getTickCount() {
    // Boot time counts suspended time too, as a tick count since system start does.
    const timespec t = now(CLOCK_BOOTTIME);
    const std::uint64_t ms = static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t queryPerformanceCounter() {
    // The raw clock is not slewed by time adjustment, so intervals keep their true length.
    const timespec t = now(CLOCK_MONOTONIC_RAW);
    return static_cast<std::uint64_t>(t.tv_sec) * CounterFrequency + static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

bool queryPerformanceFrequency(std::uint64_t& countsPerSecond) {
    countsPerSecond = CounterFrequency;
    return true;
}

}  // namespace platform
