// The IFMA target: transforms over three primes below 2^49 in 64-bit lanes, with the 52-bit
// multiply-adds of AVX-512 IFMA, two limbs a point; its prime family (tables, layout, lengths) and
// its entry points. Its short products go by the AVX-512 target's vector columns, its leaves by
// that target's pass: IFMA comes with AVX-512 F, BW, DQ and VL on every processor that has it.
// The jobs past the family are in their own files, included below in order: the transforms (with
// the pointwise product), the loading, the fold and unfold of the lengths with parts (shared with
// the 32-bit family), the recombination.
// Values stay lazily reduced (Harvey's butterflies, Shoup's multiplication, here with 52-bit
// quotients): in [0, 4p) after the forward transform and the inverse, [0, 3p) after the
// product; 8p < 2^52. The transforms up to 2^IfmaTableLog points split each block by its own root
// (one per block, not one per pair); longer ones take their first (forward) or last (inverse)
// stages a root per pair, which leaves pieces of 2^IfmaTableLog points that are cyclic transforms
// of their own. Nothing here but the family and the entry points has external linkage (a weak
// symbol the linker might take for another target's copy).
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
// The largest c 2^24 + 1 below 2^49, in increasing order: 8p < 2^52, so that every value a
// multiplication takes (below 8p) is below 2^52, and their product, above 2^146.99, exceeds every
// coefficient (below 2^21 10^36 < 2^140.6).
constexpr u64 Primes[IfmaPrimes] = {562949282332673ull, 562949517213697ull, 562949869535233ull};
constexpr std::int32_t RootLog = 24;

