// The run's four clocks: the second-boundary wait and the fixed order of every reading.
#include "timing/clocks.h"

namespace {

// Days from 1970-01-01 to the given Gregorian date, counting from March so leap days come last.
std::int64_t daysSinceEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month <= 2) --year;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

LocalSeconds toLocalSeconds(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                            std::int32_t minute, std::int32_t second) {
    const std::int64_t seconds = daysSinceEpoch(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                                 std::int64_t{minute} * 60 + second;
    // Dates past 2038-01-19 03:14:07 do not fit; they wrap rather than trap.
    return static_cast<LocalSeconds>(static_cast<std::uint32_t>(seconds));
}

LocalSeconds nowLocalSeconds() {
    const platform::SystemTime now = platform::getLocalTime();
    return toLocalSeconds(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

void waitForSecondBoundary() {
    const LocalSeconds first = nowLocalSeconds();
    // Any change ends the wait, also a clock set back.
    while (nowLocalSeconds() == first) {
    }
}

void readStartClocks(RunClocks& clocks) {
    clocks.startSeconds = nowLocalSeconds();
    clocks.startLocal = platform::getLocalTime();
    clocks.startTick = platform::getTickCount();
    clocks.startCounter = platform::queryPerformanceCounter();
}

void readEndClocks(RunClocks& clocks) {
    // The reverse order: the finest clock measures the innermost interval.
    clocks.endCounter = platform::queryPerformanceCounter();
    clocks.endTick = platform::getTickCount();
    clocks.endLocal = platform::getLocalTime();
    clocks.endSeconds = nowLocalSeconds();
}

void readFormatStart(RunClocks& clocks) { clocks.formatStartCounter = platform::queryPerformanceCounter(); }

void readFormatEnd(RunClocks& clocks) { clocks.formatEndCounter = platform::queryPerformanceCounter(); }
