// The elapsed-time and timestamp texts made anew: 128-bit arithmetic and the C library's calendar.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace oracle {

using Wide = __uint128_t;

// The shapes of the texts, for checks of texts made from readings the test does not know.
inline const std::string TimestampShape = R"(\d\d/\d\d/\d\d\((SU|MO|TU|WE|TH|FR|SA)\) \d\d:\d\d:\d\d)";
inline const std::string CounterElapsedShape = R"((\d+days?\+)?\d\d:\d\d:\d\d\.\d+)";

// The calendar date and time of seconds since 1970, read as UTC, from the C library.
inline std::tm libraryGmtime(std::int64_t t) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm out{};
#ifdef _WIN32
    gmtime_s(&out, &value);
#else
    gmtime_r(&value, &out);
#endif
    return out;
}

inline std::string dayPrefixText(std::uint64_t days) {
    return days == 0 ? "" : std::to_string(days) + (days == 1 ? "day+" : "days+");
}

inline std::string clockOfDay(std::uint64_t v) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>(v / 3600),
                  static_cast<unsigned>(v / 60 % 60), static_cast<unsigned>(v % 60));
    return clock;
}

// The counter text of a difference d at frequency f: whole seconds and days, then the fraction
// to max(3, digits of f) places, taken one place further and rounded half up in one step.
inline std::string counterElapsed(std::uint64_t d, std::uint32_t f) {
    int places = 0;
    for (std::uint64_t v = f; v > 0; v /= 10) ++places;
    if (places < 3) places = 3;
    const std::uint64_t whole = d / f, r = d % f;
    Wide scale = 1;
    for (int i = 0; i <= places; ++i) scale *= 10;
    const Wide truncated = static_cast<Wide>(r) * scale / f;  // places + 1 digits
    const std::uint64_t rounded = static_cast<std::uint64_t>((truncated + 5) / 10);
    std::string fraction = std::to_string(rounded);
    fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
    return dayPrefixText(whole / 86400) + clockOfDay(whole % 86400) + "." + fraction;
}

// The timestamp of seconds since 1970: two-digit year, month and day, the weekday's two letters
// and the time of day.
inline std::string timestampText(std::int64_t t) {
    static const char* const Weekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    const std::tm c = libraryGmtime(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d(%s) %02d:%02d:%02d", c.tm_year % 100, c.tm_mon + 1, c.tm_mday,
                  Weekdays[c.tm_wday], c.tm_hour, c.tm_min, c.tm_sec);
    return text;
}

}  // namespace oracle
