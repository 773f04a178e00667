// Products of two numbers in base 10^9 by transforms over three primes below 2^62, for CPUs with
// no vector unit the 32-bit transforms could use: one 64 x 64 -> 128-bit multiply does the work of
// the emulated 32-bit lanes, and each point holds two limbs (a digit of base 10^18), so the
// transforms are half as long as the 32-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t WidePrimes = 3;
// A transform of 2^WideTableLog points (and its twiddles) stays in the second-level cache; longer
// ones go to it in pieces of this length after their first stages.
inline constexpr std::int32_t WideTableLog = 14;
inline constexpr std::int32_t WideLowLog = 10;
inline constexpr std::int32_t WideMaxLogLength = 22;

// One prime's constants, laid out as for the 32-bit transforms: tw[h + j] = w_(2h)^j for
// h < 2^WideTableLog, low[s][j] = w_(2h)^j for the long stage h = 2^(WideTableLog + s), each with
// its Shoup quotient floor(w 2^64 / p); the i- tables hold the inverse roots.
struct WidePrime {
    std::uint64_t p = 0;
    std::uint64_t montgomery = 0;  // -1/p mod 2^64
    std::uint64_t radixModP = 0;   // 2^64 mod p
    const std::uint64_t* tw = nullptr;
    const std::uint64_t* twq = nullptr;
    const std::uint64_t* itw = nullptr;
    const std::uint64_t* itwq = nullptr;
    const std::uint64_t* low = nullptr;
    const std::uint64_t* lowq = nullptr;
    const std::uint64_t* ilow = nullptr;
    const std::uint64_t* ilowq = nullptr;
};

// The primes (prime[0] < prime[1] < prime[2]), the residues' buffer and a spare transform, and
// what puts a coefficient back together: the inverses 1/p0 mod p1, 1/p0 and 1/p1 mod p2 with their
// Shoup quotients, and the base-10^9 digits of p0 and p0 p1. A product's residues lie its number of
// points apart, each transform over the tails of those before it, which the product no longer reads.
struct WideContext {
    WidePrime prime[WidePrimes];
    std::uint64_t* residues = nullptr;
    std::uint64_t* spare = nullptr;
    std::int32_t maxLogLength = 0;
    std::uint64_t inv01 = 0, inv01q = 0, inv02 = 0, inv02q = 0, inv12 = 0, inv12q = 0;
    std::uint64_t p0Digits[3] = {}, p01Digits[5] = {};
};

// The bytes of a context's tables and buffers for products of up to maxProductLimbs limbs; 0 when
// the transforms do not reach that far.
std::size_t wideWorkspaceBytes(std::int32_t maxProductLimbs);
// Sets ctx up in block (of wideWorkspaceBytes, owned by the caller).
void prepareWide(WideContext& ctx, void* block, std::int32_t maxProductLimbs);

namespace wide {
// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, na + nb at most the prepared length.
// out may overlap the factors.
void multiply(WideContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out);
}  // namespace wide

}  // namespace zbfast
