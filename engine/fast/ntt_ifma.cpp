// The IFMA target: transforms over three primes below 2^50 in 64-bit lanes, with the 52-bit
// multiply-adds of AVX-512 IFMA, two limbs a point; its prime family (tables, layout, lengths) and
// its entry points. Its short products go by the AVX-512 target's vector columns, its leaves by
// that target's pass: IFMA comes with AVX-512 F, BW, DQ and VL on every processor that has it.
// Values stay lazily reduced as in the 32-bit transforms (Harvey's butterflies, Shoup's
// multiplication, here with 52-bit quotients): in [0, 2p) after the forward transform and the
// product, in [0, 4p) after the inverse; 4p < 2^52. Nothing here but the family and the entry
// points has external linkage (a weak symbol the linker might take for another target's copy).
// GCC 12 warns about the deliberately undefined source of its own masked intrinsics, at their
// lines in its header wherever they are inlined: the header alone is exempt.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cassert>
#include <cstring>

#include "engine/fast/primes32.h"
#include "engine/fast/tables.h"
#include "engine/fast/tuning.h"
#include "engine/fast/workspace.h"
#include "engine/target.h"

ZB_PRIMES32_ENTRIES(avx512)

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr std::int32_t IfmaPrimes = 3;
constexpr std::int32_t IfmaTableLog = tuning::IfmaTableLog;
constexpr std::int32_t IfmaLowLog = tuning::IfmaLowLog;
// Transforms of up to 2^21 points: products of up to four million limbs, as the 32-bit family.
constexpr std::int32_t IfmaMaxLogLength = 21;
// c 2^k + 1 below 2^50 with 2^24 dividing p - 1, in increasing order; 4p < 2^52, so that every
// value a multiplication takes is below 2^52.
constexpr u64 Primes[IfmaPrimes] = {1125899286085633ull, 1125899302862849ull, 1125899437080577ull};
constexpr std::int32_t RootLog = 24;

// One prime's constants: tw[h + j] = w_(2h)^j for h < 2^IfmaTableLog, low[s][j] = w_(2h)^j for the
// long stage h = 2^(IfmaTableLog + s), each with its Shoup quotient floor(w 2^52 / p); the i- tables
// hold the inverse roots. lanes: the roots of the stages of half-length 4 and 2 in the lanes of a
// vector (lane i: j = i mod h) with their quotients, forward then inverse.
struct IfmaPrime {
    u64 p = 0;
    u64 montgomery = 0;  // -1/p mod 2^52
    u64 radixModP = 0;   // 2^52 mod p
    u64* tw = nullptr;
    u64* twq = nullptr;
    u64* itw = nullptr;
    u64* itwq = nullptr;
    u64* low = nullptr;
    u64* lowq = nullptr;
    u64* ilow = nullptr;
    u64* ilowq = nullptr;
    alignas(64) u64 lanes[2 * 2 * 2 * 8] = {};  // [inverse][h = 4, 2][w, quotient][lane]
    // What puts a product's parts back together, each with its Shoup quotient: 1/2, i/2, z/2,
    // z^2/2, z^3/2, 1/4, i/4, i z/4, i z^3/4 mod p, with i = w_4 (tw[3]) and z = w_8^-1 (itw[5]).
    u64 unfold[9] = {}, unfoldq[9] = {};
};

// The primes (prime[0] < prime[1] < prime[2]), the residues' buffer and a spare transform, what
// puts a coefficient back together (the inverses 1/p0 mod p1 and 1/(p0 p1) mod p2 with their Shoup
// quotients, p0 mod p2, and the base-10^9 digits of p0 and p0 p1), and the same buffers as the
// AVX-512 target's vector columns see them. A product's residues lie its number of points apart,
// each transform over the tails of those before it.
struct IfmaContext {
    IfmaPrime prime[IfmaPrimes];
    u64* residues = nullptr;
    u64* spare = nullptr;
    std::int32_t maxLogLength = 0;
    u64 inv01 = 0, inv01q = 0, p0mod2 = 0, p0mod2q = 0, inv012 = 0, inv012q = 0;
    u64 p0Digits[2] = {}, p01Digits[4] = {};
    NttContext* columns = nullptr;  // in the workspace (see layOut)
};

constexpr std::int32_t LowLength = 1 << IfmaLowLog;
constexpr std::int32_t TableLength = 1 << IfmaTableLog;
// Words the vector columns may take past a product's own in the buffers (their copies of the
// factors, with 48 limbs of zeros about them).
constexpr std::size_t ColumnsSlack = 32;

std::int32_t tableLengthFor(std::int32_t maxLog) { return maxLog < IfmaTableLog ? 1 << maxLog : TableLength; }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > IfmaTableLog ? maxLog - IfmaTableLog : 0; }
// Points of a number of count limbs: two limbs a point.
std::int32_t pointsOf(std::int32_t count) { return (count + 1) / 2; }
// The coefficients of a product of na x nb limbs.
std::int32_t productCoefficients(std::int32_t na, std::int32_t nb) { return pointsOf(na) + pointsOf(nb) - 1; }
// The power of two (at least 2^4, what one block of the lanes' stages takes) that holds them.
std::int32_t logLengthFor(std::int32_t coefficients) {
    std::int32_t log = 4;
    while ((std::int32_t{1} << log) < coefficients) ++log;
    return log;
}
// The transform's points for that many coefficients: the next power of two, or 5, 6 or 7 x 2^(k-3)
// where that holds them and is long enough for the twisted parts to pay (tuning.h).
std::int32_t lengthFor(std::int32_t coefficients) {
    const std::int32_t log = logLengthFor(coefficients);
    constexpr std::int32_t Shortest[3] = {tuning::IfmaShortestFiveEighths, tuning::IfmaShortestSixEighths,
                                          tuning::IfmaShortestSevenEighths};
    for (std::int32_t eighths = 5; eighths <= 7; ++eighths) {
        const std::int32_t length = eighths << (log - 3);
        if (length >= Shortest[eighths - 5] && length >= coefficients) return length;
    }
    return std::int32_t{1} << log;
}
// The tables' log: the parts of 5, 6 or 7 x 2^(k-3) twist by roots of order 2^k.
std::int32_t maxLogFor(std::int32_t maxProductLimbs) { return logLengthFor(pointsOf(maxProductLimbs)); }
// Words from one residue of a product to the next: its coefficients, in whole 64-byte lines.
std::size_t residueStride(std::int32_t points) { return (static_cast<std::size_t>(points) + 7) / 8 * 8; }

