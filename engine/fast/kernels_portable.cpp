// The portable per-pass kernel: four interleaved carry chains over sections of the number.
#include <cassert>

#include "engine/fast/fast.h"

namespace zbfast {

namespace {

// Multiplies a base-10^9 number in place by one multiplier of up to two limbs. passPortable picks
// the range of limbs and stores the growth; mulLimbsPortable does the arithmetic and hands back
// what overflows the range; addCarry repairs the section seams.
constexpr std::uint64_t B = LimbBase;

// Adds carry into dst[pos], dst[pos+1], ... below n; returns what runs out past n.
std::uint64_t addCarry(Limb* dst, std::int32_t pos, std::int32_t n, std::uint64_t carry) {
    while (carry != 0 && pos < n) {
        // A section carry can exceed B, so the quotient may be 2; a limb of 999999999 with carry 1
        // becomes 0 and passes 1 on.
        const std::uint64_t t = dst[pos] + carry;
        carry = t / B;
        dst[pos] = static_cast<Limb>(t - carry * B);
        ++pos;
    }
    return carry;
}

}  // namespace

// Output limb j is x_j L + x_(j-1) H plus the carry; each section keeps its own carry so the
// four chains overlap, and the seams take the section carries afterwards.
std::uint64_t mulLimbsPortable(Limb* dst, const Limb* src, std::int32_t n, std::uint64_t multiplier) {
    assert(n >= 1 && multiplier < B * B);
    const std::uint64_t H = multiplier / B;
    const std::uint64_t L = multiplier % B;
    constexpr std::int32_t Chains = 4;
    if (n < Chains * 16) {
        std::uint64_t carry = 0, prev = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::uint64_t x = src[j];
            assert(x < B);
            // Below 2 x 10^18 + 2 x 10^9, so it fits 64 bits.
            const std::uint64_t S = carry + x * L + prev * H;
            carry = S / B;
            dst[j] = static_cast<Limb>(S - carry * B);
            prev = x;
        }
        // The last limb's H part has weight B^n. With src {5} and multiplier 3000000002, dst[0] is
        // 10 and 15 is returned.
        return carry + prev * H;
    }
    const std::int32_t q = n / Chains;
    const std::int32_t s1 = q, s2 = 2 * q, s3 = 3 * q;
    // The limbs just below each seam are read before the loop, since in place they would be
    // overwritten.
    std::uint64_t p0 = 0, p1 = src[s1 - 1], p2 = src[s2 - 1], p3 = src[s3 - 1];
    std::uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (std::int32_t i = 0; i < q; ++i) {
        const std::uint64_t x0 = src[i], x1 = src[s1 + i], x2 = src[s2 + i], x3 = src[s3 + i];
        assert(x0 < B && x1 < B && x2 < B && x3 < B);
        const std::uint64_t S0 = c0 + x0 * L + p0 * H;
        const std::uint64_t S1 = c1 + x1 * L + p1 * H;
        const std::uint64_t S2 = c2 + x2 * L + p2 * H;
        const std::uint64_t S3 = c3 + x3 * L + p3 * H;
        c0 = S0 / B;
        c1 = S1 / B;
        c2 = S2 / B;
        c3 = S3 / B;
        dst[i] = static_cast<Limb>(S0 - c0 * B);
        dst[s1 + i] = static_cast<Limb>(S1 - c1 * B);
        dst[s2 + i] = static_cast<Limb>(S2 - c2 * B);
        dst[s3 + i] = static_cast<Limb>(S3 - c3 * B);
        p0 = x0;
        p1 = x1;
        p2 = x2;
        p3 = x3;
    }
    // The up to three limbs left over continue the last chain: for n = 67, q is 16 and limbs 64 to
    // 66 remain.
    for (std::int32_t j = s3 + q; j < n; ++j) {
        const std::uint64_t x = src[j];
        assert(x < B);
        const std::uint64_t S = c3 + x * L + p3 * H;
        c3 = S / B;
        dst[j] = static_cast<Limb>(S - c3 * B);
        p3 = x;
    }
    // Only the carries are added here: p0 H, p1 H and p2 H already went into the next section's
    // first limb.
    std::uint64_t spill = addCarry(dst, s1, n, c0);
    spill += addCarry(dst, s2, n, c1);
    spill += addCarry(dst, s3, n, c2);
    return c3 + p3 * H + spill;
}

void passPortable(LimbArray& number, std::uint64_t multiplier) {
    assert(number.topIndex + 2 <= number.lastIndex);
    assert(number.limb[number.topIndex] != 0);
    Limb* const x = number.limb;
    // The top limb is not zero, so lowIndex cannot pass topIndex and n stays at least 1.
    if (x[number.lowIndex] == 0) ++number.lowIndex;
    const std::int32_t n = number.topIndex - number.lowIndex + 1;
    const std::uint64_t carry = mulLimbsPortable(x + number.lowIndex, x + number.lowIndex, n, multiplier);
    const std::uint64_t hi = carry / B;
    const std::uint64_t lo = carry % B;
    // The carry is below 10^18, hence at most two new limbs; lo is stored even when zero, as hi
    // lies above it.
    if (hi != 0) {
        x[number.topIndex + 1] = static_cast<Limb>(lo);
        x[number.topIndex + 2] = static_cast<Limb>(hi);
        number.topIndex += 2;
    } else if (lo != 0) {
        x[number.topIndex + 1] = static_cast<Limb>(lo);
        number.topIndex += 1;
    }
}

}  // namespace zbfast
