// The self-check: every limb a base-10^9 digit, n! modulo three primes against the limbs modulo them.
#include "engine/selfcheck.h"

#include <cassert>

namespace {

// Primes just below 2^32: every residue below 2^32 times a factor or 10^9 fits 64 bits, and
// each prime exceeds every n, so n! is never 0 modulo them.
constexpr std::uint64_t P0 = 4294967291u, P1 = 4294967279u, P2 = 4294967231u;

}  // namespace

bool resultMatches(const LimbArray& number, std::int32_t n) {
    assert(n >= 0 && static_cast<std::uint64_t>(n) < P2);
    std::uint64_t f0 = 1, f1 = 1, f2 = 1;
    for (std::uint64_t k = 2; k <= static_cast<std::uint64_t>(n); ++k) {
        f0 = f0 * k % P0;
        f1 = f1 * k % P1;
        f2 = f2 * k % P2;
    }
    std::uint64_t r0 = 0, r1 = 0, r2 = 0;
    for (std::int32_t i = number.topIndex; i >= 0; --i) {
        const std::uint64_t limb = number.limb[i];
        // Residues cannot tell 10^9 + x from a carry into the limb above: each limb is a base-10^9 digit.
        if (limb >= LimbBase) return false;
        r0 = (r0 * LimbBase + limb) % P0;
        r1 = (r1 * LimbBase + limb) % P1;
        r2 = (r2 * LimbBase + limb) % P2;
    }
    // The limbs above the top one must be zero for the number to be what its limbs say.
    for (std::int32_t i = number.topIndex + 1; i <= number.lastIndex; ++i) {
        if (number.limb[i] != 0) return false;
    }
    return number.limb[number.topIndex] != 0 && r0 == f0 && r1 == f1 && r2 == f2;
}
