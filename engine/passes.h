// The multiplication passes of a run, one stretch between two progress checks at a time.
#pragma once

#include <cstdint>

#include "engine/limbs.h"

// Gets ready for the passes of a run up to n; false when its memory cannot be had.
bool preparePasses(std::int32_t n, std::int32_t factorsPerPass);
// Multiplies the number by the pass multipliers of first, first + factorsPerPass, ..., last,
// leaving exactly the limbs that the passes one by one leave.
void multiplyPasses(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass);
