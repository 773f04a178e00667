// The decimal big number in base 10^9, its size estimate, the product schedules and the pass kernel.
#pragma once

#include <cstdint>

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

// Multiplies the number in place by high x 10^9 + low with the pair scheme (the reference kernel).
void multiplyLimbs(LimbArray& number, std::uint32_t high, std::uint32_t low);
// multiplyLimbs with the multiplier split into its two base-10^9 digits.
void multiplyByPassMultiplier(LimbArray& number, std::uint64_t multiplier);
