// Products of two numbers in base 10^9 by transforms over two primes below 2^62, for CPUs with no
// vector unit the 32-bit transforms could use: one 64 x 64 -> 128-bit multiply does the work of
// the emulated 32-bit lanes, and two primes hold what takes three of 30 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t WidePrimes = 2;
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

// The primes (prime[0] < prime[1]), the residues' buffer and a spare transform, and what puts a
// coefficient back together: 1/p0 mod p1 and p0 = p0High 10^9 + p0Low. A product's second residue
// lies its length after the first, its transform over the first's tail, which the product no longer
// reads.
struct WideContext {
    WidePrime prime[WidePrimes];
    std::uint64_t* residues = nullptr;
    std::uint64_t* spare = nullptr;
    std::int32_t maxLogLength = 0;
    std::uint64_t inv01 = 0, inv01q = 0;
    std::uint64_t p0Low = 0, p0High = 0;
};

// The transform length for a product of productLimbs limbs: the smallest 2^k at or above it, at
// least 2^6.
std::int32_t wideLogLength(std::int32_t productLimbs);

// The bytes of a context's tables and buffers for products of up to maxProductLimbs limbs, whose
// transforms have up to 2^maxLogLength points.
std::size_t wideWorkspaceBytes(std::int32_t maxProductLimbs, std::int32_t maxLogLength);
// Sets ctx up in block (of wideWorkspaceBytes, owned by the caller).
void prepareWide(WideContext& ctx, void* block, std::int32_t maxProductLimbs, std::int32_t maxLogLength);

namespace wide {
// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, through transforms of 2^logLength points
// (6 <= logLength <= ctx.maxLogLength, 2^logLength >= na + nb). out may overlap the factors.
void multiply(WideContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
              std::int32_t logLength, Limb* out);
}  // namespace wide

}  // namespace zbfast
