// Products of two numbers in base 10^9 by transforms in doubles over three primes below 2^49, two
// limbs to a point: the exact product of a multiplication is two doubles, the rounded one and its
// error, so each point holds 49 bits where a 32-bit lane holds 30.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t DoublePrimes = 3;
inline constexpr std::int32_t DoubleLimbsPerPoint = 2;
// Transforms of up to 2^21 points: products of up to 2^22 limbs, as the 32-bit transforms.
inline constexpr std::int32_t DoubleMaxLog = 21;
// The radix-4 levels of quarter q <= 4^DoubleTableQuarterLog (and the radix-2 stage of half-length
// up to that) read their roots from full tables; a transform of 4 times that many points (128 KB)
// and its tables stay in the second-level cache, so longer ones go to it in pieces of that length.
inline constexpr std::int32_t DoubleTableQuarterLog = 6;
// The longer levels take w^j as w^(j mod 2^DoubleLowLog) times w^(j - j mod 2^DoubleLowLog).
inline constexpr std::int32_t DoubleLowLog = 10;

// One prime's constants, every residue a double holding an integer, signed. roots[0][k] are the
// roots of the forward level whose blocks have 2^k points, roots[1][k] the inverse ones:
// - k even, a radix-4 level of quarter q = 2^(k-2): w1 = w^j, w2 = w^2j, w3 = w^3j (w = w_4q,
//   j < q) one after the other; for q > 4^DoubleTableQuarterLog the low rows lo_m[t] = w^(m t),
//   t < 2^DoubleLowLog, then the high rows hi_m[J] = w^(m J 2^DoubleLowLog), J < q / 2^DoubleLowLog.
// - k odd, a radix-2 stage of half-length h = 2^(k-1): w^j (w = w_2h, j < h), or for h beyond the
//   tables its low row then its high row.
// Every root lies in [-p/2, p/2].
struct DoublePrime {
    std::uint64_t value = 0;
    double p = 0, pinv = 0;  // pinv = 1/p rounded
    double i = 0, iinv = 0;  // w_4 and its inverse
    // 1/2^k and 10^9/2^k: the second factor is loaded scaled by 1/length, so that the inverse
    // transform gives the product itself.
    double scale[DoubleMaxLog + 1] = {}, baseScale[DoubleMaxLog + 1] = {};
    const double* roots[2][DoubleMaxLog + 1] = {};
};

// What every product needs: the primes, the residues' buffer (the transform of the last prime runs
// over the tails of the residues before it, which the product no longer reads) and a spare
// transform for the second factor, and what puts a coefficient x0 + x1 p0 + x2 p0 p1 back together:
// 1/p0 mod p1 and p2, 1/p1 mod p2, the base-10^9 digits of p0 and p0 p1.
struct DoubleContext {
    DoublePrime prime[DoublePrimes];
    double* residues = nullptr;
    double* spare = nullptr;
    double* scratch = nullptr;  // a long level's roots for one chunk of 2^DoubleLowLog
    std::int32_t maxLog = 0;
    std::int32_t maxProductLimbs = 0;
    double inv01 = 0, inv02 = 0, inv12 = 0;
    std::uint32_t p0Digits[2] = {}, p01Digits[4] = {};
};

// The bytes of a context's tables and buffers for products of up to maxProductLimbs limbs (at most
// 2^22); the block must be zeroed.
std::size_t doubleWorkspaceBytes(std::int32_t maxProductLimbs);
void prepareDouble(DoubleContext& ctx, void* block, std::int32_t maxProductLimbs);

// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, na + nb at most the prepared length.
// Both factors are read before anything is written, so out may overlap them.
#define ZB_DOUBLE_DECLARE(ns)                                                                       \
    namespace ns {                                                                                  \
    void multiply(DoubleContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out); \
    }

ZB_DOUBLE_DECLARE(dfma)

}  // namespace zbfast
