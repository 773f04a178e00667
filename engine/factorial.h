// n! in one product schedule: every pass of a run, with a call back at every progress check.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/kernel.h"
#include "engine/limbs.h"

// How the passes are multiplied into n!.
enum class Schedule {
    Reference,  // multiplyLimbs pass by pass into the number
    Counter,    // a counter of partial products (engine/counter.h), multiplied by transforms
};

// Sets aside the memory the passes of a run on kernel need; false when it cannot be had.
bool prepareFactorial(std::int32_t n, std::int32_t factorsPerPass, Kernel kernel = Kernel::Best);
void releaseFactorial();

// Told the pass value s just done and the exact digit count of the product after that pass;
// returns whether the computation goes on.
using ProgressCheck = std::function<bool(std::int32_t s, std::int32_t digits)>;

// The stretches of a run in order: the passes first, first + factorsPerPass, ..., last between two
// progress checks; atCheck says whether a progress check follows the stretch. each returns whether
// the run goes on; the walk returns false when it did not.
using Stretch = std::function<bool(std::int32_t first, std::int32_t last, bool atCheck)>;
bool forEachStretch(std::int32_t n, std::int32_t factorsPerPass, const Stretch& each);

// How a progress check finds its digit count: from the partial products' leading limbs (they
// decide it but for products within about 10^-17 of a power of ten, which are multiplied out),
// or always by multiplying them out (tests).
enum class DigitCounts { Bounded, Exact };

// Computes n! into number (sized for n, all zero) in the schedule of factorsPerPass, calling
// atCheck after the first pass at or beyond each of 999, 1999, 2999, ... False when atCheck
// stopped it; number then holds no result. Needs prepareFactorial(n, factorsPerPass, kernel).
// The counter's products run on kernel.
bool computeFactorial(LimbArray& number, std::int32_t n, std::int32_t factorsPerPass, Schedule schedule, Kernel kernel,
                      const ProgressCheck& atCheck, DigitCounts counts = DigitCounts::Bounded);