// The workspace, in order: the context; each prime's tables for both directions; the residues'
// buffer (two residues' strides and the last one's transform); the spare transform. Counting, the
// pointers go into *counted.
IfmaContext& layOut(Carver& carve, std::int32_t maxProductLimbs, IfmaContext* counted) {
    // Aggregates of zeros, as the zeroed block holds them: constructing them here would give this
    // copy symbols (the placement new, NttContext's constructor) that other targets' copies share.
    IfmaContext* const at = carve.take<IfmaContext>(1);
    IfmaContext& ctx = carve.isCounting() ? *counted : *at;
    const std::int32_t maxLog = maxLogFor(maxProductLimbs);
    const auto tableLength = static_cast<std::size_t>(tableLengthFor(maxLog));
    const std::size_t lowWords = static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength;
    // Arrays, not initializer lists: an instantiation of std::initializer_list would be shared.
    for (IfmaPrime& P : ctx.prime) {
        u64** const tables[] = {&P.tw, &P.twq, &P.itw, &P.itwq};
        for (u64** table : tables) *table = carve.take<u64>(tableLength);
        u64** const rows[] = {&P.low, &P.lowq, &P.ilow, &P.ilowq};
        for (u64** row : rows) *row = carve.take<u64>(lowWords);
    }
    const auto transform = static_cast<std::size_t>(lengthFor(pointsOf(maxProductLimbs)));
    const std::size_t points = static_cast<std::size_t>(pointsOf(maxProductLimbs));
    ctx.residues = carve.take<u64>((IfmaPrimes - 1) * residueStride(pointsOf(maxProductLimbs)) + transform + ColumnsSlack);
    // The spare holds a whole product of limbs for the columns, and its transform.
    ctx.spare = carve.take<u64>((transform > points ? transform : points) + ColumnsSlack);
    ctx.columns = carve.take<NttContext>(1);
    ctx.maxLogLength = maxLog;
    return ctx;
}

u64 shoup52(u64 w, u64 p) { return static_cast<u64>((static_cast<u128>(w) << 52) / p); }

// The roots and every constant of one prime: the tables' 64-bit quotients made 52-bit ones
// (floor(floor(w 2^64 / p) / 2^12) = floor(w 2^52 / p)).
void fillPrime(IfmaPrime& P, u64 p, std::int32_t maxLog) {
    const std::int32_t tableLength = tableLengthFor(maxLog), longStages = longStagesFor(maxLog);
    tables::fillPrimeRoots(P, p, RootLog, tableLength, longStages, LowLength);
    P.montgomery &= (u64{1} << 52) - 1;
    P.radixModP = (u64{1} << 52) % p;
    for (std::int32_t j = 0; j < tableLength; ++j) {
        P.twq[j] >>= 12;
        P.itwq[j] >>= 12;
    }
    for (std::int32_t j = 0; j < longStages * LowLength; ++j) {
        P.lowq[j] >>= 12;
        P.ilowq[j] >>= 12;
    }
    const u64 half = (p + 1) / 2, quarter = tables::mulMod(half, half, p);
    const u64 i = P.tw[3], z = P.itw[5], z2 = P.itw[3], z3 = P.itw[7];
    const u64 values[] = {half,
                          tables::mulMod(i, half, p),
                          tables::mulMod(z, half, p),
                          tables::mulMod(z2, half, p),
                          tables::mulMod(z3, half, p),
                          quarter,
                          tables::mulMod(i, quarter, p),
                          tables::mulMod(tables::mulMod(i, z, p), quarter, p),
                          tables::mulMod(tables::mulMod(i, z3, p), quarter, p)};
    for (int k = 0; k < 9; ++k) {
        P.unfold[k] = values[k];
        P.unfoldq[k] = shoup52(values[k], p);
    }
    for (int inverse = 0; inverse < 2; ++inverse) {
        const u64* const tw = inverse != 0 ? P.itw : P.tw;
        const u64* const twq = inverse != 0 ? P.itwq : P.twq;
        for (int s = 0; s < 2; ++s) {
            const int h = s == 0 ? 4 : 2;
            for (int i = 0; i < 8; ++i) {
                P.lanes[(inverse * 2 + s) * 16 + i] = tw[h + i % h];
                P.lanes[(inverse * 2 + s) * 16 + 8 + i] = twq[h + i % h];
            }
        }
    }
}

std::size_t workspaceBytes(std::int32_t maxProductLimbs) {
    if (maxLogFor(maxProductLimbs) > IfmaMaxLogLength) return 0;
    Carver carve = Carver::counting();
    IfmaContext counted;
    layOut(carve, maxProductLimbs, &counted);
    return carve.bytes();
}

Transforms prepare(void* block, std::int32_t maxProductLimbs) {
    assert(maxLogFor(maxProductLimbs) <= IfmaMaxLogLength);
    Carver carve(block);
    IfmaContext& ctx = layOut(carve, maxProductLimbs, nullptr);
    assert(carve.used() <= workspaceBytes(maxProductLimbs));
    for (int i = 0; i < IfmaPrimes; ++i) fillPrime(ctx.prime[i], Primes[i], ctx.maxLogLength);
    const u64 p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = tables::invMod(p0, p1);
    ctx.inv01q = shoup52(ctx.inv01, p1);
    ctx.p0mod2 = p0 % p2;
    ctx.p0mod2q = shoup52(ctx.p0mod2, p2);
    ctx.inv012 = tables::invMod(tables::mulMod(p0, p1, p2), p2);
    ctx.inv012q = shoup52(ctx.inv012, p2);
    constexpr u64 B = LimbBase;
    ctx.p0Digits[0] = p0 % B;
    ctx.p0Digits[1] = p0 / B;
    u128 p01 = static_cast<u128>(p0) * p1;
    for (u64& digit : ctx.p01Digits) {
        digit = static_cast<u64>(p01 % B);
        p01 /= B;
    }
    assert(p01 == 0 && p0 / B < B);
    ctx.columns->residues = reinterpret_cast<std::uint32_t*>(ctx.residues);
    ctx.columns->spare = reinterpret_cast<std::uint32_t*>(ctx.spare);
    return {&ctx, reinterpret_cast<Limb*>(ctx.spare)};
}

std::int32_t transformLength(std::int32_t na, std::int32_t nb) { return lengthFor(productCoefficients(na, nb)); }

}  // namespace

// The family: three primes below 2^50 (c 2^k + 1 with 2^24 dividing p - 1), two limbs a point.
extern const PrimeFamily PrimesIfma;
const PrimeFamily PrimesIfma = {"three primes below 2^50", workspaceBytes, prepare, transformLength};

