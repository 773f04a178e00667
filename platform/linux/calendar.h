// A broken-down C time as the platform's SystemTime, for the Linux and the scripted clocks.
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace platform {

inline SystemTime systemTimeOf(const std::tm& t, long milliseconds) {
    SystemTime result;
    result.year = static_cast<std::uint16_t>(t.tm_year + 1900);
    result.month = static_cast<std::uint16_t>(t.tm_mon + 1);
    result.dayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
    result.day = static_cast<std::uint16_t>(t.tm_mday);
    result.hour = static_cast<std::uint16_t>(t.tm_hour);
    result.minute = static_cast<std::uint16_t>(t.tm_min);
    // A leap second shows as :59 again: the texts count sixty seconds to the minute.
    result.second = static_cast<std::uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    result.milliseconds = static_cast<std::uint16_t>(milliseconds);
    return result;
}

}  // namespace platform
