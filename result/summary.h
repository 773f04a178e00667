// The summary line of a finished run and the rounding of digit strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/limbs.h"

// The first k digits of s rounded half up (k + 1 digits when the rounding carries), or s itself
// when it has at most k digits. k >= 1.
std::string roundDigits(std::string_view s, std::int32_t k);
// The whole value up to 43 digits, else 24 significant digits in scientific form.
std::string resultSummary(const LimbArray& number);
