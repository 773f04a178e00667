// Products of two numbers in base 10^9 by number-theoretic transforms over three primes below 2^30.
#pragma once

#include <cstdint>

#include "engine/kernel.h"
#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t NttPrimes = 3;
// Stages shorter than this have a table of their own twiddles; a transform of this length runs in
// the processor's second-level cache, so longer ones go to it in pieces of this length.
inline constexpr std::int32_t TableLog = 15;
// The longer stages take w^j as w^(j mod 2^LowLog) times a root of lower order from the tables.
inline constexpr std::int32_t LowLog = 10;
// Transforms of up to 2^22 points: a product of up to four million limbs (36 million digits).
inline constexpr std::int32_t MaxLogLength = 22;
inline constexpr std::int32_t LongStages = MaxLogLength - TableLog;

// One prime's constants. tw[h + j] = w_(2h)^j for h = 1, 2, 4, ... < 2^TableLog and j < h, each
// with its Shoup quotient floor(w 2^32 / p); itw the same for the inverse roots. low[s][j] =
// w_(2h)^j for the long stage h = 2^(TableLog + s) and j < 2^LowLog, ilow its inverse.
struct NttPrime {
    std::uint32_t p = 0;
    std::uint32_t montgomery = 0;  // -1/p mod 2^32
    std::uint32_t radixModP = 0;   // 2^32 mod p
    const std::uint32_t* tw = nullptr;
    const std::uint32_t* twq = nullptr;
    const std::uint32_t* itw = nullptr;
    const std::uint32_t* itwq = nullptr;
    const std::uint32_t* low = nullptr;  // LongStages rows of 2^LowLog
    const std::uint32_t* lowq = nullptr;
    const std::uint32_t* ilow = nullptr;
    const std::uint32_t* ilowq = nullptr;
};

// What every product needs: the primes, their work buffers (each of the product's transform
// length, and Slack words more that vector loops may read) and the constants that put the three
// residues of a coefficient back together. Residue i belongs to prime[i]; prime[0] < prime[1] <
// prime[2]. A product works prime by prime in residue[i] and spare, and afterwards reads no more
// of residue[i] than its first na + nb words: the residues may overlap past those.
struct NttContext {
    NttPrime prime[NttPrimes];
    std::uint32_t* residue[NttPrimes] = {};
    std::uint32_t* spare = nullptr;
    std::int32_t maxLogLength = 0;
    std::uint32_t inv01 = 0, inv01q = 0;    // 1/p0 mod p1
    std::uint32_t p0mod2 = 0, p0mod2q = 0;  // p0 mod p2
    std::uint32_t inv012 = 0, inv012q = 0;  // 1/(p0 p1) mod p2
    std::uint64_t p01Low = 0, p01High = 0;  // p0 p1 = p01High x 10^9 + p01Low
};

// The transform length for a product of na + nb limbs: the smallest 2^k >= na + nb, at least 2^6.
std::int32_t nttLogLength(std::int32_t productLimbs);

// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, through transforms of 2^logLength
// points (logLength <= ctx.maxLogLength, 2^logLength >= na + nb). Both factors are read before
// anything is written, so out may overlap them.
#define ZB_NTT_DECLARE(ns)                                                                          \
    namespace ns {                                                                                  \
    void multiply(NttContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,  \
                  std::int32_t logLength, Limb* out);                                               \
    }

ZB_NTT_DECLARE(generic)

using NttMultiply = void (*)(NttContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                             std::int32_t logLength, Limb* out);
// The product of a kernel other than Best (the processor's file knows which it has built).
NttMultiply nttMultiply(Kernel kernel);

}  // namespace zbfast
