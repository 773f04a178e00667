// Decimal digit strings shared by the result summary and the time texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first k digits of s rounded half up (k + 1 digits when the rounding carries), or s itself
// when it has at most k digits. k >= 1.
std::string roundDigits(std::string_view s, std::int32_t k);
