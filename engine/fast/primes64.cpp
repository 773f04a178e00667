// The family of three primes below 2^62: its lengths, its workspace's one layout and its tables.
#include "engine/fast/primes64.h"

#include <cassert>
#include <new>

#include "engine/fast/tables.h"
#include "engine/fast/workspace.h"

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

// c 2^k + 1 below 2^62 with 3 2^24 dividing p - 1, in increasing order.
constexpr u64 Primes[Prime64Primes] = {4611686016649003009ull, 4611686017554972673ull, 4611686018309947393ull};
constexpr std::int32_t TableLength = 1 << Prime64TableLog;
constexpr std::int32_t LowLength = 1 << Prime64LowLog;
constexpr u64 B = LimbBase;

std::int32_t tableLengthFor(std::int32_t maxLog) { return maxLog < Prime64TableLog ? 1 << maxLog : TableLength; }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > Prime64TableLog ? maxLog - Prime64TableLog : 0; }

// Words from one residue of a product to the next: its coefficients, in whole 64-byte lines.
std::size_t residueStride(std::int32_t coefficients) { return (static_cast<std::size_t>(coefficients) + 7) / 8 * 8; }

// Points of a number of count limbs: two limbs a point.
std::int32_t pointsOf(std::int32_t count) { return (count + 1) / 2; }

// The power of two (at least 2^4) that holds a product's coefficients.
std::int32_t logLengthFor(std::int32_t coefficients) {
    std::int32_t log = 4;
    while ((std::int32_t{1} << log) < coefficients) ++log;
    return log;
}

// The longest product's transform: its coefficients are fewer than its limbs' half rounded up, and
// the spare transform holds the product by columns.
std::int32_t maxLogFor(std::int32_t maxProductLimbs) { return logLengthFor(pointsOf(maxProductLimbs)); }

// The workspace, in order: the context; each prime's tables for both directions; the residues'
// buffer (two residues' strides and the last one's transform); the spare transform. Counting, the
// pointers go into *counted.
Prime64Context& layOut(Carver& carve, std::int32_t maxProductLimbs, Prime64Context* counted) {
    Prime64Context* const at = carve.take<Prime64Context>(1);
    Prime64Context& ctx = carve.isCounting() ? *counted : *new (at) Prime64Context{};
    const std::int32_t maxLog = maxLogFor(maxProductLimbs);
    const auto tableLength = static_cast<std::size_t>(tableLengthFor(maxLog));
    const std::size_t lowWords = static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength;
    for (Prime64Prime& P : ctx.prime) {
        for (u64** table : {&P.tw, &P.twq, &P.itw, &P.itwq}) *table = carve.take<u64>(tableLength);
        for (u64** rows : {&P.low, &P.lowq, &P.ilow, &P.ilowq}) *rows = carve.take<u64>(lowWords);
    }
    const std::size_t transform = std::size_t{1} << maxLog;
    ctx.residues = carve.take<u64>((Prime64Primes - 1) * residueStride(pointsOf(maxProductLimbs)) + transform);
    ctx.spare = carve.take<u64>(transform);
    ctx.maxLogLength = maxLog;
    return ctx;
}

// The roots and every constant of one prime.
void fillPrime(Prime64Prime& P, u64 p, std::int32_t maxLog) {
    tables::fillPrimeRoots(P, p, Prime64MaxLogLength, tableLengthFor(maxLog), longStagesFor(maxLog), LowLength);
    // 1 / 2^k is p - (p - 1) / 2^k, as 2^k divides p - 1.
    const u64 radixModP = (0 - p) % p;
    for (std::int32_t k = 0; k <= Prime64MaxLogLength; ++k) {
        P.scale[k] = tables::mulMod(radixModP, p - (p - 1) / (u64{1} << k), p);
        P.scaleq[k] = tables::shoup(P.scale[k], p);
    }
}

// The base-10^9 digits of x < 5 10^18.
void split3(u64 x, u64* digit) {
    digit[0] = x % B;
    digit[1] = x / B % B;
    digit[2] = x / B / B;
}

std::size_t workspaceBytes(std::int32_t maxProductLimbs) {
    if (maxLogFor(maxProductLimbs) > Prime64MaxLogLength) return 0;
    Carver carve = Carver::counting();
    Prime64Context counted;
    layOut(carve, maxProductLimbs, &counted);
    return carve.bytes();
}

Transforms prepare(void* block, std::int32_t maxProductLimbs) {
    assert(maxLogFor(maxProductLimbs) <= Prime64MaxLogLength);
    Carver carve(block);
    Prime64Context& ctx = layOut(carve, maxProductLimbs, nullptr);
    assert(carve.used() <= workspaceBytes(maxProductLimbs));
    for (int i = 0; i < Prime64Primes; ++i) fillPrime(ctx.prime[i], Primes[i], ctx.maxLogLength);
    const u64 p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = tables::invMod(p0, p1);
    ctx.inv01q = tables::shoup(ctx.inv01, p1);
    ctx.inv02 = tables::invMod(p0, p2);
    ctx.inv02q = tables::shoup(ctx.inv02, p2);
    ctx.inv12 = tables::invMod(p1, p2);
    ctx.inv12q = tables::shoup(ctx.inv12, p2);
    split3(p0, ctx.p0Digits);
    u128 p01 = static_cast<u128>(p0) * p1;
    for (u64& digit : ctx.p01Digits) {
        digit = static_cast<u64>(p01 % B);
        p01 /= B;
    }
    assert(p01 == 0);
    return {&ctx, reinterpret_cast<Limb*>(ctx.spare)};
}

std::int32_t transformLength(std::int32_t na, std::int32_t nb) {
    return std::int32_t{1} << logLengthFor(productCoefficients(na, nb));
}

}  // namespace

std::int32_t productCoefficients(std::int32_t na, std::int32_t nb) { return pointsOf(na) + pointsOf(nb) - 1; }

void layOutResidues(Prime64Context& ctx, std::int32_t coefficients) {
    for (int i = 0; i < Prime64Primes; ++i) ctx.residue[i] = ctx.residues + i * residueStride(coefficients);
}

const PrimeFamily Primes64 = {"three primes below 2^62", workspaceBytes, prepare, transformLength};

}  // namespace zbfast
