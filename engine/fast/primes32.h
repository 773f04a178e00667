// The prime family of 32-bit words: three primes below 2^30, their tables, and what its targets share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fast/tuning.h"
#include "engine/limbs.h"
#include "engine/target.h"

namespace zbfast {

inline constexpr std::int32_t NttPrimes = 3;
inline constexpr std::int32_t TableLog = tuning::TableLog;
inline constexpr std::int32_t LowLog = tuning::LowLog;
// Transforms of up to 2^22 points: a product of up to four million limbs (36 million digits).
inline constexpr std::int32_t MaxLogLength = 22;
// The stages of half-length h = 1, 2, 4, 8 run across the lanes of one vector of up to 16.
inline constexpr std::int32_t LaneStages = 4;
inline constexpr std::int32_t MaxLanes = 16;
// Past a transform's end the vector loops may read (never write) up to a vector more.
inline constexpr std::int32_t Slack = 64;
// 10^-9 made smaller by a relative 2^-50 = 8 u (u = 2^-53, a double's rounding): an estimate of
// v / 10^9 made in doubles from it, of positive terms with at most seven roundings in all (this
// constant's own two counted), lies within a factor (1 - 8u)(1 +- u)^7 of v / 10^9: below it, and
// short of it by less than 15 u v / 10^9 < 3.4 10^-6 for v < 2 10^18. Its integer part is then
// v div 10^9 or one less, one less only where v mod 10^9 < 3400: the remainder left is below
// 10^9 + 2^12, and needs no correction.
inline constexpr double BaseReciprocal = 1e-9 * (1 - 0x1p-50);
// What a target's own split of x0 + x1 p0 + x2 p0 p1 into base-10^9 digits takes: p0 p1 = high
// 10^9 + low, and p0, low and high times BaseReciprocal.
struct BaseSplit {
    std::uint32_t p0, low, high;
    double p0Scaled, lowScaled, highScaled;
};

// The entries of NttPrime::unfold: 1/2, i/2, z/2, z^2/2, z^3/2, 1/4, i/4, i z/4, i z^3/4 mod p,
// with i = w_4 (tw[3]) and z = w_8^-1 (itw[5]).
enum Unfold {
    UnfoldHalf,
    UnfoldIotaHalf,
    UnfoldZetaHalf,
    UnfoldZeta2Half,
    UnfoldZeta3Half,
    UnfoldQuarter,
    UnfoldIotaQuarter,
    UnfoldIotaZetaQuarter,
    UnfoldIotaZeta3Quarter,
};

// One prime's constants. tw[h + j] = w_(2h)^j for h = 1, 2, 4, ... < 2^TableLog and j < h, each
// with its Shoup quotient floor(w 2^32 / p); itw the same for the inverse roots. low[s][j] =
// w_(2h)^j for the long stage h = 2^(TableLog + s) and j < 2^LowLog, ilow its inverse. (In the
// tables of Primes32Montgomery every constant with a Shoup quotient is in Montgomery's form, below.)
struct NttPrime {
    std::uint32_t p = 0;
    std::uint32_t montgomery = 0;  // -1/p mod 2^32
    std::uint32_t radixModP = 0;   // 2^32 mod p
    // scale[k] = 2^32 / 2^k mod p, each with its Shoup quotient: a cyclic transform of 2^k points
    // and its inverse leave the product times 2^k.
    std::uint32_t scale[MaxLogLength + 1] = {}, scaleq[MaxLogLength + 1] = {};
    // The constants that put a product's parts back together, each with its Shoup quotient.
    std::uint32_t unfold[9] = {}, unfoldq[9] = {};
    std::uint32_t* tw = nullptr;
    std::uint32_t* twq = nullptr;
    std::uint32_t* itw = nullptr;
    std::uint32_t* itwq = nullptr;
    std::uint32_t* low = nullptr;  // rows of 2^LowLog, one a long stage
    std::uint32_t* lowq = nullptr;
    std::uint32_t* ilow = nullptr;
    std::uint32_t* ilowq = nullptr;
    // lanes[((inverse x LaneStages + log h) x 2 + q) x MaxLanes + i]: tw[h + i mod h] for the
    // forward roots (itw for the inverse), q = 1 its Shoup quotient; every vector's lane order.
    std::uint32_t* lanes = nullptr;
};

// What every product needs: the primes, their work buffers (each of the product's transform
// length, and Slack words more that vector loops may read) and the constants that put the three
// residues of a coefficient back together. Residue i belongs to prime[i]; prime[0] < prime[1] <
// prime[2]. A product lays its residues out from residues on (layOutResidues), works prime by
// prime in residue[i] and spare, and afterwards reads no more of residue[i] than its first na + nb
// words: the residues may overlap past those.
struct NttContext {
    NttPrime prime[NttPrimes];
    std::uint32_t* residues = nullptr;  // the residues' buffer
    std::uint32_t* residue[NttPrimes] = {};
    std::uint32_t* spare = nullptr;
    std::int32_t maxLogLength = 0;  // of the tables: every length up to 2^maxLogLength
    std::int32_t maxLength = 0;     // of the buffers
    std::uint32_t inv01 = 0, inv01q = 0;    // 1/p0 mod p1
    std::uint32_t p0mod2 = 0, p0mod2q = 0;  // p0 mod p2
    std::uint32_t inv012 = 0, inv012q = 0;  // 1/(p0 p1) mod p2
    std::uint64_t p01Low = 0, p01High = 0;  // p0 p1 = p01High x 10^9 + p01Low
    BaseSplit split = {};                    // the same for the targets' own digit splits
};

// The transform length for a product of na + nb limbs: the smallest 2^k (at least 2^6) or 5, 6 or
// 7 x 2^(k-3) that holds na + nb, so that a product just past a power of two needs 1.25 times
// its points, not twice.
std::int32_t nttLength(std::int32_t productLimbs);
// The smallest k with 2^k >= length: the tables a transform of that length needs.
std::int32_t nttTableLog(std::int32_t length);
// Points each residue of a product of productLimbs limbs to its place in the residues' buffer:
// each its coefficients apart, in whole 64-byte lines, the last prime's transform running on past
// the others' coefficients.
void layOutResidues(NttContext& ctx, std::int32_t productLimbs);

// The family: three primes below 2^30 (c 2^k + 1 with 2^k >= 2^22, so that 4p < 2^32).
extern const PrimeFamily Primes32;
// The same with every constant a multiplication takes (the roots, scales, the unfold's and the
// recombination's constants) in Montgomery's form: w 2^32 mod p in w's place and that times -1/p
// mod 2^32 in its Shoup quotient's, for targets whose 64-bit products make Montgomery's
// multiplication the cheaper one (SSE2's, which have no 32-bit low product), and the plain target's.
extern const PrimeFamily Primes32Montgomery;

}  // namespace zbfast

// The entry points a target of this family defines in its namespace ns: its TransformProduct,
// ColumnsProduct (vector targets) and Recombination, the tables an NttContext. The vector columns
// keep their column sums in the residues' buffer (3 (na + nb) + 48 words) and copies of the
// factors in spare (na + nb + 48), within what a product has there.
#define ZB_PRIMES32_ENTRIES(ns)                                                                      \
    namespace zbfast::ns {                                                                           \
    void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,      \
                  std::int32_t length, Limb* out);                                                   \
    void vectorColumns(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, \
                       Limb* out);                                                                   \
    void recombine(const void* tables, std::int32_t coefficients, std::int32_t positions, Limb* out);  \
    }
