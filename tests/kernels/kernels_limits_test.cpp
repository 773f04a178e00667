// Both builds' limits computed as the run computes them, digit for digit against GMP.
#include <gtest/gtest.h>

#include <string>

#include "engine/factorial.h"
#include "engine/limbs.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"

namespace {

// n! as the run computes it (the engine the CPU picks), as digits.
std::string runFactorial(std::int32_t n, std::int32_t factors) {
    EXPECT_TRUE(prepareFactorial(n, factors));
    LimbArray number;
    EXPECT_TRUE(sizeLimbArray(number, n));
    EXPECT_TRUE(computeFactorial(number, n, factors, Engine::Best, [](std::int32_t, std::int32_t) { return true; }));
    std::string text = decimal(number);
    releaseLimbArray(number);
    return text;
}

TEST(Limits, TristepMillion) { EXPECT_TRUE(runFactorial(1000000, 3) == factorialDigits(1000000)); }
TEST(Limits, DuostepMillion) { EXPECT_TRUE(runFactorial(1000000, 2) == factorialDigits(1000000)); }
TEST(Limits, DuostepLimit) { EXPECT_TRUE(runFactorial(2500000, 2) == factorialDigits(2500000)); }

}  // namespace
