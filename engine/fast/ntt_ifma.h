// Products of two numbers in base 10^9 by transforms over three primes below 2^50 in 64-bit lanes,
// for processors whose vector unit multiplies 52-bit lanes (AVX-512 IFMA): each point holds two
// limbs (a digit of base 10^18), so the transforms are half as long as the 32-bit ones, and a
// multiplication modulo a prime takes three instructions of eight lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

inline constexpr std::int32_t IfmaPrimes = 3;
// A transform of 2^IfmaTableLog points (128 KB) and its twiddles stay in the second-level cache;
// longer ones go to it in pieces of this length after their first stages.
inline constexpr std::int32_t IfmaTableLog = 14;
inline constexpr std::int32_t IfmaLowLog = 10;
// Transforms of up to 2^21 points: products of up to four million limbs, as the 32-bit kernels.
inline constexpr std::int32_t IfmaMaxLogLength = 21;

// One prime's constants: tw[h + j] = w_(2h)^j for h < 2^IfmaTableLog, low[s][j] = w_(2h)^j for the
// long stage h = 2^(IfmaTableLog + s), each with its Shoup quotient floor(w 2^52 / p); the i-
// tables hold the inverse roots. lanes: the twiddles of the stages of half-length 4 and 2 in the
// lanes of a vector, forward then inverse, each with its quotients.
struct IfmaPrime {
    std::uint64_t p = 0;
    std::uint64_t montgomery = 0;  // -1/p mod 2^52
    std::uint64_t radixModP = 0;   // 2^52 mod p
    const std::uint64_t* tw = nullptr;
    const std::uint64_t* twq = nullptr;
    const std::uint64_t* itw = nullptr;
    const std::uint64_t* itwq = nullptr;
    const std::uint64_t* low = nullptr;
    const std::uint64_t* lowq = nullptr;
    const std::uint64_t* ilow = nullptr;
    const std::uint64_t* ilowq = nullptr;
    const std::uint64_t* lanes = nullptr;  // [inverse][h = 4, 2][w, quotient][8]
};

// The primes (prime[0] < prime[1] < prime[2]), the residues' buffer and a spare transform, and
// what puts a coefficient back together: the inverses 1/p0 mod p1 and 1/(p0 p1) mod p2 with their
// Shoup quotients, p0 mod p2, and the base-10^9 digits of p0 and p0 p1. A product's residues lie
// its number of points apart, each transform over the tails of those before it.
struct IfmaContext {
    IfmaPrime prime[IfmaPrimes];
    std::uint64_t* residues = nullptr;
    std::uint64_t* spare = nullptr;
    std::int32_t maxLogLength = 0;
    std::uint64_t inv01 = 0, inv01q = 0, p0mod2 = 0, p0mod2q = 0, inv012 = 0, inv012q = 0;
    std::uint64_t p0Digits[2] = {}, p01Digits[4] = {};
};

// Whether the processor and the operating system run the kernel (AVX-512 F, DQ, BW, VL and IFMA).
bool ifmaAvailable();
// The bytes of a context's tables and buffers for products of up to maxProductLimbs limbs; 0 when
// the transforms do not reach that far.
std::size_t ifmaWorkspaceBytes(std::int32_t maxProductLimbs);
// Sets ctx up in block (zeroed, of ifmaWorkspaceBytes, owned by the caller); needs no IFMA itself.
void prepareIfma(IfmaContext& ctx, void* block, std::int32_t maxProductLimbs);

namespace ifma {
// out[0..na + nb) = a[0..na) x b[0..nb), limbs below 10^9, na + nb at most the prepared length.
// out may overlap the factors. Only where ifmaAvailable().
void multiply(IfmaContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out);
}  // namespace ifma

}  // namespace zbfast
