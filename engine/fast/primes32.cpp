// The family of three primes below 2^30: its lengths, its workspace's one layout and its tables.
#include "engine/fast/primes32.h"

#include <cassert>
#include <new>

#include "engine/fast/tables.h"
#include "engine/fast/workspace.h"

namespace zbfast {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 B = LimbBase;
constexpr std::int32_t TableLength = 1 << TableLog;
constexpr std::int32_t LowLength = 1 << LowLog;
constexpr std::int32_t MaxLength = 1 << MaxLogLength;
// Each c 2^k + 1 with 2^k >= MaxLength and below 2^30, so that 4p < 2^32; in increasing order.
constexpr u32 Primes[NttPrimes] = {469762049u, 754974721u, 998244353u};
// The bounds the recombination counts on, residues below 4p: r1 + p1 - x0 < 5 p1 needs no
// reduction of r1 before its multiplication; x0 + x1 p0 + x2 (p0 p1 mod 10^9) stays below 2 10^18
// (see BaseReciprocal); the digits of a limb, two below 10^9 + 2^12 and the top one at most
// (p0 p1 div 10^9) p2 div 10^9 + 2, and a carry of 2 stay below 3 10^9.
constexpr u64 P01 = u64{Primes[0]} * Primes[1];
static_assert(5ull * Primes[1] < (1ull << 32) && 4ull * Primes[2] < (1ull << 32));
static_assert(Primes[0] + (Primes[1] - 1ull) * Primes[0] + (Primes[2] - 1ull) * (P01 % B) < 2000000000000000000ull);
static_assert(2 * (B + 4096) + (P01 / B * Primes[2] / B + 2) + 2 < 3 * B);
constexpr std::size_t LaneWords = 2 * LaneStages * 2 * MaxLanes;
// The shortest lengths of 5, 6 and 7 x 2^(k-3).
constexpr std::int32_t ShortestParts[3] = {tuning::ShortestFiveEighths, tuning::ShortestSixEighths,
                                           tuning::ShortestSevenEighths};

// The twiddle table's length and the long stages for transforms of up to 2^maxLog points.
std::int32_t tableLengthFor(std::int32_t maxLog) { return 1 << (maxLog < TableLog ? maxLog : TableLog); }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > TableLog ? maxLog - TableLog : 0; }

std::size_t residueStride(std::int32_t productLimbs) { return (static_cast<std::size_t>(productLimbs) + 15) / 16 * 16; }

// The workspace, in order: the context; each prime's lane rows and its tables for both
// directions; the residues' buffer (two residues' strides and the last one's transform); the
// spare transform. Counting, the pointers go into *counted.
NttContext& layOut(Carver& carve, std::int32_t maxProductLimbs, NttContext* counted) {
    NttContext* const at = carve.take<NttContext>(1);
    NttContext& ctx = carve.isCounting() ? *counted : *new (at) NttContext{};
    const std::int32_t maxLength = nttLength(maxProductLimbs);
    const std::int32_t maxLog = nttTableLog(maxLength);
    const auto tableLength = static_cast<std::size_t>(tableLengthFor(maxLog));
    const std::size_t lowWords = static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength;
    for (NttPrime& P : ctx.prime) {
        P.lanes = carve.take<u32>(LaneWords);
        for (u32** table : {&P.tw, &P.twq, &P.itw, &P.itwq}) *table = carve.take<u32>(tableLength);
        for (u32** rows : {&P.low, &P.lowq, &P.ilow, &P.ilowq}) *rows = carve.take<u32>(lowWords);
    }
    const auto transform = static_cast<std::size_t>(maxLength) + Slack;
    ctx.residues = carve.take<u32>((NttPrimes - 1) * residueStride(maxProductLimbs) + transform);
    ctx.spare = carve.take<u32>(transform);
    ctx.maxLogLength = maxLog;
    ctx.maxLength = maxLength;
    return ctx;
}

// The roots and every constant of one prime.
void fillPrime(NttPrime& P, u32 p, std::int32_t maxLog) {
    tables::fillPrimeRoots(P, p, MaxLogLength, tableLengthFor(maxLog), longStagesFor(maxLog), LowLength);
    P.radixModP = static_cast<u32>((u64{1} << 32) % p);
    for (const bool inv : {false, true}) {
        const u32* const tw = inv ? P.itw : P.tw;
        const u32* const twq = inv ? P.itwq : P.twq;
        for (std::int32_t k = 0; k < LaneStages; ++k) {
            const std::int32_t h = std::int32_t{1} << k;
            for (std::int32_t i = 0; i < MaxLanes; ++i) {
                P.lanes[((inv ? LaneStages : 0) + k) * 2 * MaxLanes + i] = tw[h + i % h];
                P.lanes[(((inv ? LaneStages : 0) + k) * 2 + 1) * MaxLanes + i] = twq[h + i % h];
            }
        }
    }
    const u64 half = (p + 1) / 2, quarter = half * half % p;
    const u64 i = P.tw[3], z = P.itw[5], z2 = P.itw[3], z3 = P.itw[7];
    const u64 values[] = {half,          i * half % p, z * half % p,         z2 * half % p,
                          z3 * half % p, quarter,      i * quarter % p,      i * z % p * quarter % p,
                          i * z3 % p * quarter % p};
    for (int k = 0; k < 9; ++k) {
        P.unfold[k] = static_cast<u32>(values[k]);
        P.unfoldq[k] = tables::shoup(P.unfold[k], p);
    }
    // 1 / 2^k is p - (p - 1) / 2^k, as 2^k divides p - 1.
    for (std::int32_t k = 0; k <= MaxLogLength; ++k) {
        const u64 inverse = p - (p - 1) / (u32{1} << k);
        P.scale[k] = static_cast<u32>(P.radixModP * inverse % p);
        P.scaleq[k] = tables::shoup(P.scale[k], p);
    }
}

