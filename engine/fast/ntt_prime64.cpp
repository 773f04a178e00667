// The target of the 64-bit primes: its transforms and its product, plain C++ with 128-bit products.
// Values stay lazily reduced as in the 32-bit family (Harvey's butterflies, Shoup's
// multiplication): in [0, 2p) after the forward transform and the product, in [0, 4p) after the
// inverse; 4p < 2^64. Like the 32-bit targets' copies it shares no inline function or template
// with them (a weak symbol the linker might take from a copy built for wider instructions).
#include <cassert>
#include <cstring>

#include "engine/fast/primes64.h"

namespace zbfast::prime64 {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr std::int32_t TableLength = 1 << Prime64TableLog;
constexpr std::int32_t LowLength = 1 << Prime64LowLog;

inline u64 mulHigh(u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); }
// a w mod p in [0, 2p) for any a < 2^64, with wq = floor(w 2^64 / p).
inline u64 mulShoup(u64 a, u64 w, u64 wq, u64 p) { return a * w - mulHigh(a, wq) * p; }
// [0, 2m) -> [0, m), m <= 2^63: x - m, plus m where that wrapped (its top bit set). A mask, not a
// comparison the compiler may make a branch of, which values at random mispredict.
inline u64 reduceOnce(u64 x, u64 m) {
    const u64 t = x - m;
    return t + (m & (0 - (t >> 63)));
}
// a b / 2^64 mod p in [0, 2p) for a, b < 2p (Montgomery), with m = -1/p mod 2^64.
inline u64 mulMontgomery(u64 a, u64 b, u64 p, u64 m) {
    const u128 t = static_cast<u128>(a) * b;
    const u64 k = static_cast<u64>(t) * m;
    return static_cast<u64>((t + static_cast<u128>(k) * p) >> 64);
}

// ---- Transforms of up to 2^Prime64TableLog points, from the tables ------------------------------------

