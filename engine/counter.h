// The product of a run's passes so far, kept as a few partial products of balanced sizes.
//
// Like a binary counter: every new partial product goes on top, and the top two are multiplied
// together while they are of the same size class (the same power of two of limbs). The product of
// all entries is at every moment the exact product of the passes pushed so far.
#pragma once

#include <cstdint>

#include "engine/kernel.h"
#include "engine/limbs.h"

// Sets aside the entries' room for the passes of n! and the products' tables for kernel; false when
// it cannot be had.
bool prepareCounter(std::int32_t n, Kernel kernel);
void releaseCounter();

// Empties the counter and starts it with the schedule's first limb (1, or 2).
void startCounter(Limb firstLimb);
// Multiplies the passes first, first + factorsPerPass, ..., last in (the counter then holds their
// whole product, as counterDigits needs); products run on kernel.
void pushPasses(std::int32_t first, std::int32_t last, std::int32_t factorsPerPass, Kernel kernel);
// The exact digit count of the product, from the entries' leading limbs where they decide it;
// otherwise (or when exact) the entries are first multiplied into one.
std::int32_t counterDigits(Kernel kernel, bool exact);
// Multiplies the entries out into number (sized for the run's n), which then holds the product.
void multiplyOut(LimbArray& number, Kernel kernel);

// The digit count of the product of numbers (each by its limbs, the top one not zero) from their
// top three limbs alone, bounding the product from below and above; -1 when the bounds differ.
std::int32_t boundedDigitCount(const Limb* const* numbers, const std::int32_t* limbs, std::int32_t count);

// How the counter stands, for tests and benchmarks.
struct CounterShape {
    std::int32_t entries = 0;
    std::int64_t exactCounts = 0;  // digit counts since the start that needed the entries multiplied into one
};
CounterShape counterShape();

// Called before and after every product of two entries with the size class of the result, when
// set (benchmarks time the counter's levels with it).
using MergeObserver = void (*)(std::int32_t sizeClass, bool done);
void observeMerges(MergeObserver observer);
