// The transforms over three primes below 2^62 with 128-bit products: their tables and the kernel.
// Values stay lazily reduced as in the 32-bit transforms (Harvey's butterflies, Shoup's
// multiplication): in [0, 2p) after the forward transform and the product, in [0, 4p) after the
// inverse; 4p < 2^64. Like the 32-bit kernels' copies it shares no inline function or template
// with them (a weak symbol the linker might take from a copy built for wider instructions).
#include "engine/fast/ntt_wide.h"

#include <cassert>
#include <cstring>

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

// c 2^k + 1 below 2^62 with 3 2^24 dividing p - 1, in increasing order.
constexpr u64 Primes[WidePrimes] = {4611686016649003009ull, 4611686017554972673ull, 4611686018309947393ull};
constexpr std::int32_t LowLength = 1 << WideLowLog;
constexpr std::int32_t MaxLength = 1 << WideMaxLogLength;

inline u64 mulHigh(u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); }
// a w mod p in [0, 2p) for any a < 2^64, with wq = floor(w 2^64 / p).
inline u64 mulShoup(u64 a, u64 w, u64 wq, u64 p) { return a * w - mulHigh(a, wq) * p; }
// [0, 2m) -> [0, m)
inline u64 reduceOnce(u64 x, u64 m) { return x >= m ? x - m : x; }
// a b / 2^64 mod p in [0, 2p) for a, b < 2p (Montgomery), with m = -1/p mod 2^64.
inline u64 mulMontgomery(u64 a, u64 b, u64 p, u64 m) {
    const u128 t = static_cast<u128>(a) * b;
    const u64 k = static_cast<u64>(t) * m;
    return static_cast<u64>((t + static_cast<u128>(k) * p) >> 64);
}

// ---- The tables ----------------------------------------------------------------------------------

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
u64 shoup(u64 w, u64 p) { return static_cast<u64>((static_cast<u128>(w) << 64) / p); }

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

void fillPowers(u64 w, std::int32_t count, u64 p, u64* powers, u64* quotients) {
    u64 a = 1;
    for (std::int32_t j = 0; j < count; ++j) {
        powers[j] = a;
        quotients[j] = shoup(a, p);
        a = mulMod(a, w, p);
    }
}

std::int32_t tableLengthFor(std::int32_t maxLog) { return 1 << (maxLog < WideTableLog ? maxLog : WideTableLog); }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > WideTableLog ? maxLog - WideTableLog : 0; }

// Hands out 64-byte aligned pieces of one block.
struct Carver {
    unsigned char* next;
    u64* take(std::size_t count) {
        auto* p = reinterpret_cast<u64*>(next);
        next += (count * sizeof(u64) + 63) / 64 * 64;
        return p;
    }
};

// Every root descends from one of order 2^WideMaxLogLength, so the tables and long stages agree.
void fillPrime(WidePrime& P, u64 p, std::int32_t maxLog, Carver& carve) {
    const std::int32_t tableLength = tableLengthFor(maxLog);
    const std::int32_t longStages = longStagesFor(maxLog);
    const u64 root = powMod(generator(p), (p - 1) / MaxLength, p);
    const u64 iroot = powMod(root, p - 2, p);
    P.p = p;
    u64 inverse = 1;  // 1/p mod 2^64 by Newton's iteration
    for (int i = 0; i < 6; ++i) inverse *= 2 - p * inverse;
    P.montgomery = 0 - inverse;
    P.radixModP = (0 - p) % p;
    for (int pass = 0; pass < 2; ++pass) {
        const bool inv = pass == 1;
        const u64 r = inv ? iroot : root;
        u64* tw = carve.take(static_cast<std::size_t>(tableLength));
        u64* twq = carve.take(static_cast<std::size_t>(tableLength));
        tw[0] = 1;
        twq[0] = shoup(1, p);
        for (std::int32_t h = 1; h < tableLength; h *= 2) fillPowers(powMod(r, MaxLength / (2 * h), p), h, p, tw + h, twq + h);
        u64* low = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        u64* lowq = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        for (std::int32_t s = 0; s < longStages; ++s) {
            const std::int32_t h = tableLength << s;
            fillPowers(powMod(r, MaxLength / (2 * h), p), LowLength, p, low + s * LowLength, lowq + s * LowLength);
        }
        (inv ? P.itw : P.tw) = tw;
        (inv ? P.itwq : P.twq) = twq;
        (inv ? P.ilow : P.low) = low;
        (inv ? P.ilowq : P.lowq) = lowq;
    }
}