namespace ifma {

namespace {

using V = __m512i;

constexpr std::int32_t Lanes = 8;
constexpr u64 B = LimbBase;
constexpr u64 Mask52 = (u64{1} << 52) - 1;

inline V load(const u64* p) { return _mm512_loadu_si512(p); }
inline void store(u64* p, V v) { _mm512_storeu_si512(p, v); }
inline V set1(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
inline V add(V a, V b) { return _mm512_add_epi64(a, b); }
inline V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
inline V min(V a, V b) { return _mm512_min_epu64(a, b); }

// A prime's vectors: p, 2p and 2^52 - p.
struct Mod {
    V p, p2, negP;
    explicit Mod(u64 prime) : p(set1(prime)), p2(set1(2 * prime)), negP(set1((u64{1} << 52) - prime)) {}
    // [0, 4p) -> [0, 2p)
    V reduce(V x) const { return min(x, sub(x, p2)); }
    // For x, y below 2p: add and sub below 2p, add4 and sub4 below 4p (enough for a
    // multiplication, and for what the inverse may leave), a reduction less.
    V add4(V x, V y) const { return ifma::add(x, y); }
    V sub4(V x, V y) const { return ifma::add(ifma::sub(x, y), p2); }
    V add2(V x, V y) const { return reduce(add4(x, y)); }
    V sub2(V x, V y) const { return reduce(sub4(x, y)); }
    // a w mod p in [0, 2p) for a < 2^52, with wq = floor(w 2^52 / p): a w - q p with q = a wq div
    // 2^52, taken mod 2^52 (where it is exact) as a w + q (2^52 - p).
    V mul(V a, V w, V wq) const {
        const V zero = _mm512_setzero_si512();
        const V q = _mm512_madd52hi_epu64(zero, a, wq);
        const V r = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a, w), q, negP);
        return _mm512_and_si512(r, set1(Mask52));
    }
};

// The same one value at a time.
inline u64 mulShoup(u64 a, u64 w, u64 wq, u64 p) {
    const u64 q = static_cast<u64>((static_cast<u128>(a) * wq) >> 52);
    return a * w - q * p;
}
inline u64 reduceOnce(u64 x, u64 m) { return x >= m ? x - m : x; }

// ---- The butterflies ---------------------------------------------------------------------------

// Forward (decimation in frequency): u + v, (u - v) w, both below 2p.
inline void forwardButterfly(const Mod& m, V& u, V& v, V w, V wq) {
    const V s = add(u, v);
    v = m.mul(add(sub(u, v), m.p2), w, wq);
    u = m.reduce(s);
}
// Inverse (decimation in time): u + v w, u - v w, below 4p.
inline void inverseButterfly(const Mod& m, V& u, V& v, V w, V wq) {
    const V t = m.mul(v, w, wq);
    const V r = m.reduce(u);
    u = add(r, t);
    v = add(sub(r, t), m.p2);
}

// ---- The stages of half-length 8 and below, in the registers of a block of 16 points ----------

// Each step gathers from two vectors (x: 0..7, y: 8..15) the first members of the next stage's
// pairs into one and the second members into the other; the same indices undo it.
alignas(64) constexpr u64 SplitFour[2][8] = {{0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15}};
alignas(64) constexpr u64 SplitTwo[2][8] = {{0, 1, 8, 9, 4, 5, 12, 13}, {2, 3, 10, 11, 6, 7, 14, 15}};
alignas(64) constexpr u64 SplitOne[2][8] = {{0, 8, 2, 10, 4, 12, 6, 14}, {1, 9, 3, 11, 5, 13, 7, 15}};

inline void regroup(const u64 (&index)[2][8], V& x, V& y) {
    const V first = _mm512_permutex2var_epi64(x, _mm512_load_si512(index[0]), y);
    y = _mm512_permutex2var_epi64(x, _mm512_load_si512(index[1]), y);
    x = first;
}

// The last four forward stages of every block of 16 points; each block is left as the last
// stage grouped it (the pointwise product does not mind the order, and the inverse starts from it).
void forwardBlocks(u64* a, std::int32_t length, const IfmaPrime& P) {
    const Mod m(P.p);
    const V w8 = load(P.tw + 8), w8q = load(P.twq + 8);
    const V w4 = load(P.lanes), w4q = load(P.lanes + 8), w2 = load(P.lanes + 16), w2q = load(P.lanes + 24);
    for (std::int32_t b = 0; b < length; b += 2 * Lanes) {
        V x = load(a + b), y = load(a + b + Lanes);
        forwardButterfly(m, x, y, w8, w8q);
        regroup(SplitFour, x, y);
        forwardButterfly(m, x, y, w4, w4q);
        regroup(SplitTwo, x, y);
        forwardButterfly(m, x, y, w2, w2q);
        regroup(SplitOne, x, y);
        // The root is 1: the difference is only brought below 2p.
        const V s = add(x, y);
        y = m.reduce(add(sub(x, y), m.p2));
        x = m.reduce(s);
        store(a + b, x);
        store(a + b + Lanes, y);
    }
}

// The first four inverse stages of every block, from the forward transform's order.
void inverseBlocks(u64* a, std::int32_t length, const IfmaPrime& P) {
    const Mod m(P.p);
    const V w8 = load(P.itw + 8), w8q = load(P.itwq + 8);
    const V w4 = load(P.lanes + 32), w4q = load(P.lanes + 40), w2 = load(P.lanes + 48), w2q = load(P.lanes + 56);
    for (std::int32_t b = 0; b < length; b += 2 * Lanes) {
        V x = load(a + b), y = load(a + b + Lanes);
        // The root is 1; the values come from the pointwise product, below 2p.
        const V r = m.reduce(x);
        x = add(r, y);
        y = add(sub(r, y), m.p2);
        regroup(SplitOne, x, y);
        inverseButterfly(m, x, y, w2, w2q);
        regroup(SplitTwo, x, y);
        inverseButterfly(m, x, y, w4, w4q);
        regroup(SplitFour, x, y);
        inverseButterfly(m, x, y, w8, w8q);
        store(a + b, x);
        store(a + b + Lanes, y);
    }
}

// ---- Transforms of up to 2^IfmaTableLog points, from the tables --------------------------------

// Decimation in frequency: natural order in, bit-reversed out (blocks of 16 in their own order).
// The stages of half-length 16 and more two at a time, the first alone when their number is odd.
void forwardTable(u64* a, std::int32_t logLength, const IfmaPrime& P) {
    const std::int32_t length = 1 << logLength;
    const Mod m(P.p);
    std::int32_t h = length / 2;
    if ((logLength - 4) % 2 == 1) {
        for (std::int32_t j = 0; j < h; j += Lanes) {
            V u = load(a + j), v = load(a + h + j);
            forwardButterfly(m, u, v, load(P.tw + h + j), load(P.twq + h + j));
            store(a + j, u);
            store(a + h + j, v);
        }
        h /= 2;
    }
    for (; h >= 32; h /= 4) {
        const std::int32_t q = h / 2;
        for (std::int32_t b = 0; b < length; b += 2 * h) {
            u64* const x = a + b;
            for (std::int32_t j = 0; j < q; j += Lanes) {
                V x0 = load(x + j), x1 = load(x + q + j), x2 = load(x + h + j), x3 = load(x + h + q + j);
                forwardButterfly(m, x0, x2, load(P.tw + h + j), load(P.twq + h + j));
                forwardButterfly(m, x1, x3, load(P.tw + h + q + j), load(P.twq + h + q + j));
                const V w = load(P.tw + q + j), wq = load(P.twq + q + j);
                forwardButterfly(m, x0, x1, w, wq);
                forwardButterfly(m, x2, x3, w, wq);
                store(x + j, x0);
                store(x + q + j, x1);
                store(x + h + j, x2);
                store(x + h + q + j, x3);
            }
        }
    }
    forwardBlocks(a, length, P);
}

// Decimation in time with the inverse roots: the forward transform's order in, natural out (times
// the length), values below 4p.
void inverseTable(u64* a, std::int32_t logLength, const IfmaPrime& P) {
    const std::int32_t length = 1 << logLength;
    const Mod m(P.p);
    inverseBlocks(a, length, P);
    std::int32_t h = 16;
    for (; 2 * h < length; h *= 4) {
        const std::int32_t h2 = 2 * h;
        for (std::int32_t b = 0; b < length; b += 2 * h2) {
            u64* const x = a + b;
            for (std::int32_t j = 0; j < h; j += Lanes) {
                V x0 = load(x + j), x1 = load(x + h + j), x2 = load(x + h2 + j), x3 = load(x + h2 + h + j);
                const V w = load(P.itw + h + j), wq = load(P.itwq + h + j);
                inverseButterfly(m, x0, x1, w, wq);
                inverseButterfly(m, x2, x3, w, wq);
                inverseButterfly(m, x0, x2, load(P.itw + h2 + j), load(P.itwq + h2 + j));
                inverseButterfly(m, x1, x3, load(P.itw + h2 + h + j), load(P.itwq + h2 + h + j));
                store(x + j, x0);
                store(x + h + j, x1);
                store(x + h2 + j, x2);
                store(x + h2 + h + j, x3);
            }
        }
    }
    if (h < length) {
        for (std::int32_t j = 0; j < h; j += Lanes) {
            V u = load(a + j), v = load(a + h + j);
            inverseButterfly(m, u, v, load(P.itw + h + j), load(P.itwq + h + j));
            store(a + j, u);
            store(a + h + j, v);
        }
    }
}

// ---- Longer transforms: their first (forward) or last (inverse) stages over the whole array ------

// One stage of half-length h >= 2^IfmaTableLog: w_(2h)^j is low[j mod 2^IfmaLowLog] times
// w_(2h / 2^IfmaLowLog)^(j div 2^IfmaLowLog), the second one from the tables.
template <bool Inverse>
void longStage(u64* a, std::int32_t length, std::int32_t h, const IfmaPrime& P) {
    const Mod m(P.p);
    std::int32_t row = 0;
    while ((TableLength << row) < h) ++row;
    const u64* const low = (Inverse ? P.ilow : P.low) + row * LowLength;
    const u64* const lowq = (Inverse ? P.ilowq : P.lowq) + row * LowLength;
    const std::int32_t highs = h / LowLength;
    const u64* const high = (Inverse ? P.itw : P.tw) + highs;
    const u64* const highq = (Inverse ? P.itwq : P.twq) + highs;
    for (std::int32_t b = 0; b < length; b += 2 * h) {
        for (std::int32_t jh = 0; jh < highs; ++jh) {
            u64* const x = a + b + jh * LowLength;
            const V W = set1(high[jh]), Wq = set1(highq[jh]);
            for (std::int32_t j = 0; j < LowLength; j += Lanes) {
                V u = load(x + j), v = load(x + h + j);
                const V w = load(low + j), wq = load(lowq + j);
                if (Inverse) {
                    const V t = m.mul(m.mul(v, w, wq), W, Wq);
                    const V r = m.reduce(u);
                    u = add(r, t);
                    v = add(sub(r, t), m.p2);
                } else {
                    const V s = add(u, v);
                    v = m.mul(m.mul(add(sub(u, v), m.p2), w, wq), W, Wq);
                    u = m.reduce(s);
                }
                store(x + j, u);
                store(x + h + j, v);
            }
        }
    }
}

void forward(u64* a, std::int32_t logLength, const IfmaPrime& P) {
    if (logLength <= IfmaTableLog) return forwardTable(a, logLength, P);
    const std::int32_t length = 1 << logLength;
    for (std::int32_t s = logLength - 1; s >= IfmaTableLog; --s) longStage<false>(a, length, 1 << s, P);
    for (std::int32_t piece = 0; piece < length; piece += TableLength) forwardTable(a + piece, IfmaTableLog, P);
}

void inverse(u64* a, std::int32_t logLength, const IfmaPrime& P) {
    if (logLength <= IfmaTableLog) return inverseTable(a, logLength, P);
    const std::int32_t length = 1 << logLength;
    for (std::int32_t piece = 0; piece < length; piece += TableLength) inverseTable(a + piece, IfmaTableLog, P);
    for (std::int32_t s = IfmaTableLog; s < logLength; ++s) longStage<true>(a, length, 1 << s, P);
}

// ---- Lengths of 5N/4, 6N/4 and 7N/4: a transform of N points and twisted ones of N/2, N/4 -----
// As the 32-bit family's (ntt_pointwise.inc): x^N - 1, B = x^(N/2) - i and C = x^(N/4) - z (i = w_4,
// z = w_8^-1, so z^2 = -i and z^4 = -1) have no root in common, so a product of up to N + N/2 + N/4
// coefficients is known from its residues modulo those of them the length takes. B is a cyclic
// transform of N/2 points after x = w_(2N) y, C one of N/4 points after x = w_(2N)^-1 y. In blocks
// of Q = N/4 coefficients a_0 .. a_6: a mod x^N - 1 = a_b + a_(b+4); a mod B = (a_0 + i a_2 - a_4 -
// i a_6, a_1 + i a_3 - a_5); a mod C = a_0 - a_4 + z (a_1 - a_5) + z^2 (a_2 - a_6) + z^3 a_3.

// The parts a length takes beside the cyclic N points: B of N/2 points (halfPart), C of N/4
// (quarterPart), their points in that order after the cyclic ones.
struct Parts {
    std::int32_t N = 0, logN = 0;
    bool halfPart = false, quarterPart = false;
    std::int32_t blocks() const { return 4 + (halfPart ? 2 : 0) + (quarterPart ? 1 : 0); }  // of N/4
    std::int32_t quarterPartAt() const { return halfPart ? N + N / 2 : N; }  // where C's points start
    bool folded() const { return halfPart || quarterPart; }
};

Parts partsOf(std::int32_t length) {
    Parts parts;
    std::int32_t log = 0;
    while ((2 << log) <= length) ++log;  // 2^log <= length < 2^(log + 1)
    parts.N = 1 << log;
    parts.logN = log;
    const std::int32_t quarters = (length - parts.N) / (parts.N / 4);
    parts.halfPart = quarters >= 2;
    parts.quarterPart = quarters % 2 == 1;
    return parts;
}

// x times w (a constant below p) in [0, 2p).
inline V mulBy(const Mod& m, V x, u64 w, u64 wq) { return m.mul(x, set1(w), set1(wq)); }

// The twisted parts' roots w_(2N)^(j + shift) (inverses when Inverse) for j in a block from
// first on: row[j - first] times W, where the table does not hold every power itself (N >=
// 2^IfmaTableLog, blocks of 2^IfmaLowLog then; shift and first are multiples of that).
template <bool Inverse>
struct Roots {
    const u64* row;
    const u64* rowq;
    bool high;
    V W, Wq;
    Roots(std::int32_t N, std::int32_t first, std::int32_t shift, const IfmaPrime& P) {
        const u64* const tw = Inverse ? P.itw : P.tw;
        const u64* const twq = Inverse ? P.itwq : P.twq;
        high = N >= TableLength;
        if (!high) {
            row = tw + N + shift + first;
            rowq = twq + N + shift + first;
            W = Wq = _mm512_setzero_si512();
            return;
        }
        std::int32_t log = 0;
        while ((TableLength << log) < N) ++log;
        row = (Inverse ? P.ilow : P.low) + log * LowLength;
        rowq = (Inverse ? P.ilowq : P.lowq) + log * LowLength;
        const std::int32_t at = N / LowLength + (first + shift) / LowLength;
        W = set1(tw[at]);
        Wq = set1(twq[at]);
    }
    // v times the root of j = first + k, below 2p.
    V apply(const Mod& m, V v, std::int32_t k) const {
        v = m.mul(v, load(row + k), load(rowq + k));
        return high ? m.mul(v, W, Wq) : v;
    }
};

// The blocks the roots come in for a twist of the parts of N.
std::int32_t rootBlock(std::int32_t N) { return N >= TableLength ? LowLength : N / 4; }

// a[0..length), a number loaded below 2p into its first used blocks of N/4 (the rest zero, and not
// read), to its residues below 2p: a mod x^N - 1 in a[0..N), then a mod B and a mod C, twisted,
// each where the length takes it.
void foldParts(u64* a, std::int32_t used, const Parts& parts, const IfmaPrime& P) {
    const Mod m(P.p);
    const std::int32_t N = parts.N, Q = N / 4, quarterPartAt = parts.quarterPartAt();
    const u64 iota = P.tw[3], iotaq = P.twq[3];
    const V zero = _mm512_setzero_si512();
    for (std::int32_t first = 0; first < Q; first += rootBlock(N)) {
        const Roots<false> b0(N, first, 0, P), b1(N, first, Q, P);
        const Roots<true> c(N, first, 0, P);
        for (std::int32_t k = 0; k < rootBlock(N); k += Lanes) {
            const std::int32_t j = first + k;
            V x[7];
            for (std::int32_t b = 0; b < 7; ++b) x[b] = b < used ? load(a + b * Q + j) : zero;
            for (std::int32_t b = 0; b < 4; ++b) store(a + b * Q + j, b < 3 ? m.add2(x[b], x[b + 4]) : x[b]);
            // What goes only into a multiplication is left below 4p; the twists bring it below 2p.
            if (parts.halfPart) {
                const V low = m.add4(m.sub2(x[0], x[4]), mulBy(m, m.sub4(x[2], x[6]), iota, iotaq));
                const V high = m.add4(m.sub2(x[1], x[5]), mulBy(m, x[3], iota, iotaq));
                store(a + N + j, b0.apply(m, low, k));
                store(a + N + Q + j, b1.apply(m, high, k));
            }
            if (parts.quarterPart) {
                const V z1 = mulBy(m, m.sub4(x[1], x[5]), P.itw[5], P.itwq[5]);
                const V z2 = mulBy(m, m.sub4(x[2], x[6]), P.itw[3], P.itwq[3]);
                const V z3 = mulBy(m, x[3], P.itw[7], P.itwq[7]);
                store(a + quarterPartAt + j, c.apply(m, m.add4(m.add2(m.sub2(x[0], x[4]), z1), m.add2(z2, z3)), k));
            }
        }
    }
}

// After the inverse transforms: a[0..N) holds c mod x^N - 1, then c mod B / 2 and c mod C / 4 (the
// pointwise product's 1 / N scale), twisted, all below 4p. Puts the product's coefficients
// c_0 .. c_(length-1) back in a[0..length), below 4p:
// with B: c = c_A + (x^N - 1) q, q = (c_A mod B - c_B) / 2;
// with C: c = c_AB + (x^N - 1) B r, r = (c_C - c_AB mod C) / 4i (without B, (x^N - 1) r with
// r = (c_A mod C - c_C) / 2).
void unfoldParts(u64* a, const Parts& parts, const IfmaPrime& P) {
    enum { Half, IotaHalf, ZetaHalf, Zeta2Half, Zeta3Half, Quarter, IotaQuarter, IotaZetaQuarter, IotaZeta3Quarter };
    const Mod m(P.p);
    const std::int32_t N = parts.N, Q = N / 4, quarterPartAt = parts.quarterPartAt();
    const u64* const k = P.unfold;
    const u64* const kq = P.unfoldq;
    for (std::int32_t first = 0; first < Q; first += rootBlock(N)) {
        const Roots<true> b0(N, first, 0, P), b1(N, first, Q, P);
        const Roots<false> c(N, first, 0, P);
        for (std::int32_t i = 0; i < rootBlock(N); i += Lanes) {
            const std::int32_t j = first + i;
            // Below 4p as the inverse left them; brought below 2p where something is taken from
            // them (x_0, x_1 by q, x_0 and x_2 by r), for multiplications as they are.
            V x[7];
            for (std::int32_t b = 0; b < 4; ++b) x[b] = load(a + b * Q + j);
            x[0] = m.reduce(x[0]);
            if (parts.halfPart) x[1] = m.reduce(x[1]);
            if (parts.halfPart && parts.quarterPart) x[2] = m.reduce(x[2]);
            if (parts.halfPart) {
                // q for the two halves of B: (c_h + i c_(h+2)) / 2 - c_B.
                for (std::int32_t h = 0; h < 2; ++h) {
                    const V cB = (h == 0 ? b0 : b1).apply(m, load(a + N + h * Q + j), i);
                    const V q = m.sub2(m.add2(mulBy(m, x[h], k[Half], kq[Half]), mulBy(m, x[h + 2], k[IotaHalf], kq[IotaHalf])), cB);
                    // Taken from again below where the length has C.
                    x[h] = parts.quarterPart ? m.sub2(x[h], q) : m.sub4(x[h], q);
                    x[4 + h] = q;
                }
            }
            if (parts.quarterPart) {
                const V cC = c.apply(m, load(a + quarterPartAt + j), i);
                if (parts.halfPart) {
                    // r = -i c_C/4 + (i/4)(c_0 - c_4 + z (c_1 - c_5) + z^2 c_2 + z^3 c_3); c_0 += i r,
                    // c_2 -= r, c_4 -= i r, c_6 = r.
                    const V s = m.add2(m.add2(mulBy(m, m.sub4(x[0], x[4]), k[IotaQuarter], kq[IotaQuarter]),
                                              mulBy(m, m.sub4(x[1], x[5]), k[IotaZetaQuarter], kq[IotaZetaQuarter])),
                                       m.add2(mulBy(m, x[2], k[Quarter], kq[Quarter]),
                                              mulBy(m, x[3], k[IotaZeta3Quarter], kq[IotaZeta3Quarter])));
                    const V r = m.add2(s, mulBy(m, cC, P.itw[3], P.itwq[3]));
                    const V ir = mulBy(m, r, P.tw[3], P.twq[3]);
                    x[0] = m.add4(x[0], ir);
                    x[2] = m.sub4(x[2], r);
                    x[4] = m.sub4(x[4], ir);
                    x[6] = r;
                } else {
                    // r = (c_0 + z c_1 + z^2 c_2 + z^3 c_3) / 2 - 2 c_C/4; c_0 -= r, c_4 = r.
                    const V s = m.add2(m.add2(mulBy(m, x[0], k[Half], kq[Half]), mulBy(m, x[1], k[ZetaHalf], kq[ZetaHalf])),
                                       m.add2(mulBy(m, x[2], k[Zeta2Half], kq[Zeta2Half]),
                                              mulBy(m, x[3], k[Zeta3Half], kq[Zeta3Half])));
                    const V r = m.sub2(s, m.add2(cC, cC));
                    x[0] = m.sub4(x[0], r);
                    x[4] = r;
                }
            }
            for (std::int32_t b = 0; b < parts.blocks(); ++b) store(a + b * Q + j, x[b]);
        }
    }
}

// ---- Loading and the pointwise product ---------------------------------------------------------

// a[0..) from the limbs two at a time (x0 + x1 10^9 < 10^18, below 2p as x1 10^9 mod p + x0),
// times s when scaled; zeros up to zeroTo points.
void loadPoints(u64* __restrict a, const Limb* __restrict src, std::int32_t count, std::int32_t zeroTo,
                const IfmaPrime& P, bool scaled, u64 s, u64 sq) {
    const Mod m(P.p);
    const u64 base = B % P.p, baseq = (static_cast<u128>(base) << 52) / P.p;
    const V vBase = set1(base), vBaseq = set1(static_cast<u64>(baseq)), vs = set1(s), vsq = set1(sq);
    const V low32 = set1(0xFFFFFFFFull);
    const std::int32_t pairs = count / 2;
    std::int32_t i = 0;
    for (; i + Lanes <= pairs; i += Lanes) {
        const V limbs = _mm512_loadu_si512(src + 2 * i);
        const V x = add(m.mul(_mm512_srli_epi64(limbs, 32), vBase, vBaseq), _mm512_and_si512(limbs, low32));
        store(a + i, scaled ? m.mul(x, vs, vsq) : m.reduce(x));
    }
    const auto point = [&](u64 x0, u64 x1) {
        const u64 x = mulShoup(x1, base, static_cast<u64>(baseq), P.p) + x0;
        return scaled ? mulShoup(x, s, sq, P.p) : reduceOnce(x, 2 * P.p);
    };
    for (; i < pairs; ++i) a[i] = point(src[2 * i], src[2 * i + 1]);
    std::int32_t used = pairs;
    if (count % 2 != 0) a[used++] = point(src[count - 1], 0);
    std::memset(a + used, 0, sizeof(u64) * static_cast<std::size_t>(zeroTo - used));
}

// a = a b / 2^52 mod p in [0, 2p) (Montgomery): a b + k p with k = a b (-1/p) mod 2^52 is a
// multiple of 2^52; its low halves sum to 2^52 unless that of a b is 0.
void pointwise(u64* __restrict a, const u64* __restrict b, std::int32_t length, const IfmaPrime& P) {
    const V p = set1(P.p), minv = set1(P.montgomery), one = set1(1), zero = _mm512_setzero_si512();
    for (std::int32_t k = 0; k < length; k += Lanes) {
        const V x = load(a + k), y = load(b + k);
        const V lo = _mm512_madd52lo_epu64(zero, x, y);
        const V hi = _mm512_madd52hi_epu64(zero, x, y);
        const V q = _mm512_madd52lo_epu64(zero, lo, minv);
        const V r = _mm512_madd52hi_epu64(hi, q, p);
        store(a + k, _mm512_mask_add_epi64(r, _mm512_test_epi64_mask(lo, lo), r, one));
    }
}

// ---- From three residues to limbs ----------------------------------------------------------------

inline u64 reduceFully(u64 x, u64 p) { return reduceOnce(reduceOnce(x, 2 * p), p); }

// Garner: the coefficient is x0 + x1 p0 + x2 p0 p1 with x_i < p_i, below 2^20 10^36 < 2^140. In
// base 10^9 x0, x1 and x2 have two digits each, p0 two and p0 p1 four: the columns' sums stay
// below 2^64, and carried they give five digits (the coefficient is below 10^43).
inline void coefficientDigits(const IfmaContext& ctx, u64 r0, u64 r1, u64 r2, u64* digit) {
    const u64 p0 = ctx.prime[0].p, p1 = ctx.prime[1].p, p2 = ctx.prime[2].p;
    const u64 x0 = reduceFully(r0, p0);
    const u64 x1 = reduceOnce(mulShoup(reduceFully(r1, p1) + p1 - x0, ctx.inv01, ctx.inv01q, p1), p1);
    const u64 sum = mulShoup(x1, ctx.p0mod2, ctx.p0mod2q, p2) + x0;  // below 2 p2 + p0 < 3 p2
    const u64 x2 = reduceOnce(mulShoup(reduceFully(r2, p2) + 3 * p2 - sum, ctx.inv012, ctx.inv012q, p2), p2);
    const u64 a0 = x0 % B, a1 = x0 / B, b0 = x1 % B, b1 = x1 / B, c0 = x2 % B, c1 = x2 / B;
    const u64* const q = ctx.p0Digits;
    const u64* const r = ctx.p01Digits;
    const u64 column[5] = {
        a0 + b0 * q[0] + c0 * r[0],
        a1 + b0 * q[1] + b1 * q[0] + c0 * r[1] + c1 * r[0],
        b1 * q[1] + c0 * r[2] + c1 * r[1],
        c0 * r[3] + c1 * r[2],
        c1 * r[3],
    };
    u64 carry = 0;
    for (int j = 0; j < 5; ++j) {
        const u64 v = column[j] + carry;
        carry = v / B;
        digit[j] = v - carry * B;
    }
}

// v = q 10^9 + r for 64-bit lanes below 2.1 10^18, q the quotient or one less (see BaseReciprocal),
// so that r < 10^9 + 2^12 and q < 2^32.
inline void divideByBase(V v, V& quotient, V& remainder) {
    quotient = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(v), _mm512_set1_pd(BaseReciprocal)));
    remainder = sub(v, _mm512_mul_epu32(quotient, set1(B)));
}

