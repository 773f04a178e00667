// Fused stretches: the running number times the product of a stretch's pass multipliers at once.
#pragma once

#include <cstdint>

#include "engine/factorial.h"

namespace zbfast {

// Allocates the stretch scratch (about 1 MB, whatever n is) and fills the twiddle tables.
bool prepareStretches(std::int32_t factorsPerPass);
void releaseStretches();
bool stretchesReady();

// The passes of first, first + factorsPerPass, ..., last in one multiplication with the transform
// of `kernel` (one of the Stretch engines). Limbs and topIndex end exactly as after the passes;
// lowIndex ends at the lowest non-zero limb. Needs prepareStretches.
void multiplyStretch(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass,
                     Engine kernel);

// Rough limb count of the product of the stretch's multipliers (never below the true count).
std::int32_t stretchProductLimbs(std::int32_t first, std::int32_t last, std::int32_t factorsPerPass);

}  // namespace zbfast