// One prime's constants: zeta[2^s + b] = w_(2^(s+1))^bitrev_s(b) (s bits reversed) for 2^s below
// 2^IfmaTableLog, the root that splits node 2^s + b of the tree of roots, block b of stage s in a
// cyclic transform (x^(2m) - r^2 into x^m - r and x^m + r, the nodes 2n and 2n + 1); the roots by
// pair, tw[h + j] = w_(2h)^j for the few h pairRootsFor gives, and low[s][j] = w_(2h)^j for the
// long stage h = 2^(IfmaTableLog + s); each with its Shoup quotient floor(w 2^52 / p), the i-
// tables with the inverse roots.
struct IfmaPrime {
    u64 p = 0;
    u64 montgomery = 0;  // -1/p mod 2^52
    // scale[k] = 2^52 / 2^k mod p, each with its Shoup quotient: the second factor is loaded times
    // it, so that the cyclic part's inverse ends unscaled and the twisted parts' halved and
    // quartered, as unfoldParts wants.
    u64 scale[IfmaMaxLogLength + 1] = {}, scaleq[IfmaMaxLogLength + 1] = {};
    u64 limbBase = 0, limbBaseq = 0;  // 10^9 mod p, what a point's upper limb is multiplied by
    u64* tw = nullptr;
    u64* twq = nullptr;
    u64* itw = nullptr;
    u64* itwq = nullptr;
    u64* low = nullptr;
    u64* lowq = nullptr;
    u64* ilow = nullptr;
    u64* ilowq = nullptr;
    u64* zeta = nullptr;
    u64* zetaq = nullptr;
    u64* izeta = nullptr;
    u64* izetaq = nullptr;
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
// The roots by pair (tw) the long stages and the twists of the parts of long lengths take: w_(2h /
// 2^IfmaLowLog)^J for J < h / 2^IfmaLowLog and h below 2^maxLog, and w_4, w_8^-1 and w_8^-3 (the
// parts of lengths from the tables are not twisted, so no more of tw).
std::int32_t pairRootsFor(std::int32_t maxLog) { return maxLog - IfmaLowLog > 3 ? 1 << (maxLog - IfmaLowLog) : 8; }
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
    const auto pairRoots = static_cast<std::size_t>(pairRootsFor(maxLog));
    const std::size_t lowWords = static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength;
    // Arrays, not initializer lists: an instantiation of std::initializer_list would be shared.
    for (IfmaPrime& P : ctx.prime) {
        u64** const pairs[] = {&P.tw, &P.twq, &P.itw, &P.itwq};
        for (u64** table : pairs) *table = carve.take<u64>(pairRoots);
        u64** const blocks[] = {&P.zeta, &P.zetaq, &P.izeta, &P.izetaq};
        for (u64** table : blocks) *table = carve.take<u64>(tableLength);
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
    const std::int32_t pairRoots = pairRootsFor(maxLog);
    tables::fillPrimeRoots(P, p, RootLog, pairRoots, longStages, LowLength, TableLength);
    P.montgomery &= (u64{1} << 52) - 1;
    // 1 / 2^k is p - (p - 1) / 2^k, as 2^k divides p - 1.
    const u64 radix = (u64{1} << 52) % p;
    for (std::int32_t k = 0; k <= IfmaMaxLogLength; ++k) {
        P.scale[k] = tables::mulMod(radix, p - (p - 1) / (u64{1} << k), p);
        P.scaleq[k] = shoup52(P.scale[k], p);
    }
    P.limbBase = LimbBase % p;
    P.limbBaseq = shoup52(P.limbBase, p);
    for (std::int32_t j = 0; j < pairRoots; ++j) {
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
    // zeta: the powers of w_(2h) for each h, as tw would hold them, each level's order bit-reversed.
    const u64 root = tables::primeRoot(p, RootLog);
    const u64 roots[2] = {root, tables::invMod(root, p)};
    u64* const byBlock[2][2] = {{P.zeta, P.zetaq}, {P.izeta, P.izetaq}};
    for (int inverse = 0; inverse < 2; ++inverse) {
        u64* const w = byBlock[inverse][0];
        u64* const wq = byBlock[inverse][1];
        for (std::int32_t h = 1, log = 0; h < tableLength; h *= 2, ++log) {
            const u64 step = tables::powMod(roots[inverse], (u64{1} << RootLog) / (2 * static_cast<u64>(h)), p);
            tables::fillPowers(step, h, p, w + h, wq + h);
            for (std::int32_t b = 0; b < h; ++b) wq[h + b] >>= 12;
            for (std::int32_t b = 0; b < h; ++b) {
                std::int32_t reversed = 0;
                for (std::int32_t bit = 0; bit < log; ++bit) reversed |= ((b >> bit) & 1) << (log - 1 - bit);
                if (b >= reversed) continue;
                const u64 r = w[h + b], rq = wq[h + b];
                w[h + b] = w[h + reversed];
                wq[h + b] = wq[h + reversed];
                w[h + reversed] = r;
                wq[h + reversed] = rq;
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

// The family: three primes below 2^49 (c 2^24 + 1), two limbs a point.
extern const PrimeFamily PrimesIfma;
const PrimeFamily PrimesIfma = {"three primes below 2^49", workspaceBytes, prepare, transformLength};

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

// a w mod p in [0, 2p) for a < 2^52 (8p), with wq = floor(w 2^52 / p) and negP = 2^52 - p:
// a w - q p with q = a wq div 2^52, taken mod 2^52 (where it is exact) as a w + q (2^52 - p).
inline V mulShoup52(V a, V w, V wq, V negP) {
    const V zero = _mm512_setzero_si512();
    const V q = _mm512_madd52hi_epu64(zero, a, wq);
    const V r = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a, w), q, negP);
    return _mm512_and_si512(r, set1(Mask52));
}

// A prime's vectors: p, 2p, 4p and 2^52 - p.
struct Mod {
    V p, p2, p4, negP;
    explicit Mod(u64 prime)
        : p(set1(prime)), p2(set1(2 * prime)), p4(set1(4 * prime)), negP(set1((u64{1} << 52) - prime)) {}
    // [0, 4p) -> [0, 2p), and [0, 8p) -> [0, 4p)
    V reduce(V x) const { return min(x, sub(x, p2)); }
    V reduce4(V x) const { return min(x, sub(x, p4)); }
    // For x, y below 2p: add and sub below 2p, add4 and sub4 below 4p (enough for a
    // multiplication, and for what the inverse may leave), a reduction less.
    V add4(V x, V y) const { return ifma::add(x, y); }
    V sub4(V x, V y) const { return ifma::add(ifma::sub(x, y), p2); }
    V add2(V x, V y) const { return reduce(add4(x, y)); }
    V sub2(V x, V y) const { return reduce(sub4(x, y)); }
    V mul(V a, V w, V wq) const { return mulShoup52(a, w, wq, negP); }
};

// The same one value at a time.
inline u64 mulShoup(u64 a, u64 w, u64 wq, u64 p) {
    const u64 q = static_cast<u64>((static_cast<u128>(a) * wq) >> 52);
    return a * w - q * p;
}
inline u64 reduceOnce(u64 x, u64 m) { return x >= m ? x - m : x; }

// What the parts' fold and unfold (shared with the 32-bit family) are written over: the lanes of
// one vector, the multiplication by the tables' constants Shoup's with 52-bit quotients.
struct Ops {
    using V = ifma::V;
    static constexpr int Lanes = ifma::Lanes;
    static V load(const u64* p) { return ifma::load(p); }
    static void store(u64* p, V v) { ifma::store(p, v); }
    static V set1(u64 x) { return ifma::set1(x); }
    static V add(V a, V b) { return ifma::add(a, b); }
    static V sub(V a, V b) { return ifma::sub(a, b); }
    static V min(V a, V b) { return ifma::min(a, b); }
    static V mulConstant(V a, V w, V wq, V p) { return mulShoup52(a, w, wq, sub(set1(u64{1} << 52), p)); }
};
using Word = u64;
using PartsPrime = IfmaPrime;

#include "engine/fast/ntt_ifma_transforms.inc"
#include "engine/fast/ntt_ifma_pointwise.inc"
#include "engine/fast/ntt_parts.inc"
#include "engine/fast/ntt_ifma_recombine.inc"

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
        const u64 s = P.scale[logN], sq = P.scaleq[logN];
        // A factor's points, folded where the length has parts (the fold reads every block a point
        // is in); where they fill at most half the points, left in the lower half (the transform
        // starts FromLowerHalf), or past the tables taken through the first forward stage. Returns
        // the stages of the cyclic transform done, or FromLowerHalf. Where the cyclic part is a
        // transform from the tables, the fold takes its first stage and B's, and the unfold the
        // inverse's last; where also the tables hold the roots under B's and C's nodes, B and C are
        // transformed as they are, not twisted.
        const PartsForm form = !parts.folded() || logN > IfmaTableLog ? PartsForm::Twisted
                               : N < TableLength                     ? PartsForm::Untwisted
                                                                     : PartsForm::TwistedFirstStage;
        const std::int32_t stage = form == PartsForm::Twisted ? 0 : 1;
        const std::int32_t nodeB = form == PartsForm::Untwisted ? 6 : 1, nodeC = form == PartsForm::Untwisted ? 15 : 1;
        const auto load = [&](u64* z, const Limb* src, std::int32_t count, bool scaled) {
            const std::int32_t points = pointsOf(count);
            if (!parts.folded() && 2 * points <= N && logN >= 6) {
                loadPoints(z, src, count, N / 2, P, scaled, s, sq);
                if (logN <= IfmaTableLog) return FromLowerHalf;
                firstStageOfHalf(z, logN, P);
                return 1;
            }
            const std::int32_t used = parts.folded() ? (points + N / 4 - 1) / (N / 4) : 4;
            loadPoints(z, src, count, used * (N / 4), P, scaled, s, sq);
            if (form == PartsForm::Untwisted) foldParts<PartsForm::Untwisted>(z, used, parts, P, P.zeta[6], P.zetaq[6]);
            else if (form == PartsForm::TwistedFirstStage) foldParts<PartsForm::TwistedFirstStage>(z, used, parts, P);
            else if (parts.folded()) foldParts(z, used, parts, P);
            return stage;
        };
        forward(y, logN, 1, P, load(y, b, nb, true));
        if (parts.halfPart) forward(y + N, logN - 1, nodeB, P, stage);
        if (parts.quarterPart) forward(y + quarterPartAt, logN - 2, nodeC, P, 0);
        convolve(x, y, logN, 1, P, load(x, a, na, false), stage);
        if (parts.halfPart) convolve(x + N, y + N, logN - 1, nodeB, P, stage, stage);
        if (parts.quarterPart) convolve(x + quarterPartAt, y + quarterPartAt, logN - 2, nodeC, P, 0, 0);
        if (form == PartsForm::Untwisted) unfoldParts<PartsForm::Untwisted>(x, parts, P, P.izeta[6], P.izetaq[6]);
        else if (form == PartsForm::TwistedFirstStage) unfoldParts<PartsForm::TwistedFirstStage>(x, parts, P);
        else if (parts.folded()) unfoldParts(x, parts, P);
    }
    recombineResidues(ctx, residue, coefficients, positions, out);
}

// The AVX-512 target's vector columns over this family's buffers, as they take them.
void vectorColumns(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out) {
    avx512::vectorColumns(static_cast<IfmaContext*>(tables)->columns, a, na, b, nb, out);
}

}  // namespace ifma

}  // namespace zbfast