// ---- Transforms of up to 2^WideTableLog points, from the tables ------------------------------------

// Decimation in frequency, natural order in, bit-reversed order out; two stages at a time where
// their number allows, so each value is loaded and stored once per pair.
void forwardTable(u64* a, std::int32_t length, const WidePrime& P) {
    const u64 p = P.p, p2 = 2 * P.p;
    const auto butterfly = [p, p2](u64& u, u64& v, u64 w, u64 wq) {
        const u64 s = u + v, d = u - v + p2;
        u = reduceOnce(s, p2);
        v = mulShoup(d, w, wq, p);
    };
    std::int32_t h = length / 2;
    for (; h >= 2; h /= 4) {
        const std::int32_t q = h / 2;
        for (std::int32_t b = 0; b < length; b += 2 * h) {
            u64* __restrict x = a + b;
            for (std::int32_t j = 0; j < q; ++j) {
                u64 x0 = x[j], x1 = x[q + j], x2 = x[h + j], x3 = x[h + q + j];
                butterfly(x0, x2, P.tw[h + j], P.twq[h + j]);
                butterfly(x1, x3, P.tw[h + q + j], P.twq[h + q + j]);
                butterfly(x0, x1, P.tw[q + j], P.twq[q + j]);
                butterfly(x2, x3, P.tw[q + j], P.twq[q + j]);
                x[j] = x0;
                x[q + j] = x1;
                x[h + j] = x2;
                x[h + q + j] = x3;
            }
        }
    }
    if (h == 1) {
        for (std::int32_t b = 0; b < length; b += 2) butterfly(a[b], a[b + 1], 1, P.twq[0]);
    }
}

// Decimation in time with the inverse roots: bit-reversed in, natural out (times the length).
void inverseTable(u64* a, std::int32_t length, const WidePrime& P) {
    const u64 p = P.p, p2 = 2 * P.p;
    const auto butterfly = [p, p2](u64& u, u64& v, u64 w, u64 wq) {
        const u64 t = mulShoup(v, w, wq, p);
        const u64 r = reduceOnce(u, p2);
        u = r + t;
        v = r - t + p2;
    };
    std::int32_t h = 1;
    for (; 2 * h < length; h *= 4) {
        const std::int32_t h2 = 2 * h;
        for (std::int32_t b = 0; b < length; b += 2 * h2) {
            u64* __restrict x = a + b;
            for (std::int32_t j = 0; j < h; ++j) {
                u64 x0 = x[j], x1 = x[h + j], x2 = x[h2 + j], x3 = x[h2 + h + j];
                butterfly(x0, x1, P.itw[h + j], P.itwq[h + j]);
                butterfly(x2, x3, P.itw[h + j], P.itwq[h + j]);
                butterfly(x0, x2, P.itw[h2 + j], P.itwq[h2 + j]);
                butterfly(x1, x3, P.itw[h2 + h + j], P.itwq[h2 + h + j]);
                x[j] = x0;
                x[h + j] = x1;
                x[h2 + j] = x2;
                x[h2 + h + j] = x3;
            }
        }
    }
    if (h < length) {
        for (std::int32_t j = 0; j < h; ++j) butterfly(a[j], a[h + j], P.itw[h + j], P.itwq[h + j]);
    }
}

// ---- Longer transforms: their first (forward) or last (inverse) stages over the whole array ------

