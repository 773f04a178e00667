// Elapsed-time and timestamp texts made from the run's clock readings.
#pragma once

#include <cstdint>
#include <string>

#include "timing/clocks.h"

// "" for 0, "1day+", "2days+", ... (64 bits: a slow counter can count more days than 2^32).
std::string dayPrefix(std::uint64_t days);
// "hh:mm:ss" of seconds mod 86400.
std::string clockText(std::uint32_t seconds);
// Divides high:low in place by divisor and returns the remainder.
std::uint32_t divide64By32(std::uint32_t& high, std::uint32_t& low, std::uint32_t divisor);
// The decimal digits of frequency, at least 3.
std::int32_t fractionPlaces(std::uint32_t frequency);
// places digits of remainder / frequency, rounded half up on one more digit.
std::string counterFraction(std::uint32_t remainder, std::uint32_t frequency, std::int32_t places);

std::string formatElapsedByDate(LocalSeconds start, LocalSeconds end);
std::string formatElapsedByLocalTime(const platform::SystemTime& start, const platform::SystemTime& end);
std::string formatElapsedByTicks(std::uint32_t start, std::uint32_t end);
// "" when the system has no performance counter.
std::string formatElapsedByCounter(std::uint64_t start, std::uint64_t end);
// formatElapsedByDate from startSeconds to a fresh reading of the local clock.
std::string elapsedSoFar(const RunClocks& clocks);
// "yy/mm/dd(WD) hh:mm:ss", 21 bytes.
std::string formatTimestamp(LocalSeconds t);
// The four time lines, each ended by CR LF.
std::string runTimeLines(const RunClocks& clocks);
// "整形出力 = " and the formatting time.
std::string formatTimeLine(const RunClocks& clocks);
