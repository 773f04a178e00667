// The self-check: every limb a base-10^9 digit, n! modulo two primes against the limbs modulo them.
#include "engine/selfcheck.h"

#include <cassert>

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr u64 B = LimbBase;
// Chains per prime: a chain of multiplications waits for each product, so several run side by side.
constexpr int Chains = 8;
// Three factors at a time: k (k + 1) (k + 2) < 2^64 up to this k + 2.
constexpr std::int32_t LargestFactor = 2642245;

// Two primes whose reductions take no multiplication, neither of them a transform kernel's; 125
// bits in all, and each exceeds every n, so n! is never 0 modulo them. reduce gives a value
// congruent to x below the bound a product of two such values may reach.
struct Mersenne {  // 2^61 - 1: 2^61 is 1
    static constexpr u64 q = (u64{1} << 61) - 1;
    // x < 2^124 to below 2^61 + 8.
    static u64 reduce(u128 x) {
        const u64 r = (static_cast<u64>(x) & q) + static_cast<u64>(x >> 61);  // below 2^61 + 2^63
        return (r & q) + (r >> 61);
    }
};
struct Goldilocks {  // 2^64 - 2^32 + 1: 2^64 is 2^32 - 1 and 2^96 is -1
    static constexpr u64 q = 0xFFFFFFFF00000001ull;
    static constexpr u64 epsilon = 0xFFFFFFFFull;
    // Any x to below 2^64. Without branches: the carries follow the data, no pattern a predictor learns.
    static u64 reduce(u128 x) {
        const u64 low = static_cast<u64>(x), high = static_cast<u64>(x >> 64);
        const u64 highHigh = high >> 32, highLow = high & epsilon;
        u64 t, r;
        // Where t wraps by 2^64 it is at least 2^64 - 2^32, and taking epsilon off cannot wrap again.
        const bool borrow = __builtin_sub_overflow(low, highHigh, &t);
        t -= epsilon & (0 - static_cast<u64>(borrow));
        const u64 u = (highLow << 32) - highLow;
        // Where r wraps it is below u < 2^64 - 2^33, and adding epsilon cannot.
        const bool carry = __builtin_add_overflow(t, u, &r);
        r += epsilon & (0 - static_cast<u64>(carry));
        return r;
    }
};

template <typename Q>
u64 mulMod(u64 a, u64 b) {
    return static_cast<u64>(static_cast<u128>(a) * b % Q::q);
}
template <typename Q>
u64 powMod(u64 base, u64 e) {
    u64 r = 1;
    base %= Q::q;
    for (; e != 0; e >>= 1) {
        if (e & 1) r = mulMod<Q>(r, base);
        base = mulMod<Q>(base, base);
    }
    return r;
}

// n! mod q: the products of three consecutive factors, every Chains-th one into each chain.
template <typename Q>
u64 factorialResidue(std::int32_t n) {
    u64 chain[Chains];
    for (u64& v : chain) v = 1;
    std::int32_t k = 2;
    for (; k + 3 * Chains - 1 <= n; k += 3 * Chains) {
#pragma GCC unroll 8
        for (int c = 0; c < Chains; ++c) {
            const u64 f = static_cast<u64>(k + 3 * c);
            // Below 2^64, reduced so that its product with the chain is one that reduce takes.
            const u64 m = Q::reduce(f * (f + 1) * (f + 2));
            chain[c] = Q::reduce(static_cast<u128>(chain[c]) * m);
        }
    }
    u64 r = 1;
    for (const u64 v : chain) r = mulMod<Q>(r, v);
    for (std::int32_t f = k; f <= n; ++f) r = mulMod<Q>(r, static_cast<u64>(f));  // the factors left over
    return r;
}

// A limb of 10^9 or more sets bit 32 of itself plus this: an OR of such sums says if any was.
constexpr u64 OutOfRange = (u64{1} << 32) - B;

// The limbs' value mod q, and whether every one is below 10^9. They fall into Chains segments of
// an even number of limbs (the last one taking the rest), each read from its top by Horner's rule
// two limbs (a digit of base 10^18) at a time: r 10^18 + the digit stays below 2^124.
template <typename Q>
u64 limbResidue(const Limb* limb, std::int32_t count, bool& digits) {
    constexpr u64 Step = B * B;
    u64 seen = 0;
    const std::int32_t segment = count / Chains / 2 * 2;
    const std::int32_t last = (Chains - 1) * segment;  // the last segment's start
    u64 r[Chains] = {};
    std::int32_t top = count;  // the last segment's odd limb first, if any
    if ((count - last) % 2 != 0) {
        r[Chains - 1] = limb[--top];
        seen |= limb[top] + OutOfRange;
    }
    for (std::int32_t j = segment - 2; j >= 0; j -= 2) {
#pragma GCC unroll 8
        for (int c = 0; c < Chains; ++c) {
            const std::int32_t at = c == Chains - 1 ? top - segment + j : c * segment + j;
            const u64 low = limb[at], high = limb[at + 1];
            seen |= (low + OutOfRange) | (high + OutOfRange);
            r[c] = Q::reduce(static_cast<u128>(r[c]) * Step + (high * B + low));
        }
    }
    for (std::int32_t j = top - segment - 2; j >= last; j -= 2) {
        const u64 low = limb[j], high = limb[j + 1];
        seen |= (low + OutOfRange) | (high + OutOfRange);
        r[Chains - 1] = Q::reduce(static_cast<u128>(r[Chains - 1]) * Step + (high * B + low));
    }
    digits = (seen >> 32) == 0;
    // The segments put together, each times 10^(9 start).
    u64 sum = 0;
    for (int c = 0; c < Chains; ++c) {
        const u64 term = mulMod<Q>(r[c] % Q::q, powMod<Q>(B, static_cast<u64>(c * segment)));
        sum = static_cast<u64>((static_cast<u128>(sum) + term) % Q::q);  // q may be close to 2^64
    }
    return sum;
}

// The limbs' residue mod q if each limb is a base-10^9 digit, else none: residues cannot tell
// 10^9 + x from a carry into the limb above.
template <typename Q>
bool limbsAgree(const LimbArray& number, u64 expected) {
    bool digits = false;
    const u64 residue = limbResidue<Q>(number.limb, number.topIndex + 1, digits);
    return digits && residue == expected;
}

}  // namespace

FactorialResidues factorialResidues(std::int32_t n) {
    assert(n >= 0 && n <= LargestFactor);
    return {factorialResidue<Mersenne>(n), factorialResidue<Goldilocks>(n)};
}

bool resultMatches(const LimbArray& number, const FactorialResidues& expected) {
    const Limb* const limb = number.limb;
    if (limb[number.topIndex] == 0) return false;
    // The limbs above the top one must be zero for the number to be what its limbs say.
    for (std::int32_t i = number.topIndex + 1; i <= number.lastIndex; ++i) {
        if (limb[i] != 0) return false;
    }
    return limbsAgree<Mersenne>(number, expected.mersenne) && limbsAgree<Goldilocks>(number, expected.goldilocks);
}
