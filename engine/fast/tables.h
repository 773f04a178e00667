// The tables of roots both prime families build, over their word (32 or 64 bits) and its double.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zbfast::tables {
// Internal to each file that builds tables: a family's tables may be built in a target's own copy,
// compiled with that target's flags, so no instantiation may be shared with another file.
namespace {

// A word and the unsigned integer of twice its bits, in which products are reduced.
template <typename Word>
using Double = std::conditional_t<sizeof(Word) == 4, std::uint64_t, __uint128_t>;  // GCC's alias passes -Wpedantic

template <typename Word>
Word mulMod(Word a, Word b, Word p) {
    return static_cast<Word>(static_cast<Double<Word>>(a) * b % p);
}

template <typename Word>
Word powMod(Word base, std::uint64_t e, Word p) {
    Word r = 1;
    base %= p;
    while (e != 0) {
        if (e & 1) r = mulMod(r, base, p);
        base = mulMod(base, base, p);
        e >>= 1;
    }
    return r;
}

// 1/a mod the prime p.
template <typename Word>
Word invMod(Word a, Word p) {
    return powMod(a, static_cast<std::uint64_t>(p - 2), p);
}

// Shoup's quotient of w: floor(w 2^bits / p), for a w mod p by one high product.
template <typename Word>
Word shoup(Word w, Word p) {
    return static_cast<Word>((static_cast<Double<Word>>(w) << (8 * sizeof(Word))) / p);
}

// -1/p mod 2^bits by Newton's iteration (Montgomery's constant).
template <typename Word>
Word negatedInverse(Word p) {
    Word inverse = 1;
    for (int i = 0; i < 6; ++i) inverse *= 2 - p * inverse;
    return static_cast<Word>(0 - inverse);
}

// The smallest generator of the multiplicative group mod p.
template <typename Word>
Word generator(Word p) {
    Word factors[64];
    int count = 0;
    Word rest = p - 1;
    for (Word f = 2; f * f <= rest; ++f) {
        if (rest % f != 0) continue;
        factors[count++] = f;
        while (rest % f == 0) rest /= f;
    }
    if (rest > 1) factors[count++] = rest;
    for (Word g = 2;; ++g) {
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) ok = powMod(g, static_cast<std::uint64_t>((p - 1) / factors[i]), p) != 1;
        if (ok) return g;
    }
}

// The root of order 2^rootLog every root of the tables of p descends from.
template <typename Word>
Word primeRoot(Word p, std::int32_t rootLog) {
    return powMod(generator(p), static_cast<std::uint64_t>((p - 1) >> rootLog), p);
}

// powers[j] = w^j for j < count, each with its Shoup quotient.
template <typename Word>
void fillPowers(Word w, std::int32_t count, Word p, Word* powers, Word* quotients) {
    Word a = 1;
    for (std::int32_t j = 0; j < count; ++j) {
        powers[j] = a;
        quotients[j] = shoup(a, p);
        a = mulMod(a, w, p);
    }
}

// One direction's roots for transforms of up to 2^maxLog points, every root a power of root, of
// order 2^rootLog: tw[h + j] = w_(2h)^j for h = 1, 2, 4, ... < tableLength and j < h; low[s][j] =
// w_(2h)^j for the long stage h = longFrom 2^s (s < longStages; longFrom 0: tableLength) and j <
// lowLength. Each with its Shoup quotient in twq and lowq.
template <typename Word>
void fillRoots(Word root, std::int32_t rootLog, Word p, std::int32_t tableLength, std::int32_t longStages,
               std::int32_t lowLength, Word* tw, Word* twq, Word* low, Word* lowq, std::int32_t longFrom = 0) {
    const std::uint64_t order = std::uint64_t{1} << rootLog;
    tw[0] = 1;
    twq[0] = shoup(Word{1}, p);
    for (std::int32_t h = 1; h < tableLength; h *= 2) {
        fillPowers(powMod(root, order / (2 * static_cast<std::uint64_t>(h)), p), h, p, tw + h, twq + h);
    }
    for (std::int32_t s = 0; s < longStages; ++s) {
        const std::uint64_t h = static_cast<std::uint64_t>(longFrom != 0 ? longFrom : tableLength) << s;
        fillPowers(powMod(root, order / (2 * h), p), lowLength, p, low + s * lowLength, lowq + s * lowLength);
    }
}

// A prime's own constants and its roots for both directions, into a family's record of the prime
// (fields p, montgomery, and the tables tw, twq, itw, itwq, low, lowq, ilow, ilowq, laid out
// already, as fillRoots has them). Every root descends from one of order 2^rootLog, so the tables
// and the long stages agree.
template <typename Prime, typename Word>
void fillPrimeRoots(Prime& P, Word p, std::int32_t rootLog, std::int32_t tableLength, std::int32_t longStages,
                    std::int32_t lowLength, std::int32_t longFrom = 0) {
    const Word root = primeRoot(p, rootLog);
    P.p = p;
    P.montgomery = negatedInverse(p);
    fillRoots(root, rootLog, p, tableLength, longStages, lowLength, P.tw, P.twq, P.low, P.lowq, longFrom);
    fillRoots(invMod(root, p), rootLog, p, tableLength, longStages, lowLength, P.itw, P.itwq, P.ilow, P.ilowq,
              longFrom);
}

}  // namespace
}  // namespace zbfast::tables
