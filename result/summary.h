// The summary line of a finished run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/limbs.h"

// The whole value up to 43 digits, else 24 significant digits in scientific form.
std::string resultSummary(const LimbArray& number);