// Decimation in frequency, natural order in, bit-reversed order out; two stages at a time where
// their number allows, so each value is loaded and stored once per pair. The last stage's root is
// 1: its differences are only brought below 2p.
void forwardTable(u64* a, std::int32_t length, const Prime64Prime& P) {
    const u64 p = P.p, p2 = 2 * P.p;
    const auto butterfly = [p, p2](u64& u, u64& v, u64 w, u64 wq) {
        const u64 s = u + v, d = u - v + p2;
        u = reduceOnce(s, p2);
        v = mulShoup(d, w, wq, p);
    };
    const auto lastButterfly = [p2](u64& u, u64& v) {
        const u64 s = u + v, d = u - v + p2;
        u = reduceOnce(s, p2);
        v = reduceOnce(d, p2);
    };
    std::int32_t h = length / 2;
    for (; h >= 4; h /= 4) {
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
    if (h == 2) {
        const u64 w = P.tw[3], wq = P.twq[3];
        for (std::int32_t b = 0; b < length; b += 4) {
            u64 x0 = a[b], x1 = a[b + 1], x2 = a[b + 2], x3 = a[b + 3];
            lastButterfly(x0, x2);
            butterfly(x1, x3, w, wq);
            lastButterfly(x0, x1);
            lastButterfly(x2, x3);
            a[b] = x0;
            a[b + 1] = x1;
            a[b + 2] = x2;
            a[b + 3] = x3;
        }
    }
    if (h == 1) {
        for (std::int32_t b = 0; b < length; b += 2) lastButterfly(a[b], a[b + 1]);
    }
}

// Decimation in time with the inverse roots: bit-reversed in, natural out (times the length). The
// first stage's root is 1, and the pointwise product leaves its input below 2p: it multiplies by
// nothing, nor does the second one's first butterfly of each four.
void inverseTable(u64* a, std::int32_t length, const Prime64Prime& P) {
    const u64 p = P.p, p2 = 2 * P.p;
    const auto butterfly = [p, p2](u64& u, u64& v, u64 w, u64 wq) {
        const u64 t = mulShoup(v, w, wq, p);
        const u64 r = reduceOnce(u, p2);
        u = r + t;
        v = r - t + p2;
    };
    // A root of 1: v below 2p as it comes from the pointwise product, or brought there.
    const auto firstButterfly = [p2](u64& u, u64& v) {
        const u64 r = reduceOnce(u, p2), t = v;
        u = r + t;
        v = r - t + p2;
    };
    const auto unitButterfly = [p2](u64& u, u64& v) {
        const u64 r = reduceOnce(u, p2), t = reduceOnce(v, p2);
        u = r + t;
        v = r - t + p2;
    };
    std::int32_t h = 1;
    if (length >= 4) {
        const u64 w = P.itw[3], wq = P.itwq[3];
        for (std::int32_t b = 0; b < length; b += 4) {
            u64 x0 = a[b], x1 = a[b + 1], x2 = a[b + 2], x3 = a[b + 3];
            firstButterfly(x0, x1);
            firstButterfly(x2, x3);
            unitButterfly(x0, x2);
            butterfly(x1, x3, w, wq);
            a[b] = x0;
            a[b + 1] = x1;
            a[b + 2] = x2;
            a[b + 3] = x3;
        }
        h = 4;
    }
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
    if (h == 1 && length == 2) firstButterfly(a[0], a[1]);
    else if (h < length) {
        for (std::int32_t j = 0; j < h; ++j) butterfly(a[j], a[h + j], P.itw[h + j], P.itwq[h + j]);
    }
}

// ---- Longer transforms: their first (forward) or last (inverse) stages over the whole array ------

// One stage of half-length h >= 2^Prime64TableLog: w_(2h)^j is low[j mod 2^Prime64LowLog] times
// w_(2h / 2^Prime64LowLog)^(j div 2^Prime64LowLog), the second one from the tables.
template <bool Inverse>
void longStage(u64* a, std::int32_t length, std::int32_t h, std::int32_t row, const Prime64Prime& P) {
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

void forward(u64* a, std::int32_t logLength, const Prime64Prime& P) {
    const std::int32_t length = 1 << logLength;
    if (logLength <= Prime64TableLog) return forwardTable(a, length, P);
    for (std::int32_t s = logLength - 1; s >= Prime64TableLog; --s) longStage<false>(a, length, 1 << s, s - Prime64TableLog, P);
    for (std::int32_t piece = 0; piece < length; piece += TableLength) forwardTable(a + piece, TableLength, P);
}

void inverse(u64* a, std::int32_t logLength, const Prime64Prime& P) {
    const std::int32_t length = 1 << logLength;
    if (logLength <= Prime64TableLog) return inverseTable(a, length, P);
    for (std::int32_t piece = 0; piece < length; piece += TableLength) inverseTable(a + piece, TableLength, P);
    for (std::int32_t s = Prime64TableLog; s < logLength; ++s) longStage<true>(a, length, 1 << s, s - Prime64TableLog, P);
}

// ---- Loading, the pointwise product, and from three residues to limbs ----------------------------

constexpr u64 B = LimbBase;

// The limbs two at a time (below 10^18 < p), padded with zeros.
void load(u64* __restrict a, const Limb* __restrict src, std::int32_t count, std::int32_t length) {
    const std::int32_t pairs = count / 2;
    for (std::int32_t i = 0; i < pairs; ++i) a[i] = src[2 * i] + src[2 * i + 1] * B;
    std::int32_t used = pairs;
    if (count % 2 != 0) a[used++] = src[count - 1];
    std::memset(a + used, 0, sizeof(u64) * static_cast<std::size_t>(length - used));
}

// a = a b s / 2^64 mod p in [0, 2p).
void pointwise(u64* __restrict a, const u64* __restrict b, std::int32_t length, const Prime64Prime& P, u64 s, u64 sq) {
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
inline void coefficientDigits(const Prime64Context& ctx, u64 r0, u64 r1, u64 r2, u64* digit) {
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

}  // namespace

void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, std::int32_t length,
              Limb* out) {
    Prime64Context& ctx = *static_cast<Prime64Context*>(tables);
    const std::int32_t positions = na + nb;
    const std::int32_t coefficients = productCoefficients(na, nb);
    std::int32_t logLength = 0;
    while ((std::int32_t{1} << logLength) < length) ++logLength;
    assert(na >= 1 && nb >= 1 && (std::int32_t{1} << logLength) == length && coefficients <= length);
    assert(logLength <= ctx.maxLogLength);
    layOutResidues(ctx, coefficients);
    for (int i = 0; i < Prime64Primes; ++i) {
        const Prime64Prime& P = ctx.prime[i];
        u64* const x = ctx.residue[i];
        u64* const y = ctx.spare;
        load(x, a, na, length);
        forward(x, logLength, P);
        load(y, b, nb, length);
        forward(y, logLength, P);
        // With s = 2^64 / length the inverse transform ends unscaled.
        pointwise(x, y, length, P, P.scale[logLength], P.scaleq[logLength]);
        inverse(x, logLength, P);
    }
    // Digit j of coefficient k lands at limb 2k + j: owed holds what limbs 2k.. 2k + 4 have got so
    // far (each below 3 10^9), carry what the limbs below carry into 2k.
    u64 owed[5] = {}, carry = 0;
    for (std::int32_t k = 0; 2 * k < positions; ++k) {
        if (k < coefficients) {
            u64 digit[5];
            coefficientDigits(ctx, ctx.residue[0][k], ctx.residue[1][k], ctx.residue[2][k], digit);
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

}  // namespace zbfast::prime64
