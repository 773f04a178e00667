// The big number: estimate, sizing, schedules, digit count and the reference pair kernel.
#include "engine/limbs.h"

#include <cassert>
#include <cmath>

#include "platform/platform.h"

// Holds n! as base-10^9 limbs and multiplies it in place by one pass multiplier at a time. The
// digit estimate sets the size of the block, startProduct writes the first limb and gives the
// first pass value, and each multiplier is split into two base-10^9 digits for multiplyLimbs.
// sizeLimbArray must come first and startProduct second, since multiplyLimbs requires a nonzero
// top limb with two spare limbs above it.
std::int32_t estimateDigits(std::int32_t n) {
    if (n <= 1) return 1;
    // The single-precision values of 1/e and 2 pi, widened: the figures shown depend on them.
    const double c1 = static_cast<double>(0.36787945f);
    const double c2 = static_cast<double>(6.2831855f);
    const double x = static_cast<double>(n);
    const double first = x * std::log10(x * c1);
    const double second = std::log10(x * c2) / 2.0;
    // For n = 10 the sum is 5.66 + 0.90 + 1 = 7.56, cut to 7, the digit count of 3628800.
    return static_cast<std::int32_t>(first + second + 1.0);
}

std::int32_t lastIndexFor(std::int32_t n) { return estimateDigits(n) / 9 + 12; }

std::int64_t workAreaBytes(std::int32_t n) { return 4 * static_cast<std::int64_t>(lastIndexFor(n)); }

// The old block goes before the new one is requested, so on failure the number is left empty, not
// unchanged.
bool sizeLimbArray(LimbArray& number, std::int32_t n) {
    releaseLimbArray(number);
    const std::int32_t last = lastIndexFor(n);
    void* block = platform::allocateZeroed((static_cast<std::size_t>(last) + 1) * sizeof(Limb));
    if (block == nullptr) return false;
    number.limb = static_cast<Limb*>(block);
    number.lastIndex = last;
    number.lowIndex = 0;
    number.topIndex = 0;
    return true;
}

void releaseLimbArray(LimbArray& number) {
    platform::release(number.limb);
    number = LimbArray{};
}

// Starting here makes the last pass end exactly on n: n = 11 with three factors gives 3, and
// passes 3, 6 and 9 cover 3 to 11.
std::int32_t firstPassValue(std::int32_t n, std::int32_t factorsPerPass) { return n % factorsPerPass + 1; }

std::int32_t startProduct(LimbArray& number, std::int32_t n, std::int32_t factorsPerPass) {
    // Three factors per pass leave 2 out of the passes when n mod 3 is 2: it is the first limb.
    number.limb[0] = (factorsPerPass == 3 && n % 3 == 2) ? 2 : 1;
    return firstPassValue(n, factorsPerPass);
}

std::uint64_t passMultiplier(std::int32_t s, std::int32_t factorsPerPass) {
    const std::uint64_t pair = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s)) *
                               static_cast<std::uint32_t>(s + 1);
    if (factorsPerPass == 3) return pair * static_cast<std::uint32_t>(s + 2);
    return pair;
}

std::int32_t exactDigitCount(const LimbArray& number) {
    Limb top = number.limb[number.topIndex];
    std::int32_t digits = 1;
    while (top >= 10) {
        top /= 10;
        ++digits;
    }
    return 9 * number.topIndex + digits;
}

PassFactor passFactor(std::uint32_t high, std::uint32_t low) {
    return {high, low, static_cast<std::int64_t>(high) - static_cast<std::int64_t>(low)};
}

void multiplyLimbs(LimbArray& number, std::uint32_t high, std::uint32_t low) {
    assert(high < LimbBase && low < LimbBase);
    assert(number.topIndex + 2 <= number.lastIndex);
    assert(number.limb[number.topIndex] != 0);
    constexpr std::uint64_t B = LimbBase;
    Limb* const x = number.limb;
    const std::uint64_t H = high;
    const std::int32_t D = static_cast<std::int32_t>(high - low);

    // Zero skip, once per pass: limbs below lowIndex stay zero and carry nothing.
    if (x[number.lowIndex] == 0) ++number.lowIndex;

    std::uint64_t carry = 0;
    std::int32_t j = number.lowIndex;
    std::int32_t r = number.topIndex - number.lowIndex;

    if (r % 2 == 0) {
        // Lone first limb: the second member of a pair whose first member is zero.
        const std::int64_t xj = x[j];
        const std::uint64_t t = static_cast<std::uint64_t>((0 - xj) * D);
        const std::uint64_t xH = static_cast<std::uint64_t>(xj) * H;
        const std::uint64_t S = t + xH;  // x * L, modulo 2^64 on the way
        x[j] = static_cast<Limb>(S % B);
        carry = xH + S / B;
        ++j;
        r -= 2;
    }
    const PassFactor m = passFactor(high, low);
    for (; r >= 0; j += 2, r -= 2) {
        multiplyPair(x, j, m, carry);
        assert(carry < B * B);
    }

    const std::uint64_t hi = carry / B;
    const std::uint64_t lo = carry % B;
    if (hi != 0) {
        x[number.topIndex + 1] = static_cast<Limb>(lo);
        x[number.topIndex + 2] = static_cast<Limb>(hi);
        number.topIndex += 2;
    } else if (lo != 0) {
        x[number.topIndex + 1] = static_cast<Limb>(lo);
        number.topIndex += 1;
    }
}

// The multiplier must be below 10^18, or its high digit reaches 10^9 and breaks the precondition
// of multiplyLimbs.
void multiplyByPassMultiplier(LimbArray& number, std::uint64_t multiplier) {
    const std::uint32_t high = static_cast<std::uint32_t>(multiplier / LimbBase);
    const std::uint32_t low = static_cast<std::uint32_t>(multiplier % LimbBase);
    multiplyLimbs(number, high, low);
}

void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers) {
    PassFactor m[Leaves];
    std::int32_t highest = 0;
    for (std::int32_t i = 0; i < Leaves; ++i) {
        assert(leaves.top[i] <= MaxLeafTop && multipliers[i] < std::uint64_t{LimbBase} * LimbBase);
        m[i] = passFactor(static_cast<std::uint32_t>(multipliers[i] / LimbBase),
                          static_cast<std::uint32_t>(multipliers[i] % LimbBase));
        highest = leaves.top[i] > highest ? leaves.top[i] : highest;
    }
    // The pairs from limb 0 over the zeros above each top, as far as the longest product reaches
    // (two limbs past its top): the carry out of the last is zero.
    const std::int32_t pairs = (highest + 4) / 2;
    std::uint64_t carry[Leaves] = {};
    for (std::int32_t j = 0; j < 2 * pairs; j += 2) {
#pragma GCC unroll 4
        for (std::int32_t i = 0; i < Leaves; ++i) multiplyPair(leaves.limb[i], j, m[i], carry[i]);
    }
    for (std::int32_t i = 0; i < Leaves; ++i) {
        assert(carry[i] == 0);
        std::int32_t top = leaves.top[i] + 2;
        while (leaves.limb[i][top] == 0) --top;
        leaves.top[i] = top;
    }
}
