// The tables of the transforms in doubles, and their bounds.
#include "engine/fast/ntt_double.h"

#include <cassert>
#include <initializer_list>

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr std::int32_t RootLog = 24;
constexpr std::int32_t LowLength = 1 << DoubleLowLog;
constexpr std::int32_t TableQuarter = 1 << (2 * DoubleTableQuarterLog);
constexpr u64 B = LimbBase;
constexpr const u64* Primes = DoublePrimeValues;

// The bounds the kernel counts on. Every prime is below 2^49.75, so that residues up to 8p and the
// sums of two of them are exact integers in a double (below 2^53). A coefficient of two points of
// n limbs each is below min(points) 10^(18 n), and the primes a shape takes exceed that bound for
// every product of up to 2^22 limbs: three primes for two limbs (min(points) <= 2^20), four for
// three (min(points) <= (2^22 + 4) / 6 = 699051), so that Garner's sum is the coefficient itself.
static_assert(Primes[0] < Primes[1] && Primes[1] < Primes[2] && Primes[2] < Primes[3]);
static_assert(Primes[3] <= 946765195598453ull);  // 2^49.75 rounded down
static_assert(DoubleMaxLog + 1 <= RootLog && DoubleTableQuarterLog * 2 > DoubleLowLog);
constexpr u128 P01 = static_cast<u128>(Primes[0]) * Primes[1];
constexpr u64 E18 = 1000000000000000000ull;
// p0 p1 p2 / 2^20 > 10^36 > (10^18 - 1)^2, in steps that stay below 2^128 (each floor a lower bound).
static_assert(P01 / (u64{1} << 20) * Primes[2] / E18 > E18);
// p0 p1 p2 p3 / 10^54 > 699051, likewise.
static_assert(P01 / E18 * Primes[2] / E18 * Primes[3] / E18 > 699051);

u64 mulMod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<u128>(a) * b % p); }
u64 powMod(u64 base, u64 e, u64 p) {
    u64 r = 1;
    base %= p;
    while (e != 0) {
        if (e & 1) r = mulMod(r, base, p);
        base = mulMod(base, base, p);
        e >>= 1;
    }
    return r;
}
u64 invMod(u64 a, u64 p) { return powMod(a, p - 2, p); }
// The residue in [-p/2, p/2], as a double (exact: below 2^49).
double centred(u64 x, u64 p) {
    x %= p;
    return x <= p / 2 ? static_cast<double>(x) : -static_cast<double>(p - x);
}

// The smallest generator of the multiplicative group mod p.
u64 generator(u64 p) {
    u64 factors[64];
    int count = 0;
    u64 rest = p - 1;
    for (u64 f = 2; f * f <= rest; ++f) {
        if (rest % f != 0) continue;
        factors[count++] = f;
        while (rest % f == 0) rest /= f;
    }
    if (rest > 1) factors[count++] = rest;
    for (u64 g = 2;; ++g) {
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) ok = powMod(g, (p - 1) / factors[i], p) != 1;
        if (ok) return g;
    }
}

// to[t] = w^(step t) for t < count.
void powers(double* to, u64 w, u64 step, std::int32_t count, u64 p) {
    const u64 s = powMod(w, step, p);
    u64 x = 1;
    for (std::int32_t t = 0; t < count; ++t) {
        to[t] = centred(x, p);
        x = mulMod(x, s, p);
    }
}

// The doubles of the roots of blocks of 2^k points.
std::size_t rootWords(std::int32_t k) {
    if (k % 2 == 0) {
        const std::size_t q = std::size_t{1} << (k - 2);
        return q <= TableQuarter ? 3 * q : 3 * (LowLength + q / LowLength);
    }
    const std::size_t h = std::size_t{1} << (k - 1);
    return h <= TableQuarter ? h : LowLength + h / LowLength;
}

// Hands out 64-byte aligned pieces of one zeroed block.
struct Carver {
    unsigned char* next;
    double* take(std::size_t count) {
        auto* p = reinterpret_cast<double*>(next);
        next += (count * sizeof(double) + 63) / 64 * 64;
        return p;
    }
};

void fillPrime(DoublePrime& P, u64 p, std::int32_t maxLog, Carver& carve) {
    P.p = static_cast<double>(p);
    P.pinv = 1.0 / P.p;
    const u64 root = powMod(generator(p), (p - 1) >> RootLog, p);  // of order 2^RootLog
    const u64 iroot = invMod(root, p);
    P.i = centred(powMod(root, u64{1} << (RootLog - 2), p), p);
    P.iinv = centred(powMod(iroot, u64{1} << (RootLog - 2), p), p);
    const u64 z = powMod(iroot, u64{1} << (RootLog - 3), p), half = (p + 1) / 2;
    for (int k = 0; k < 4; ++k) {
        const u64 zk = powMod(z, static_cast<u64>(k), p);
        if (k > 0) P.z[k - 1] = centred(zk, p);
        P.half[k] = centred(mulMod(zk, half, p), p);
    }
    for (std::int32_t k = 0; k <= DoubleMaxLog; ++k) {
        const u64 inverse = p - (p - 1) / (u64{1} << k);  // 1 / 2^k, as 2^k divides p - 1
        P.scale[k] = centred(inverse, p);
    }
    for (int direction = 0; direction < 2; ++direction) {
        for (std::int32_t k = 3; k <= maxLog; ++k) {
            double* const to = carve.take(rootWords(k));
            P.roots[direction][k] = to;
            const u64 w = powMod(direction == 0 ? root : iroot, u64{1} << (RootLog - k), p);  // w_(2^k)
            if (k % 2 == 0) {
                const std::int32_t q = std::int32_t{1} << (k - 2);
                if (q <= TableQuarter) {
                    for (u64 m = 1; m <= 3; ++m) powers(to + (m - 1) * static_cast<std::size_t>(q), w, m, q, p);
                } else {
                    for (u64 m = 1; m <= 3; ++m) powers(to + (m - 1) * LowLength, w, m, LowLength, p);
                    for (u64 m = 1; m <= 3; ++m) {
                        powers(to + 3 * LowLength + (m - 1) * static_cast<std::size_t>(q / LowLength), w, m * LowLength,
                               q / LowLength, p);
                    }
                }
            } else {
                const std::int32_t h = std::int32_t{1} << (k - 1);
                if (h <= TableQuarter) {
                    powers(to, w, 1, h, p);
                } else {
                    powers(to, w, 1, LowLength, p);
                    powers(to + LowLength, w, LowLength, h / LowLength, p);
                }
            }
        }
    }
}