// Limbs from a vector of 16 limbs' sums of up to three digits (each below 10^9 + 2^12), with what
// the last vector carried: each sum's own carry is 0 to 2, and adding the carry from below rarely
// overflows again; where it does, the vector's limbs are carried one by one.
struct LimbCarrier {
    V prevCarry = _mm512_setzero_si512();
    std::uint32_t ripple = 0;
    V limbs(V sums) {
        const V b = _mm512_set1_epi32(static_cast<int>(B)), one = _mm512_set1_epi32(1);
        V r = _mm512_min_epu32(sums, _mm512_sub_epi32(sums, b));
        r = _mm512_min_epu32(r, _mm512_sub_epi32(r, b));
        // sums - r is 0, B or 2B, whose bits 29 and up read 0, 1 and 3: the carry is that plus 1, halved.
        const V q = _mm512_srli_epi32(_mm512_add_epi32(_mm512_srli_epi32(_mm512_sub_epi32(sums, r), 29), one), 1);
        V result = _mm512_add_epi32(r, _mm512_alignr_epi32(q, prevCarry, 15));
        result = _mm512_mask_add_epi32(result, 1, result, _mm512_set1_epi32(static_cast<int>(ripple)));
        ripple = 0;
        if (_mm512_cmpge_epu32_mask(result, b) != 0) {
            alignas(64) std::uint32_t lane[16];
            _mm512_store_si512(lane, result);
            for (std::uint32_t& v : lane) {
                v += ripple;
                ripple = v >= B ? 1 : 0;
                if (ripple != 0) v -= static_cast<std::uint32_t>(B);
            }
            result = _mm512_load_si512(lane);
        }
        prevCarry = q;
        return result;
    }
    // What carries out of the last limb.
    u64 carry() const {
        alignas(64) std::uint32_t lane[16];
        _mm512_store_si512(lane, prevCarry);
        return lane[15] + ripple;
    }
};