// One stage of half-length h >= 2^WideTableLog: w_(2h)^j is low[j mod 2^WideLowLog] times
// w_(2h / 2^WideLowLog)^(j div 2^WideLowLog), the second one from the tables.
template <bool Inverse>
void longStage(u64* a, std::int32_t length, std::int32_t h, std::int32_t row, const WidePrime& P) {
    const u64 p = P.p, p2 = 2 * P.p;
    const u64* const low = (Inverse ? P.ilow : P.low) + row * LowLength;
    const u64* const lowq = (Inverse ? P.ilowq : P.lowq) + row * LowLength;
    const std::int32_t highs = h / LowLength;
    const u64* const high = (Inverse ? P.itw : P.tw) + highs;
    const u64* const highq = (Inverse ? P.itwq : P.twq) + highs;
    for (std::int32_t b = 0; b < length; b += 2 * h) {
        for (std::int32_t jh = 0; jh < highs; ++jh) {
            u64* __restrict x = a + b + jh * LowLength;
            u64* __restrict y = x + h;
            const u64 W = high[jh], Wq = highq[jh];
            for (std::int32_t j = 0; j < LowLength; ++j) {
                const u64 u = x[j], v = y[j];
                if (!Inverse) {
                    x[j] = reduceOnce(u + v, p2);
                    y[j] = mulShoup(mulShoup(u - v + p2, low[j], lowq[j], p), W, Wq, p);
                } else {
                    const u64 r = reduceOnce(u, p2);
                    const u64 t = mulShoup(mulShoup(v, low[j], lowq[j], p), W, Wq, p);
                    x[j] = r + t;
                    y[j] = r - t + p2;
                }
            }
        }
    }
}

constexpr std::int32_t TableLength = 1 << WideTableLog;

// Words from one residue of a product to the next: its coefficients, in whole 64-byte lines.
std::size_t residueStride(std::int32_t coefficients) { return (static_cast<std::size_t>(coefficients) + 7) / 8 * 8; }

void forward(u64* a, std::int32_t logLength, const WidePrime& P) {
    const std::int32_t length = 1 << logLength;
    if (logLength <= WideTableLog) return forwardTable(a, length, P);
    for (std::int32_t s = logLength - 1; s >= WideTableLog; --s) longStage<false>(a, length, 1 << s, s - WideTableLog, P);
    for (std::int32_t piece = 0; piece < length; piece += TableLength) forwardTable(a + piece, TableLength, P);
}

void inverse(u64* a, std::int32_t logLength, const WidePrime& P) {
    const std::int32_t length = 1 << logLength;
    if (logLength <= WideTableLog) return inverseTable(a, length, P);
    for (std::int32_t piece = 0; piece < length; piece += TableLength) inverseTable(a + piece, TableLength, P);
    for (std::int32_t s = WideTableLog; s < logLength; ++s) longStage<true>(a, length, 1 << s, s - WideTableLog, P);
}

// ---- Loading, the pointwise product, and from three residues to limbs ----------------------------

constexpr u64 B = LimbBase;

// Points of a number of count limbs: two limbs a point.
std::int32_t pointsOf(std::int32_t count) { return (count + 1) / 2; }

// The limbs two at a time (below 10^18 < p), padded with zeros.
void load(u64* __restrict a, const Limb* __restrict src, std::int32_t count, std::int32_t length) {
    const std::int32_t pairs = count / 2;
    for (std::int32_t i = 0; i < pairs; ++i) a[i] = src[2 * i] + src[2 * i + 1] * B;
    std::int32_t used = pairs;
    if (count % 2 != 0) a[used++] = src[count - 1];
    std::memset(a + used, 0, sizeof(u64) * static_cast<std::size_t>(length - used));
}