std::size_t workspaceBytes(std::int32_t maxProductLimbs) {
    if (maxProductLimbs > MaxLength) return 0;
    Carver carve = Carver::counting();
    NttContext counted;
    layOut(carve, maxProductLimbs, &counted);
    return carve.bytes();
}

// Every constant a multiplication takes, w with its Shoup quotient q, as Montgomery's form: w 2^32
// mod p in w's place, which is w 2^32 - q p (below p, so the same mod 2^32, where w 2^32 is 0),
// and that times -1/p mod 2^32 in the quotient's.
void toMontgomeryForm(NttContext& ctx) {
    const auto convert = [](u32& w, u32& quotient, const NttPrime& P) {
        w = 0 - quotient * P.p;
        quotient = w * P.montgomery;
    };
    const std::int32_t tableLength = tableLengthFor(ctx.maxLogLength);
    const std::int32_t lowWords = longStagesFor(ctx.maxLogLength) * LowLength;
    for (NttPrime& P : ctx.prime) {
        for (std::int32_t j = 0; j < tableLength; ++j) {
            convert(P.tw[j], P.twq[j], P);
            convert(P.itw[j], P.itwq[j], P);
        }
        for (std::int32_t j = 0; j < lowWords; ++j) {
            convert(P.low[j], P.lowq[j], P);
            convert(P.ilow[j], P.ilowq[j], P);
        }
        for (std::int32_t row = 0; row < 2 * LaneStages; ++row) {
            for (std::int32_t i = 0; i < MaxLanes; ++i) {
                convert(P.lanes[row * 2 * MaxLanes + i], P.lanes[(row * 2 + 1) * MaxLanes + i], P);
            }
        }
        for (std::int32_t k = 0; k <= MaxLogLength; ++k) convert(P.scale[k], P.scaleq[k], P);
        for (int k = 0; k < 9; ++k) convert(P.unfold[k], P.unfoldq[k], P);
    }
    convert(ctx.inv01, ctx.inv01q, ctx.prime[1]);
    convert(ctx.p0mod2, ctx.p0mod2q, ctx.prime[2]);
    convert(ctx.inv012, ctx.inv012q, ctx.prime[2]);
}

Transforms prepare(void* block, std::int32_t maxProductLimbs) {
    Carver carve(block);
    NttContext& ctx = layOut(carve, maxProductLimbs, nullptr);
    assert(carve.used() <= workspaceBytes(maxProductLimbs));
    for (int i = 0; i < NttPrimes; ++i) fillPrime(ctx.prime[i], Primes[i], ctx.maxLogLength);
    const u32 p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = tables::invMod(p0, p1);
    ctx.inv01q = tables::shoup(ctx.inv01, p1);
    ctx.p0mod2 = p0 % p2;
    ctx.p0mod2q = tables::shoup(ctx.p0mod2, p2);
    ctx.inv012 = tables::invMod(static_cast<u32>(P01 % p2), p2);
    ctx.inv012q = tables::shoup(ctx.inv012, p2);
    ctx.p01Low = P01 % B;
    ctx.p01High = P01 / B;
    const auto scaled = [](u64 x) { return static_cast<double>(x) * BaseReciprocal; };
    ctx.split = {p0, static_cast<u32>(ctx.p01Low), static_cast<u32>(ctx.p01High),
                 scaled(p0), scaled(ctx.p01Low), scaled(ctx.p01High)};
    return {&ctx, reinterpret_cast<Limb*>(ctx.spare)};
}

Transforms prepareMontgomery(void* block, std::int32_t maxProductLimbs) {
    const Transforms transforms = prepare(block, maxProductLimbs);
    toMontgomeryForm(*static_cast<NttContext*>(transforms.tables));
    return transforms;
}

std::int32_t transformLength(std::int32_t na, std::int32_t nb) { return nttLength(na + nb); }

}  // namespace

std::int32_t nttLength(std::int32_t productLimbs) {
    std::int32_t log = 6;
    while ((std::int32_t{1} << log) < productLimbs) ++log;
    for (std::int32_t quarters = 5; quarters <= 7; ++quarters) {
        const std::int32_t length = quarters << (log - 3);
        if (length >= ShortestParts[quarters - 5] && length >= productLimbs) return length;
    }
    return std::int32_t{1} << log;
}

std::int32_t nttTableLog(std::int32_t length) {
    std::int32_t log = 0;
    while ((std::int32_t{1} << log) < length) ++log;
    return log;
}

void layOutResidues(NttContext& ctx, std::int32_t productLimbs) {
    for (int i = 0; i < NttPrimes; ++i) ctx.residue[i] = ctx.residues + i * residueStride(productLimbs);
}

const PrimeFamily Primes32 = {"three primes below 2^30", workspaceBytes, prepare, transformLength};
const PrimeFamily Primes32Montgomery = {"three primes below 2^30, constants in Montgomery's form", workspaceBytes,
                                        prepareMontgomery, transformLength};

}  // namespace zbfast