// What the limbs at and above 2k get from the coefficients below k, and what carries into 2k.
struct Owed {
    u64 digit[5] = {}, carry = 0;
};

// The coefficients [0, coefficients) to out[0..) a vector of 8 at a time (16 limbs) while they
// last, as coefficientDigits does it; returns where it stopped and what it owes past there.
std::int32_t recombineVector(const IfmaContext& ctx, u64* const* residue, std::int32_t coefficients, Limb* out,
                             Owed& owed) {
    const IfmaPrime *P0 = &ctx.prime[0], *P1 = &ctx.prime[1], *P2 = &ctx.prime[2];
    const Mod m0(P0->p), m1(P1->p), m2(P2->p);
    const V inv01 = set1(ctx.inv01), inv01q = set1(ctx.inv01q), p0m = set1(ctx.p0mod2), p0mq = set1(ctx.p0mod2q);
    const V inv012 = set1(ctx.inv012), inv012q = set1(ctx.inv012q), threeP2 = set1(3 * P2->p);
    const V q0 = set1(ctx.p0Digits[0]), q1 = set1(ctx.p0Digits[1]);
    const V r0 = set1(ctx.p01Digits[0]), r1 = set1(ctx.p01Digits[1]), r2 = set1(ctx.p01Digits[2]),
            r3 = set1(ctx.p01Digits[3]);
    // [0, 4p) -> [0, p)
    const auto reduce = [](const Mod& m, V x) { x = m.reduce(x); return min(x, sub(x, m.p)); };
    const auto mul = _mm512_mul_epu32;
    LimbCarrier carrier;
    V prev2 = _mm512_setzero_si512(), prev3 = prev2, prev4 = prev2;  // the last vector's d2, d3, d4
    // Four vectors a step, each step for all before the next: a vector's steps wait on each other
    // (some 100 cycles from its residues to its digits), and so the four chains run side by side.
    constexpr int U = 4;
    std::int32_t k = 0;
    for (; k + U * Lanes <= coefficients; k += U * Lanes) {
        V x0[U], x1[U], x2[U], a0[U], a1[U], b0[U], b1[U], e0[U], e1[U], d[5][U], t[U];
        for (int u = 0; u < U; ++u) x0[u] = reduce(m0, load(residue[0] + k + u * Lanes));
        for (int u = 0; u < U; ++u) {
            const V y1 = sub(add(reduce(m1, load(residue[1] + k + u * Lanes)), m1.p), x0[u]);
            x1[u] = reduce(m1, m1.mul(y1, inv01, inv01q));
        }
        for (int u = 0; u < U; ++u) {
            const V sum = add(m2.mul(x1[u], p0m, p0mq), x0[u]);  // below 2 p2 + p0 < 3 p2
            const V y2 = sub(add(reduce(m2, load(residue[2] + k + u * Lanes)), threeP2), sum);
            x2[u] = reduce(m2, m2.mul(y2, inv012, inv012q));
        }
        for (int u = 0; u < U; ++u) {
            divideByBase(x0[u], a1[u], a0[u]);
            divideByBase(x1[u], b1[u], b0[u]);
            divideByBase(x2[u], e1[u], e0[u]);
        }
        // The columns, each below 2.1 10^18 with what carries in; carried, five digits below 10^9 +
        // 2^12 (the last below 1.5 10^6: the coefficient is below 2^140).
        for (int u = 0; u < U; ++u) {
            const V c0 = add(a0[u], add(mul(b0[u], q0), mul(e0[u], r0)));
            divideByBase(c0, t[u], d[0][u]);
        }
        for (int u = 0; u < U; ++u) {
            const V c1 = add(add(a1[u], add(mul(b0[u], q1), mul(b1[u], q0))), add(mul(e0[u], r1), mul(e1[u], r0)));
            divideByBase(add(c1, t[u]), t[u], d[1][u]);
        }
        for (int u = 0; u < U; ++u) {
            const V c2 = add(mul(b1[u], q1), add(mul(e0[u], r2), mul(e1[u], r1)));
            divideByBase(add(c2, t[u]), t[u], d[2][u]);
        }
        for (int u = 0; u < U; ++u) {
            const V c3 = add(mul(e0[u], r3), mul(e1[u], r2));
            divideByBase(add(c3, t[u]), t[u], d[3][u]);
            d[4][u] = add(mul(e1[u], r3), t[u]);
        }
        for (int u = 0; u < U; ++u) {
            // Limb 2k takes d0 of k, d2 of k - 1 and d4 of k - 2; limb 2k + 1 d1 of k and d3 of k - 1.
            const V even = add(d[0][u], add(_mm512_alignr_epi64(d[2][u], prev2, 7), _mm512_alignr_epi64(d[4][u], prev4, 6)));
            const V odd = add(d[1][u], _mm512_alignr_epi64(d[3][u], prev3, 7));
            _mm512_storeu_si512(out + 2 * (k + u * Lanes), carrier.limbs(_mm512_or_si512(even, _mm512_slli_epi64(odd, 32))));
            prev2 = d[2][u];
            prev3 = d[3][u];
            prev4 = d[4][u];
        }
    }
    alignas(64) u64 last2[8], last3[8], last4[8];
    store(last2, prev2);
    store(last3, prev3);
    store(last4, prev4);
    owed.digit[0] = last2[7] + last4[6];
    owed.digit[1] = last3[7];
    owed.digit[2] = last4[7];
    owed.carry = carrier.carry();
    return k;
}

}  // namespace