// a = a b s / 2^64 mod p in [0, 2p): with s = 2^64 / length the inverse transform ends unscaled.
void pointwise(u64* __restrict a, const u64* __restrict b, std::int32_t length, const WidePrime& P, u64 s, u64 sq) {
    const u64 p = P.p, m = P.montgomery;
    for (std::int32_t k = 0; k < length; ++k) a[k] = mulShoup(mulMontgomery(a[k], b[k], p, m), s, sq, p);
}

// [0, 4p) -> [0, p)
inline u64 reduceFully(u64 x, u64 p) { return reduceOnce(reduceOnce(x, 2 * p), p); }

// The base-10^9 digits of x < 5 10^18.
inline void split3(u64 x, u64* digit) {
    digit[0] = x % B;
    digit[1] = x / B % B;
    digit[2] = x / B / B;
}

// Garner: the coefficient is x0 + x1 p0 + x2 p0 p1 with x_i < p_i, and below 2^21 10^36 < 2^141,
// so x2 < 2^18. In base 10^9 its columns are x0's digits, x1's times p0's and x2 times p0 p1's,
// each below 2^64; carried, five digits (the coefficient is below 10^45).
inline void coefficientDigits(const WideContext& ctx, u64 r0, u64 r1, u64 r2, u64* digit) {
    const u64 p0 = ctx.prime[0].p, p1 = ctx.prime[1].p, p2 = ctx.prime[2].p;
    const u64 x0 = reduceFully(r0, p0);
    const u64 x1 = reduceOnce(mulShoup(reduceFully(r1, p1) + p1 - x0, ctx.inv01, ctx.inv01q, p1), p1);
    // (r2 - x0) / p0 - x1, then / p1, mod p2; x0 < p0 < p2 and x1 < p1 < p2.
    const u64 t = reduceOnce(mulShoup(reduceFully(r2, p2) + p2 - x0, ctx.inv02, ctx.inv02q, p2), p2);
    const u64 x2 = reduceOnce(mulShoup(t + p2 - x1, ctx.inv12, ctx.inv12q, p2), p2);
    u64 d0[3], d1[3];
    split3(x0, d0);
    split3(x1, d1);
    const u64* const q = ctx.p0Digits;
    const u64* const r = ctx.p01Digits;
    u64 column[5] = {
        d0[0] + d1[0] * q[0] + x2 * r[0],
        d0[1] + d1[0] * q[1] + d1[1] * q[0] + x2 * r[1],
        d0[2] + d1[0] * q[2] + d1[1] * q[1] + d1[2] * q[0] + x2 * r[2],
        d1[1] * q[2] + d1[2] * q[1] + x2 * r[3],
        d1[2] * q[2] + x2 * r[4],
    };
    u64 carry = 0;
    for (int j = 0; j < 5; ++j) {
        const u64 v = column[j] + carry;
        carry = v / B;
        digit[j] = v - carry * B;
    }
}

// The points of the longest product, its limbs' half rounded up: its coefficients are no more, and
// the spare transform holds it by columns.
std::int32_t pointsFor(std::int32_t maxProductLimbs) { return (maxProductLimbs + 1) / 2; }

}  // namespace

std::size_t wideWorkspaceBytes(std::int32_t maxProductLimbs) {
    const std::int32_t maxPoints = pointsFor(maxProductLimbs);
    std::int32_t maxLog = 4;
    while ((std::int32_t{1} << maxLog) < maxPoints) ++maxLog;
    if (maxLog > WideMaxLogLength) return 0;
    const std::size_t tableWords =
        2 * (2 * static_cast<std::size_t>(tableLengthFor(maxLog)) + 2 * static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength);
    const std::size_t transformWords = std::size_t{1} << maxLog;
    const std::size_t bufferWords = (WidePrimes - 1) * residueStride(maxPoints) + 2 * transformWords;
    return (WidePrimes * tableWords + bufferWords) * sizeof(u64) + (WidePrimes * 8 + 2 + 1) * 64;
}

