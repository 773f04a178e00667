// Number-theoretic transforms over three primes below 2^30, for multiplying a block of limbs by a stretch product.
#pragma once

#include <cstdint>

#include "engine/factorial.h"
#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t NttPrimes = 3;
inline constexpr std::int32_t MaxLogLength = 13;  // transforms of up to 8192 points

// One prime's twiddles: tw[h + j] = w_(2h)^j for h = 1, 2, 4, ... and j < h, each with its Shoup
// quotient floor(w 2^32 / p); itw the same for the inverse roots.
struct NttPrime {
    std::uint32_t p = 0;
    const std::uint32_t* tw = nullptr;
    const std::uint32_t* twq = nullptr;
    const std::uint32_t* itw = nullptr;
    const std::uint32_t* itwq = nullptr;
};

// Everything one stretch's block products need: the primes, the work buffers, the transform of
// the stretch product (scaled by 1/T, with Shoup quotients) and the constants that put the three
// residues back together. Residue r_i belongs to prime[i]; prime[0] < prime[1] < prime[2].
struct NttContext {
    NttPrime prime[NttPrimes];
    std::uint32_t* work[NttPrimes] = {};
    std::uint32_t* factor[NttPrimes] = {};
    std::uint32_t* factorq[NttPrimes] = {};
    std::uint32_t inv01 = 0, inv01q = 0;    // 1/p0 mod p1
    std::uint32_t p0mod2 = 0, p0mod2q = 0;  // p0 mod p2
    std::uint32_t inv012 = 0, inv012q = 0;  // 1/(p0 p1) mod p2
    std::uint64_t p01Low = 0, p01High = 0;  // p0 p1 = p01High x 10^9 + p01Low
    std::int32_t logLength = 0;
    std::int32_t factorLimbs = 0;
};

// Each transform kernel provides these two, compiled once per instruction set.
#define ZB_NTT_DECLARE(ns)                                                                          \
    namespace ns {                                                                                  \
    /* Transforms factor[0..count) into ctx.factor, scaled by tInverse[i] for prime i. */          \
    void prepareFactor(NttContext& ctx, const Limb* factor, std::int32_t count,                      \
                       const std::uint32_t* tInverse);                                              \
    /* out[0..count + factorLimbs) = block x factor + tail, in limbs; tail has factorLimbs limbs \
       or is null. block is read before out is written, so they may overlap. */                   \
    void multiplyBlock(NttContext& ctx, const Limb* block, std::int32_t count, const Limb* tail,    \
                       Limb* out);                                                                  \
    }

ZB_NTT_DECLARE(generic)

// One instruction set's pair of transform kernels.
struct NttKernels {
    void (*prepareFactor)(NttContext& ctx, const Limb* factor, std::int32_t count, const std::uint32_t* tInverse);
    void (*multiplyBlock)(NttContext& ctx, const Limb* block, std::int32_t count, const Limb* tail, Limb* out);
};
// The kernels of a Stretch engine (the processor's file knows which it has built).
NttKernels nttKernels(Engine engine);

}  // namespace zbfast
