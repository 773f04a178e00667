// The decimal big number in base 10^9, its size estimate, the product schedules and the pass kernel.
#pragma once

#include <cstdint>

#include "engine/fast/tuning.h"

using Limb = std::uint32_t;
inline constexpr Limb LimbBase = 1000000000;

// Least significant limb first. Limbs below lowIndex are zero, limb[topIndex] is never zero
// and every limb above it is zero.
struct LimbArray {
    Limb* limb = nullptr;
    std::int32_t lastIndex = 0;  // highest index of the block: lastIndex + 1 limbs
    std::int32_t topIndex = 0;
    std::int32_t lowIndex = 0;
};

// The Stirling estimate of the number of decimal digits of n!, with single-precision constants.
std::int32_t estimateDigits(std::int32_t n);
// estimateDigits(n) / 9 + 12.
std::int32_t lastIndexFor(std::int32_t n);
// 4 x lastIndex, the figure shown and saved as the work area.
std::int64_t workAreaBytes(std::int32_t n);

// Allocates lastIndex + 1 zero limbs (releasing an earlier block first); false if it cannot.
bool sizeLimbArray(LimbArray& number, std::int32_t n);
void releaseLimbArray(LimbArray& number);

// The first pass value of n!'s schedule: n mod factorsPerPass + 1.
std::int32_t firstPassValue(std::int32_t n, std::int32_t factorsPerPass);
// Sets limb[0] to the schedule's first limb and returns the first pass value.
std::int32_t startProduct(LimbArray& number, std::int32_t n, std::int32_t factorsPerPass);
// s(s+1)(s+2) for three factors per pass, s(s+1) for two, in 64 bits.
std::uint64_t passMultiplier(std::int32_t s, std::int32_t factorsPerPass);

// 9 x topIndex + the digits of the top limb.
std::int32_t exactDigitCount(const LimbArray& number);

// A pass multiplier high x 10^9 + low in the pair scheme's terms, difference = high - low.
struct PassFactor {
    std::uint64_t high = 0, low = 0;
    std::int64_t difference = 0;
};
PassFactor passFactor(std::uint32_t high, std::uint32_t low);

// One pair of the pair scheme: limb[j], limb[j + 1] (both read before either is written) times m,
// with the carry from the limbs below in and what goes to the limbs above out (below 10^18).
inline void multiplyPair(Limb* limb, std::int32_t j, const PassFactor& m, std::uint64_t& carry) {
    constexpr std::uint64_t B = LimbBase;
    const std::uint32_t x0 = limb[j], x1 = limb[j + 1];
    const std::uint64_t p0 = x0 * m.low;
    const std::uint64_t s0 = carry + p0;
    const std::uint64_t q0 = s0 / B;
    limb[j] = static_cast<Limb>(s0 - q0 * B);
    // (x0 - x1) D + x0 L + x1 H = x0 H + x1 L: one product fewer. Modulo 2^64 it may pass below
    // zero on the way; the sum is never negative.
    const std::int64_t cross = static_cast<std::int64_t>(static_cast<std::int32_t>(x0 - x1)) * m.difference;
    const std::uint64_t p1 = x1 * m.high;
    const std::uint64_t s1 = p0 + q0 + static_cast<std::uint64_t>(cross) + p1;  // q0 + x0 H + x1 L
    const std::uint64_t q1 = s1 / B;
    limb[j + 1] = static_cast<Limb>(s1 - q1 * B);
    carry = p1 + q1;
}

// A few short numbers (the counter's leaves, engine/counter.h) multiplied at once, each by its own
// pass multiplier, so that their carry chains run side by side. Each has LeafRoom limbs and is zero
// above its top; before a pass its top is at most MaxLeafTop, so that the product fits 16 limbs, a
// vector of the widest kernels.
inline constexpr std::int32_t Leaves = zbfast::tuning::Leaves;
inline constexpr std::int32_t LeafRoom = 18;
inline constexpr std::int32_t MaxLeafTop = 13;
struct LeafSet {
    Limb limb[Leaves][LeafRoom] = {};
    std::int32_t top[Leaves] = {};
};
// Multiplies leaf i by multipliers[i] (below 10^18; 1 leaves it as it is) for every i, by the pair
// scheme, the leaves' pairs in turn.
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers);

// Multiplies the number in place by high x 10^9 + low with the pair scheme (the reference kernel).
void multiplyLimbs(LimbArray& number, std::uint32_t high, std::uint32_t low);
// multiplyLimbs with the multiplier split into its two base-10^9 digits.
void multiplyByPassMultiplier(LimbArray& number, std::uint64_t multiplier);
