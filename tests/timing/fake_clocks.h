// Settable clock readings for the timing tests, with a log of which clock was read when.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// getLocalTime returns these in turn and then repeats the last one.
extern std::vector<platform::SystemTime> localTimes;
extern std::uint32_t tick;
extern std::uint64_t counter;
extern std::uint64_t frequency;
extern bool hasFrequency;
// "local", "tick", "counter" or "frequency", one entry per call.
extern std::vector<std::string> log;

void reset();
platform::SystemTime at(int year, int month, int day, int hour, int minute, int second, int ms = 0);

}  // namespace fake
