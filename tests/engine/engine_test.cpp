// The big number and the reference kernel, checked against GMP's factorial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/limbs.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"

namespace {

// n! with the reference kernel, pass by pass; passes counts them.
LimbArray referenceFactorial(std::int32_t n, std::int32_t factorsPerPass, std::int32_t* passes = nullptr) {
    // The array is handed back by value without being released, so each caller ends with
    // releaseLimbArray.
    LimbArray number;
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(sizeLimbArray(number, n));
    std::int32_t count = 0;
    // startProduct takes the leftover factors first, so the last pass ends exactly on n. For n =
    // 1000 with three factors it starts from 1 and returns s = 2; the passes then run 2-4, 5-7 and
    // so on to 998-1000.
    for (std::int32_t s = startProduct(number, n, factorsPerPass); s <= n; s += factorsPerPass, ++count) {
        multiplyByPassMultiplier(number, passMultiplier(s, factorsPerPass));
    }
    if (passes) *passes = count;
    return number;
}

TEST(Kernel, SinglePassCases) {
    // The largest value that fits in two limbs of nine digits.
    constexpr std::uint64_t Max = 999999999999999999ULL;
    struct Case {
        const char* what;
        std::vector<Limb> before;
        std::uint64_t multiplier;
        std::vector<Limb> after;
        std::int32_t lowAfter;
    };
    // Limbs stand lowest first, in base 1000000000. In the last case 1123456789 x 7000000003 gives
    // 123456789 x 3 = 370370367, then 123456789 x 7 + 1 x 3 = 864197526, then 1 x 7 = 7.
    const Case cases[] = {
        {"lone limb, two limbs of growth", {999999999}, Max, {1, 999999999, 999999998}, 0},
        {"zero skip then lone limb", {0, 5}, 7, {0, 35}, 1},
        {"one pair", {999999999, 999999999}, Max, {1, 0, 999999998, 999999999}, 0},
        {"lone limb then a pair", {999999999, 999999999, 999999999}, Max, {1, 0, 999999999, 999999998, 999999999}, 0},
        {"no growth", {2}, 3, {6}, 0},
        {"one limb of growth", {500000000}, 2, {0, 1}, 0},
        {"multiplier above one limb", {123456789, 1}, 1000000000ULL * 7 + 3, {370370367, 864197526, 7}, 0},
    };
    for (const Case& c : cases) {
        Number f(c.before, 8);
        multiplyByPassMultiplier(f.a, c.multiplier);
        // The slice ends at topIndex, so a wrong topIndex changes its length and fails the
        // comparison too.
        EXPECT_EQ(std::vector<Limb>(f.storage.begin(), f.storage.begin() + f.a.topIndex + 1), c.after) << c.what;
        // A low limb that turns zero during a pass is not skipped yet: 500000000 x 2 leaves {0, 1}
        // with lowIndex still 0.
        EXPECT_EQ(f.a.lowIndex, c.lowAfter) << c.what;
        // Catches a carry written above topIndex.
        for (std::size_t i = c.after.size(); i < f.storage.size(); ++i) EXPECT_EQ(f.storage[i], 0u) << c.what;
    }
}

TEST(Kernel, SmallFactorialsHaveTheirLimbs) {
    for (const std::int32_t perPass : {2, 3}) {
        LimbArray n13 = referenceFactorial(13, perPass);
        EXPECT_EQ(n13.topIndex, 1);
        // 13! = 6227020800, split after nine digits into 227020800 and 6.
        EXPECT_EQ(n13.limb[0], 227020800u);
        EXPECT_EQ(n13.limb[1], 6u);
        EXPECT_EQ(exactDigitCount(n13), 10);
        releaseLimbArray(n13);
        LimbArray n20 = referenceFactorial(20, perPass);
        EXPECT_EQ(decimal(n20), "2432902008176640000");
        EXPECT_EQ(n20.topIndex, 2);
        releaseLimbArray(n20);
    }
}

TEST(Kernel, DigitsMatchGmpForEveryScheduleEdge) {
    std::vector<std::int32_t> ns;
    for (std::int32_t n = 1; n <= 400; ++n) ns.push_back(n);
    // Each group covers every remainder of n by 2 and by 3, and so every way startProduct can
    // begin.
    for (const std::int32_t n : {999, 1000, 1001, 1002, 10000, 10001, 10002, 100000}) ns.push_back(n);
    for (const std::int32_t perPass : {2, 3}) {
        for (const std::int32_t n : ns) {
            LimbArray number = referenceFactorial(n, perPass);
            const std::string expected = factorialDigits(static_cast<unsigned long>(n));
            ASSERT_EQ(decimal(number), expected) << n << "! with " << perPass << " factors per pass";
            EXPECT_EQ(exactDigitCount(number), static_cast<std::int32_t>(expected.size())) << n;
            // Strictly less: the finished product must leave the last index unused.
            EXPECT_LT(number.topIndex, number.lastIndex) << n;
            EXPECT_LE(number.lowIndex, number.topIndex) << n;
            for (std::int32_t i = 0; i < number.lowIndex; ++i) ASSERT_EQ(number.limb[i], 0u) << n;
            releaseLimbArray(number);
        }
    }
}

TEST(Kernel, PassCountsAndIndicesAtOneThousand) {
    for (const auto& [perPass, passes] : {std::pair{3, 333}, std::pair{2, 500}}) {
        std::int32_t count = 0;
        LimbArray number = referenceFactorial(1000, perPass, &count);
        EXPECT_EQ(count, passes);
        // 1000! has 2568 digits, which fill 286 limbs. Its 249 trailing zeros make 27 whole zero
        // limbs, with six zeros left over.
        EXPECT_EQ(number.topIndex, 285);
        EXPECT_EQ(number.lowIndex, 27);
        releaseLimbArray(number);
    }
    // n = 1 and n = 2: the first limb alone, or one pass of 1 x 2.
    for (const std::int32_t perPass : {2, 3}) {
        for (const std::int32_t n : {1, 2}) {
            // Starts at -1 so that a count of 0 must have been written by the call.
            std::int32_t count = -1;
            LimbArray number = referenceFactorial(n, perPass, &count);
            EXPECT_EQ(count, (n == 2 && perPass == 2) ? 1 : 0);
            EXPECT_EQ(decimal(number), n == 1 ? "1" : "2");
            releaseLimbArray(number);
        }
    }
}

TEST(Kernel, ZeroSkipFirstMovesInThePassOfFortyOne) {
    // 40! ends in nine zeros, so limb 0 is zero before the pass with s = 41.
    for (const auto& [perPass, n] : {std::pair{3, 43}, std::pair{2, 42}}) {
        LimbArray number;
        ASSERT_TRUE(sizeLimbArray(number, n));
        std::int32_t firstMove = 0;
        for (std::int32_t s = startProduct(number, n, perPass); s <= n; s += perPass) {
            multiplyByPassMultiplier(number, passMultiplier(s, perPass));
            // Zero can mean "not moved yet" because s is at least 1.
            if (number.lowIndex == 1 && firstMove == 0) firstMove = s;
        }
        EXPECT_EQ(firstMove, 41) << perPass;
        releaseLimbArray(number);
    }
}

TEST(Estimate, SizesAndFiguresOfTheRun) {
    EXPECT_EQ(estimateDigits(1), 1);
    EXPECT_EQ(lastIndexFor(1), 12);
    // Four bytes for each index up to lastIndexFor: 12 x 4 = 48, and below 297 x 4 = 1188.
    EXPECT_EQ(workAreaBytes(1), 48);
    EXPECT_EQ(estimateDigits(1000), 2568);
    EXPECT_EQ(lastIndexFor(1000), 297);
    EXPECT_EQ(workAreaBytes(1000), 1188);
    EXPECT_EQ(estimateDigits(1000000), 5565709);
    EXPECT_EQ(estimateDigits(2500000), 14909118);
}

TEST(Estimate, NeverBelowTheTrueDigitCount) {
    // The array is sized from the estimate, so it must never fall short of the digits of n!.
    for (std::int32_t n = 2; n <= 3000; n += (n < 200 ? 1 : 37)) {
        const auto digits = static_cast<std::int32_t>(factorialDigits(static_cast<unsigned long>(n)).size());
        EXPECT_GE(estimateDigits(n), digits) << n;
        // The upper bound keeps the estimate tight: one digit too many is the most allowed.
        EXPECT_LE(estimateDigits(n), digits + 1) << n;
    }
}

TEST(Schedule, MultipliersOfBothBuilds) {
    EXPECT_EQ(passMultiplier(1, 3), 6u);
    EXPECT_EQ(passMultiplier(999998, 3), 999998ULL * 999999ULL * 1000000ULL);
    // The product of the three largest factors must stay below 10^18 to fit in two limbs.
    EXPECT_LT(passMultiplier(999998, 3), 1000000000000000000ULL);
    EXPECT_EQ(passMultiplier(2499999, 2), 2499999ULL * 2500000ULL);
    LimbArray number;
    // Sized once for 10, the largest n used below.
    ASSERT_TRUE(sizeLimbArray(number, 10));
    EXPECT_EQ(startProduct(number, 8, 3), 3);  // 8 mod 3 = 2: starts from 2! = 2
    EXPECT_EQ(number.limb[0], 2u);
    EXPECT_EQ(startProduct(number, 9, 3), 1);
    // The array still held 2 from the call before, so this shows that startProduct resets the
    // first limb.
    EXPECT_EQ(number.limb[0], 1u);
    EXPECT_EQ(startProduct(number, 9, 2), 2);
    EXPECT_EQ(startProduct(number, 10, 2), 1);
    releaseLimbArray(number);
}

}  // namespace