void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, std::int32_t length,
              Limb* out) {
    IfmaContext& ctx = *static_cast<IfmaContext*>(tables);
    const std::int32_t positions = na + nb;
    const std::int32_t coefficients = productCoefficients(na, nb);
    const Parts parts = partsOf(length);
    const std::int32_t N = parts.N, logN = parts.logN, quarterPartAt = parts.quarterPartAt();
    assert(na >= 1 && nb >= 1 && coefficients <= length && parts.blocks() * (N / 4) == length);
    assert(logN >= 4 && (!parts.folded() || N >= 64) && logN + (parts.folded() ? 1 : 0) <= ctx.maxLogLength);
    u64* residue[IfmaPrimes];
    for (int i = 0; i < IfmaPrimes; ++i) residue[i] = ctx.residues + i * residueStride(coefficients);
    for (int i = 0; i < IfmaPrimes; ++i) {
        const IfmaPrime& P = ctx.prime[i];
        u64* const x = residue[i];
        u64* const y = ctx.spare;
        // 2^52 / N mod p (N divides p - 1, so 1 / N is p - (p - 1) / N): the cyclic part's
        // inverse ends unscaled, the twisted parts' halved and quartered, as unfoldParts wants.
        const u64 inverseLength = P.p - (P.p - 1) / static_cast<u64>(N);
        const u64 s = static_cast<u64>(static_cast<u128>(P.radixModP) * inverseLength % P.p);
        const u64 sq = shoup52(s, P.p);
        const auto transform = [&](u64* z, const Limb* src, std::int32_t count, bool scaled) {
            // What the fold reads: every block a point is in.
            const std::int32_t points = pointsOf(count);
            const std::int32_t used = parts.folded() ? (points + N / 4 - 1) / (N / 4) : 4;
            loadPoints(z, src, count, used * (N / 4), P, scaled, s, sq);
            if (parts.folded()) foldParts(z, used, parts, P);
            forward(z, logN, P);
            if (parts.halfPart) forward(z + N, logN - 1, P);
            if (parts.quarterPart) forward(z + quarterPartAt, logN - 2, P);
        };
        transform(x, a, na, false);
        transform(y, b, nb, true);
        pointwise(x, y, length, P);
        inverse(x, logN, P);
        if (parts.halfPart) inverse(x + N, logN - 1, P);
        if (parts.quarterPart) inverse(x + quarterPartAt, logN - 2, P);
        if (parts.folded()) unfoldParts(x, parts, P);
    }
    // Digit j of coefficient k lands at limb 2k + j: owed holds what limbs 2k.. 2k + 4 have got so
    // far (each below 3 10^9 + 2^14), carry what the limbs below carry into 2k.
    Owed state;
    // The vector loop writes whole vectors of limbs: only where the product has them.
    const std::int32_t vectorCoefficients = coefficients < positions / 2 ? coefficients : positions / 2;
    const std::int32_t from = recombineVector(ctx, residue, vectorCoefficients, out, state);
    u64* const owed = state.digit;
    u64 carry = state.carry;
    for (std::int32_t k = from; 2 * k < positions; ++k) {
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

// The AVX-512 target's vector columns over this family's buffers, as they take them.
void vectorColumns(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out) {
    avx512::vectorColumns(static_cast<IfmaContext*>(tables)->columns, a, na, b, nb, out);
}

}  // namespace ifma

}  // namespace zbfast
