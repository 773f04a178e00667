// n! in one product schedule, a stretch of passes at a time: the run asks for the next progress check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/counter.h"
#include "engine/limbs.h"
#include "engine/target.h"

// How the passes are multiplied into n!.
enum class Schedule {
    Reference,  // multiplyLimbs pass by pass into the number
    Counter,    // a counter of partial products (engine/counter.h), multiplied by transforms
};

// How a progress check finds its digit count: from the partial products' leading limbs (they
// decide it but for products within about 10^-17 of a power of ten, which are multiplied out),
// or always by multiplying them out (tests).
enum class DigitCounts { Bounded, Exact };

// The stretches of a run in order: the passes first, first + factorsPerPass, ..., last between
// two progress checks, a check after the first pass at or beyond each of 999, 1999, 2999, ...
struct Stretch {
    std::int32_t first = 0, last = 0;
    bool atCheck = false;  // a progress check follows the stretch
};
struct Stretches {
    std::int32_t n = 0, factorsPerPass = 2;
    std::int32_t next = 0;         // the first pass value of the next stretch
    std::int32_t threshold = 999;  // the next progress check's
};
Stretches startStretches(std::int32_t n, std::int32_t factorsPerPass);
// The next stretch into stretch; false when the passes are all done.
bool nextStretch(Stretches& walk, Stretch& stretch);

// The bytes of the working memory the passes of n! need beside the number (LimbArray sized for
// n), their products on target; 0 when the transforms do not reach that far.
std::size_t factorialWorkspaceBytes(std::int32_t n, const TargetRecord& target);

// A computation of n! under way. The caller owns it, the number and the workspace.
struct FactorialRun {
    Schedule schedule = Schedule::Counter;
    DigitCounts counts = DigitCounts::Bounded;
    Stretches stretches;
    Counter counter;  // the counter schedule's partial products, in the number's limbs
};

// What a progress check shows: the pass value just done and the exact digit count of the
// product after that pass.
struct ProgressCheck {
    std::int32_t passValue = 0;
    std::int32_t digits = 0;
};

// Starts run on n! into number (sized for n, whatever its limbs hold) in the schedule of
// factorsPerPass, its products on target (the counter's). workspace: factorialWorkspaceBytes(n,
// target) bytes (as platform::allocateZeroed gives them), kept as long as run is used. Touches
// every page of both and sets up the products' tables, so that the passes are all that remains.
void startFactorial(FactorialRun& run, void* workspace, LimbArray& number, std::int32_t n, std::int32_t factorsPerPass,
                    Schedule schedule, const TargetRecord& target, DigitCounts counts = DigitCounts::Bounded);
// Multiplies the passes in up to the next progress check and returns it in check; false when the
// passes are done without one. A run stopped here (not carried on) leaves number holding no result.
bool advanceToCheck(FactorialRun& run, LimbArray& number, ProgressCheck& check);
// After advanceToCheck said the passes are done: number then holds n!.
void finishFactorial(FactorialRun& run, LimbArray& number);
