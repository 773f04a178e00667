// Products of two numbers in base 10^9 by transforms in doubles over primes below 2^49.75: the
// exact product of a multiplication is two doubles, the rounded one and its error, so each point
// holds 49.75 bits where a 32-bit lane holds 30. A product takes three of the primes with two
// limbs to a point, or all four with three limbs to a point where that halves its transforms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t DoublePrimes = 4;
// c 2^24 + 1 below 2^49.75, 3 dividing c, in increasing order.
inline constexpr std::uint64_t DoublePrimeValues[DoublePrimes] = {946764421005313ull, 946764672663553ull,
                                                                   946764823658497ull, 946765175980033ull};
// Transforms of up to 2^21 points: products of up to 2^22 limbs, as the 32-bit transforms.
inline constexpr std::int32_t DoubleMaxLog = 21;
inline constexpr std::int32_t DoubleMaxProductLimbs = std::int32_t{1} << 22;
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
    double p = 0, pinv = 0;  // pinv = 1/p rounded
    double i = 0, iinv = 0;  // w_4 and its inverse
    // For lengths of 5N/4: z = w_8^-1, z^2, z^3, and 1/2, z/2, z^2/2, z^3/2.
    double z[3] = {}, half[4] = {};
    // 1/2^k: the second factor is loaded scaled by 1/length, so that the inverse transform gives
    // the product itself.
    double scale[DoubleMaxLog + 1] = {};
    const double* roots[2][DoubleMaxLog + 1] = {};
};

// What every product needs: the primes, the residues' buffer (the transform of each prime runs
// over the tails of the residues before it, which the product no longer reads), a spare transform
// for the second factor and scratch for the roots of a long level, and what puts a coefficient
// x0 + x1 p0 + x2 p0 p1 (+ x3 p0 p1 p2) back together: inverse[i][j] = 1/p_i mod p_j.
struct DoubleContext {
    DoublePrime prime[DoublePrimes];
    double inverse[DoublePrimes][DoublePrimes] = {};
    double* residues = nullptr;
    double* spare = nullptr;
    double* scratch = nullptr;  // 3 x 2^DoubleLowLog
    std::int32_t maxLog = 0;
    std::int32_t maxProductLimbs = 0;
};

// The bytes of a context's tables and buffers for products of up to maxProductLimbs limbs (at most
// DoubleMaxProductLimbs); the block must be zeroed.
std::size_t doubleWorkspaceBytes(std::int32_t maxProductLimbs);
void prepareDouble(DoubleContext& ctx, void* block, std::int32_t maxProductLimbs);

// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, na + nb at most the prepared length.
// Both factors are read before anything is written, so out may overlap them.
#define ZB_DOUBLE_DECLARE(ns)                                                                       \
    namespace ns {                                                                                  \
    void multiply(DoubleContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out); \
    }

ZB_DOUBLE_DECLARE(dfma)

// The shape of a product: primes, limbs to a point, and its transforms: of N = 2^logLength points,
// or where folded a cyclic one of N and a twisted one of N/4, for 5N/4 coefficients.
struct DoubleShape {
    std::int32_t primes = 0, limbs = 0, coefficients = 0, logLength = 0, length = 0;
    bool folded = false;
};
DoubleShape doubleShape(std::int32_t na, std::int32_t nb);

}  // namespace zbfast
