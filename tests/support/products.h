// Oracles for products of numbers in limbs: random factors, a product known by its formula, a
// value's residue modulo a prime.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/limbs.h"

inline constexpr Limb Nines = 999999999;

// count random limbs, the top one not zero.
inline std::vector<Limb> randomLimbs(std::int32_t count, std::mt19937& random) {
    std::vector<Limb> limbs(static_cast<std::size_t>(count));
    for (Limb& l : limbs) l = random() % LimbBase;
    if (limbs.back() == 0) limbs.back() = 1;
    return limbs;
}

// The value modulo p (any p below 2^64) by Horner's rule, from the top limb down.
inline std::uint64_t residue(const std::vector<Limb>& limbs, std::uint64_t p) {
    std::uint64_t r = 0;
    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
        r = static_cast<std::uint64_t>((static_cast<__uint128_t>(r) * LimbBase + *it) % p);
    }
    return r;
}

// (B^a - 1)(B^b - 1) = B^(a+b) - B^a - B^b + 1 for a <= b: 1, a - 1 zeros, b - a nines,
// 999999998, a - 1 nines. Its zeros come from carries alone, each out of a full limb, and each of
// its coefficients is as large as the product's length lets it be.
inline std::vector<Limb> ninesProduct(std::int32_t a, std::int32_t b) {
    if (a > b) std::swap(a, b);
    std::vector<Limb> limbs;
    limbs.push_back(1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), 0);
    limbs.insert(limbs.end(), static_cast<std::size_t>(b - a), Nines);
    limbs.push_back(Nines - 1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), Nines);
    return limbs;
}
