// The run's four clocks: the whole-second local clock, local time, tick count and performance counter.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Local wall-clock time in whole seconds since 1970-01-01 00:00:00, read as if it were UTC.
using LocalSeconds = std::int32_t;

// One run's readings; all zero until read.
struct RunClocks {
    LocalSeconds startSeconds = 0;
    platform::SystemTime startLocal;
    std::uint32_t startTick = 0;
    std::uint64_t startCounter = 0;
    std::uint64_t endCounter = 0;
    std::uint32_t endTick = 0;
    platform::SystemTime endLocal;
    LocalSeconds endSeconds = 0;
    std::uint64_t formatStartCounter = 0;
    std::uint64_t formatEndCounter = 0;
};

LocalSeconds toLocalSeconds(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                            std::int32_t minute, std::int32_t second);
// The local clock now, milliseconds dropped.
LocalSeconds nowLocalSeconds();
// Busy-waits, looking at no events, until the whole-second local clock reads something else.
void waitForSecondBoundary();
// startSeconds, startLocal, startTick, startCounter, in that order.
void readStartClocks(RunClocks& clocks);
// endCounter, endTick, endLocal, endSeconds: the reverse order.
void readEndClocks(RunClocks& clocks);
void readFormatStart(RunClocks& clocks);
void readFormatEnd(RunClocks& clocks);
