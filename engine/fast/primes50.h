// The prime family of doubles: four primes below 2^49.75, for targets that multiply doubles with
// fused multiply-add. The exact product of two residues is two doubles, the rounded one and its
// error, so each point holds 49.75 bits where a 32-bit lane holds 30. A product takes three of the
// primes with two limbs to a point, or all four with three limbs to a point where that makes its
// transforms shorter; their lengths are 2^k or 5 x 2^(k-2) points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fast/tuning.h"
#include "engine/limbs.h"
#include "engine/target.h"

namespace zbfast {

inline constexpr std::int32_t Prime50Primes = 4;
// c 2^24 + 1 below 2^49.75, 3 dividing c, in increasing order.
inline constexpr std::uint64_t Prime50Values[Prime50Primes] = {946764421005313ull, 946764672663553ull,
                                                               946764823658497ull, 946765175980033ull};
// Transforms of up to 2^21 points: products of up to 2^22 limbs, as the 32-bit family's.
inline constexpr std::int32_t Prime50MaxLog = 21;
inline constexpr std::int32_t Prime50MaxProductLimbs = std::int32_t{1} << 22;
inline constexpr std::int32_t Prime50TableQuarterLog = tuning::Prime50TableQuarterLog;
inline constexpr std::int32_t Prime50LowLog = tuning::Prime50LowLog;

// One prime's constants, every residue a double holding an integer, signed. roots[0][k] are the
// roots of the forward level whose blocks have 2^k points, roots[1][k] the inverse ones:
// - k even, a radix-4 level of quarter q = 2^(k-2): w1 = w^j, w2 = w^2j, w3 = w^3j (w = w_4q,
//   j < q) one after the other; for q > 4^Prime50TableQuarterLog the low rows lo_m[t] = w^(m t),
//   t < 2^Prime50LowLog, then the high rows hi_m[J] = w^(m J 2^Prime50LowLog), J < q / 2^Prime50LowLog.
// - k odd, a radix-2 stage of half-length h = 2^(k-1): w^j (w = w_2h, j < h), or for h beyond the
//   tables its low row then its high row.
// Every root lies in [-p/2, p/2].
struct Prime50Prime {
    double p = 0, pinv = 0;  // pinv = 1/p rounded
    double i = 0, iinv = 0;  // w_4 and its inverse
    // For lengths of 5N/4: z = w_8^-1, z^2, z^3, and 1/2, z/2, z^2/2, z^3/2.
    double z[3] = {}, half[4] = {};
    // 1/2^k: the second factor is loaded scaled by 1/N, so that the inverse transform gives the
    // product itself.
    double scale[Prime50MaxLog + 1] = {};
    double* roots[2][Prime50MaxLog + 1] = {};
};

// Zeros each side of a product by columns' copy of its longer factor, and the longest shorter
// factor the columns take (their sums stay exact in doubles).
inline constexpr std::int32_t Prime50ColumnPad = 16;
inline constexpr std::int32_t Prime50ColumnShorter = 128;

// What every product needs: the primes, the residues' buffer (the transform of each prime runs
// over the tails of the residues before it, which the product no longer reads), a spare transform
// for the second factor and scratch for the roots of a long level, and what puts a coefficient
// x0 + x1 p0 + x2 p0 p1 (+ x3 p0 p1 p2) back together: inverse[i][j] = 1/p_i mod p_j. Each buffer
// is what the products of up to maxProductLimbs limbs take; for a product by columns of na <= nb
// limbs, the residues' buffer holds nb + 2 (na + Prime50ColumnPad) doubles and spare na + nb + 48
// 32-bit words.
struct Prime50Context {
    Prime50Prime prime[Prime50Primes];
    double inverse[Prime50Primes][Prime50Primes] = {};
    double* residues = nullptr;
    double* spare = nullptr;
    double* scratch = nullptr;  // 3 x 2^Prime50LowLog
    std::int32_t maxLog = 0;
    std::int32_t maxProductLimbs = 0;
};

// The shape of a product: primes, limbs to a point, and its transforms: of N = 2^logLength points,
// or where folded a cyclic one of N and a twisted one of N/4, for length = 5N/4 coefficients.
struct Prime50Shape {
    std::int32_t primes = 0, limbs = 0, coefficients = 0, logLength = 0, length = 0;
    bool folded = false;
};
Prime50Shape prime50Shape(std::int32_t na, std::int32_t nb);

// Words from one prime's residues to the next in the residues' buffer: the coefficients rounded up
// to two whole 64-byte lines, what the recombination reads at a time. (Internal to each file that
// uses it, as every target's body has its own copy.)
namespace {
constexpr std::size_t prime50Stride(std::int32_t coefficients) {
    return (static_cast<std::size_t>(coefficients) + 15) / 16 * 16;
}
}  // namespace

// The family: its transformLength is the shape's length, what its targets' products take.
extern const PrimeFamily Primes50;

}  // namespace zbfast

// The entry points a target of this family defines in its namespace ns over a Prime50Context: its
// TransformProduct, of the length prime50Shape gives, and its ColumnsProduct.
#define ZB_PRIMES50_ENTRIES(ns)                                                                     \
    namespace zbfast::ns {                                                                          \
    void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,     \
                  std::int32_t length, Limb* out);                                                  \
    void vectorColumns(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, \
                       Limb* out);                                                                  \
    }
