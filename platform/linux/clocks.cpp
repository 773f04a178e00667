// The four clock readings on Linux: local wall clock, boot-time tick count, raw monotonic counter.
#include <ctime>

#include "platform/platform.h"
#include "platform/linux/calendar.h"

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
    return systemTimeOf(local, t.tv_nsec / 1000000);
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