// Past a transform's end the vector loops may read (never write) up to a vector more.
constexpr std::size_t Slack = 8;

// The transform of points coefficients: the next power of two, at least 16 points.
std::int32_t logLengthFor(std::int32_t coefficients) {
    std::int32_t log = 4;
    while ((std::int32_t{1} << log) < coefficients) ++log;
    return log;
}
// Words from one residue to the next: the coefficients rounded up to whole 64-byte lines.
std::size_t strideFor(std::int32_t coefficients) { return (static_cast<std::size_t>(coefficients) + 7) / 8 * 8; }

// The residues' buffer of the longest product of either shape: ceil(na / n) + ceil(nb / n) - 1
// <= (na + nb) / n + 1 coefficients of n limbs.
std::size_t residueWords(std::int32_t maxProductLimbs, std::int32_t primes, std::int32_t limbs) {
    const std::int32_t coefficients = maxProductLimbs / limbs + 1;
    return (primes - 1) * strideFor(coefficients) + (std::size_t{1} << logLengthFor(coefficients)) + Slack;
}
std::size_t maxResidueWords(std::int32_t maxProductLimbs) {
    const std::size_t two = residueWords(maxProductLimbs, 3, 2), three = residueWords(maxProductLimbs, 4, 3);
    return two > three ? two : three;
}
std::int32_t maxLogFor(std::int32_t maxProductLimbs) { return logLengthFor(maxProductLimbs / 2 + 1); }

}  // namespace

// The folded lengths' extra passes (the fold, the twists, the unfold) cost about what 6 % more
// points would (measured); below N = 64 the twisted part would be shorter than a transform.
constexpr std::int32_t FoldedCost = 106, MinFoldedN = 64;

DoubleShape doubleShape(std::int32_t na, std::int32_t nb) {
    DoubleShape best;
    std::int64_t bestCost = 0;
    for (const std::int32_t limbs : {2, 3}) {
        const std::int32_t coefficients = (na + limbs - 1) / limbs + (nb + limbs - 1) / limbs - 1;
        const std::int32_t log = logLengthFor(coefficients), n = std::int32_t{1} << log;
        DoubleShape shape{limbs + 1, limbs, coefficients, log, n, false};
        std::int64_t cost = std::int64_t{100} * shape.primes * n;
        if (n / 2 >= MinFoldedN && 5 * (n / 8) >= coefficients) {
            const std::int64_t folded = std::int64_t{FoldedCost} * shape.primes * (5 * (n / 8));
            if (folded < cost) {
                shape = {limbs + 1, limbs, coefficients, log - 1, 5 * (n / 8), true};
                cost = folded;
            }
        }
        // Four primes over three limbs only where that is cheaper.
        if (limbs == 2 || cost < bestCost) {
            best = shape;
            bestCost = cost;
        }
    }
    return best;
}

std::size_t doubleWorkspaceBytes(std::int32_t maxProductLimbs) {
    assert(maxProductLimbs >= 2 && maxProductLimbs <= DoubleMaxProductLimbs);
    const std::int32_t maxLog = maxLogFor(maxProductLimbs);
    std::size_t words = 0;
    for (std::int32_t k = 3; k <= maxLog; ++k) words += 2 * ((rootWords(k) + 7) / 8 * 8) * DoublePrimes;
    words += maxResidueWords(maxProductLimbs);
    words += (std::size_t{1} << maxLog) + Slack;  // spare
    words += 3 * LowLength;                       // scratch
    return words * sizeof(double) + 64;
}

void prepareDouble(DoubleContext& ctx, void* block, std::int32_t maxProductLimbs) {
    ctx = DoubleContext{};
    ctx.maxLog = maxLogFor(maxProductLimbs);
    ctx.maxProductLimbs = maxProductLimbs;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 63) / 64 * 64;
    Carver carve{reinterpret_cast<unsigned char*>(aligned)};
    for (int i = 0; i < DoublePrimes; ++i) fillPrime(ctx.prime[i], Primes[i], ctx.maxLog, carve);
    ctx.residues = carve.take(maxResidueWords(maxProductLimbs));
    ctx.spare = carve.take((std::size_t{1} << ctx.maxLog) + Slack);
    ctx.scratch = carve.take(3 * LowLength);
    assert(carve.next <= static_cast<unsigned char*>(block) + doubleWorkspaceBytes(maxProductLimbs));
    for (int i = 0; i < DoublePrimes; ++i) {
        for (int j = i + 1; j < DoublePrimes; ++j) ctx.inverse[i][j] = centred(invMod(Primes[i] % Primes[j], Primes[j]), Primes[j]);
    }
}

}  // namespace zbfast