void prepareWide(WideContext& ctx, void* block, std::int32_t maxProductLimbs) {
    const std::int32_t maxPoints = pointsFor(maxProductLimbs);
    std::int32_t maxLog = 4;
    while ((std::int32_t{1} << maxLog) < maxPoints) ++maxLog;
    assert(maxLog <= WideMaxLogLength);
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 63) / 64 * 64;
    Carver carve{reinterpret_cast<unsigned char*>(aligned)};
    for (int i = 0; i < WidePrimes; ++i) fillPrime(ctx.prime[i], Primes[i], maxLog, carve);
    const std::size_t transformWords = std::size_t{1} << maxLog;
    ctx.residues = carve.take((WidePrimes - 1) * residueStride(maxPoints) + transformWords);
    ctx.spare = carve.take(transformWords);
    assert(carve.next <= static_cast<unsigned char*>(block) + wideWorkspaceBytes(maxProductLimbs));
    ctx.maxLogLength = maxLog;
    const u64 p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = powMod(p0, p1 - 2, p1);
    ctx.inv01q = shoup(ctx.inv01, p1);
    ctx.inv02 = powMod(p0, p2 - 2, p2);
    ctx.inv02q = shoup(ctx.inv02, p2);
    ctx.inv12 = powMod(p1, p2 - 2, p2);
    ctx.inv12q = shoup(ctx.inv12, p2);
    split3(p0, ctx.p0Digits);
    u128 p01 = static_cast<u128>(p0) * p1;
    for (u64& digit : ctx.p01Digits) {
        digit = static_cast<u64>(p01 % B);
        p01 /= B;
    }
    assert(p01 == 0);
}

void wide::multiply(WideContext& ctx, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out) {
    const std::int32_t positions = na + nb;
    const std::int32_t coefficients = pointsOf(na) + pointsOf(nb) - 1;
    std::int32_t logLength = 4;
    while ((std::int32_t{1} << logLength) < coefficients) ++logLength;
    const std::int32_t length = 1 << logLength;
    assert(na >= 1 && nb >= 1 && logLength <= ctx.maxLogLength);
    u64* residue[WidePrimes];
    for (int i = 0; i < WidePrimes; ++i) residue[i] = ctx.residues + i * residueStride(coefficients);
    for (int i = 0; i < WidePrimes; ++i) {
        const WidePrime& P = ctx.prime[i];
        u64* const x = residue[i];
        u64* const y = ctx.spare;
        load(x, a, na, length);
        forward(x, logLength, P);
        load(y, b, nb, length);
        forward(y, logLength, P);
        // 2^64 / length mod p: the length divides p - 1, so 1 / length is p - (p - 1) / length.
        const u64 inverseLength = P.p - (P.p - 1) / static_cast<u64>(length);
        const u64 s = mulMod(P.radixModP, inverseLength, P.p);
        pointwise(x, y, length, P, s, shoup(s, P.p));
        inverse(x, logLength, P);
    }
    // Digit j of coefficient k lands at limb 2k + j: owed holds what limbs 2k.. 2k + 4 have got so
    // far (each below 3 10^9), carry what the limbs below carry into 2k.
    u64 owed[5] = {}, carry = 0;
    for (std::int32_t k = 0; 2 * k < positions; ++k) {
        if (k < coefficients) {
            u64 digit[5];
            coefficientDigits(ctx, residue[0][k], residue[1][k], residue[2][k], digit);
            for (int j = 0; j < 5; ++j) owed[j] += digit[j];
        }
        for (int j = 0; j < 2; ++j) {
            const u64 v = owed[j] + carry;
            carry = v / B;
            if (2 * k + j < positions) out[2 * k + j] = static_cast<Limb>(v - carry * B);
            assert(2 * k + j < positions || v == 0);
        }
        owed[0] = owed[2];
        owed[1] = owed[3];
        owed[2] = owed[4];
        owed[3] = owed[4] = 0;
    }
    assert(carry == 0 && owed[0] == 0 && owed[1] == 0 && owed[2] == 0);
}

}  // namespace zbfast
