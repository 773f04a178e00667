// An independent check of a finished n!: the limbs against n! computed directly modulo two primes.
#pragma once

#include <cstdint>

#include "engine/limbs.h"

// n! modulo the check's two primes (2^61 - 1 and 2^64 - 2^32 + 1, 125 bits in all, each above any
// n the programs take). It depends on n alone: a run takes it before its passes, so that only the
// limbs' side is left to do once the product is there.
struct FactorialResidues {
    std::uint64_t mersenne = 0, goldilocks = 0;
};
FactorialResidues factorialResidues(std::int32_t n);

// True when every limb up to the top one is below 10^9, the top one is not zero and those above it
// are, and number agrees with expected (factorialResidues(n)) modulo both primes. About 2 ms for the
// limbs of 2,500,000! here; a wrong limb anywhere is caught.
bool resultMatches(const LimbArray& number, const FactorialResidues& expected);
