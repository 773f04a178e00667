// Both builds' limits computed as the run computes them, digit for digit against GMP.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/fast/fast.h"
#include "engine/limbs.h"
#include "engine/passes.h"
#include "engine/run.h"
#include "tests/support/gmp_digits.h"

namespace {

using zbfast::Engine;

std::string decimal(const LimbArray& number) {
    std::string text = std::to_string(number.limb[number.topIndex]);
    text.reserve(9 * static_cast<std::size_t>(number.topIndex) + 9);
    char buf[16];
    for (std::int32_t i = number.topIndex - 1; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%09u", number.limb[i]);
        text += buf;
    }
    return text;
}

// n! as the run computes it (stretch by stretch with the engine the CPU picks), as digits.
std::string runFactorial(std::int32_t n, std::int32_t factors) {
    zbfast::forceEngine(Engine::Best);
    EXPECT_TRUE(preparePasses(n, factors));
    LimbArray number;
    EXPECT_TRUE(sizeLimbArray(number, n));
    std::int32_t s = startProduct(number, n, factors);
    std::int32_t threshold = 999;
    while (s <= n) {
        const std::int32_t last = stretchEnd(s, n, threshold, factors);
        multiplyPasses(number, s, last, factors);
        s = last;
        if (s >= threshold) threshold += 1000;
        s += factors;
    }
    std::string text = decimal(number);
    releaseLimbArray(number);
    return text;
}

TEST(Limits, TristepMillion) { EXPECT_TRUE(runFactorial(1000000, 3) == factorialDigits(1000000)); }
TEST(Limits, DuostepMillion) { EXPECT_TRUE(runFactorial(1000000, 2) == factorialDigits(1000000)); }
TEST(Limits, DuostepLimit) { EXPECT_TRUE(runFactorial(2500000, 2) == factorialDigits(2500000)); }

}  // namespace
