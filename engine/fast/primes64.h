// The prime family of 64-bit words: three primes below 2^62, for targets with no vector unit the
// 32-bit transforms could use. One 64 x 64 -> 128-bit multiply does the work of the emulated 32-bit
// lanes, and each point holds two limbs (a digit of base 10^18), so the transforms are half as long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fast/tuning.h"
#include "engine/limbs.h"
#include "engine/target.h"

namespace zbfast {

inline constexpr std::int32_t Prime64Primes = 3;
inline constexpr std::int32_t Prime64TableLog = tuning::Prime64TableLog;
inline constexpr std::int32_t Prime64LowLog = tuning::Prime64LowLog;
inline constexpr std::int32_t Prime64MaxLogLength = 22;

// One prime's constants, laid out as for the 32-bit family: tw[h + j] = w_(2h)^j for
// h < 2^Prime64TableLog, low[s][j] = w_(2h)^j for the long stage h = 2^(Prime64TableLog + s), each
// with its Shoup quotient floor(w 2^64 / p); the i- tables hold the inverse roots.
struct Prime64Prime {
    std::uint64_t p = 0;
    std::uint64_t montgomery = 0;  // -1/p mod 2^64
    // scale[k] = 2^64 / 2^k mod p, with its Shoup quotient: a transform of 2^k points and its
    // inverse leave the product times 2^k.
    std::uint64_t scale[Prime64MaxLogLength + 1] = {}, scaleq[Prime64MaxLogLength + 1] = {};
    std::uint64_t* tw = nullptr;
    std::uint64_t* twq = nullptr;
    std::uint64_t* itw = nullptr;
    std::uint64_t* itwq = nullptr;
    std::uint64_t* low = nullptr;
    std::uint64_t* lowq = nullptr;
    std::uint64_t* ilow = nullptr;
    std::uint64_t* ilowq = nullptr;
};

// The primes (prime[0] < prime[1] < prime[2]), the residues' buffer and a spare transform, and
// what puts a coefficient back together: the inverses 1/p0 mod p1, 1/p0 and 1/p1 mod p2 with their
// Shoup quotients, and the base-10^9 digits of p0 and p0 p1. A product's residues lie its number
// of coefficients apart (layOutResidues), each transform over the tails of those before it, which
// the product no longer reads.
struct Prime64Context {
    Prime64Prime prime[Prime64Primes];
    std::uint64_t* residues = nullptr;
    std::uint64_t* residue[Prime64Primes] = {};
    std::uint64_t* spare = nullptr;
    std::int32_t maxLogLength = 0;
    std::uint64_t inv01 = 0, inv01q = 0, inv02 = 0, inv02q = 0, inv12 = 0, inv12q = 0;
    std::uint64_t p0Digits[3] = {}, p01Digits[5] = {};
};

// The coefficients of a product of na x nb limbs: each factor two limbs a point.
std::int32_t productCoefficients(std::int32_t na, std::int32_t nb);
// Points residue[i] to its place for a product of that many coefficients.
void layOutResidues(Prime64Context& ctx, std::int32_t coefficients);

// The family: three primes below 2^62 (c 2^k + 1 with 3 2^24 dividing p - 1).
extern const PrimeFamily Primes64;

}  // namespace zbfast

// The entry point of this family's target (a TransformProduct over a Prime64Context).
namespace zbfast::prime64 {
void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, std::int32_t length,
              Limb* out);
}  // namespace zbfast::prime64
