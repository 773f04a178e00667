// The tables of the transforms over three primes below 2^50, and whether the processor has IFMA:
// built without the kernel's instruction sets, so that any processor may call them.
#include <cassert>
#include <cstring>

#include "engine/fast/ntt_ifma.h"

namespace zbfast {

namespace {

using u64 = std::uint64_t;
using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

// c 2^k + 1 below 2^50 with 2^24 dividing p - 1 (roots for the twisted parts of 2^21 points too),
// in increasing order; 4p < 2^52, so that every value a multiplication takes is below 2^52.
constexpr u64 Primes[IfmaPrimes] = {1125899286085633ull, 1125899302862849ull, 1125899437080577ull};
constexpr std::int32_t RootLog = 24;
constexpr std::int32_t LowLength = 1 << IfmaLowLog;
constexpr std::int32_t LaneWords = 2 * 2 * 2 * 8;
// Past a transform's end the vector loops may read (never write) up to a vector more.
constexpr std::size_t Slack = 8;

u64 mulMod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<u128>(a) * b % p); }
u64 powMod(u64 base, u64 e, u64 p) {
    u64 r = 1;
    base %= p;
    for (; e != 0; e >>= 1) {
        if (e & 1) r = mulMod(r, base, p);
        base = mulMod(base, base, p);
    }
    return r;
}
// floor(w 2^52 / p), for w < p.
u64 shoup(u64 w, u64 p) { return static_cast<u64>((static_cast<u128>(w) << 52) / p); }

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

std::int32_t tableLengthFor(std::int32_t maxLog) { return 1 << (maxLog < IfmaTableLog ? maxLog : IfmaTableLog); }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > IfmaTableLog ? maxLog - IfmaTableLog : 0; }

// The points of the longest product, and the log of its transform's length (at least 16 points,
// what one block of the lanes' stages takes).
std::int32_t pointsFor(std::int32_t maxProductLimbs) { return (maxProductLimbs + 1) / 2; }
std::int32_t logFor(std::int32_t points) {
    std::int32_t log = 4;
    while ((std::int32_t{1} << log) < points) ++log;
    return log;
}
// Words from one residue of a product to the next: its coefficients, in whole 64-byte lines.
std::size_t residueStride(std::int32_t points) { return (static_cast<std::size_t>(points) + 7) / 8 * 8; }

// Hands out 64-byte aligned pieces of one block.
struct Carver {
    unsigned char* next;
    u64* take(std::size_t count) {
        auto* p = reinterpret_cast<u64*>(next);
        next += (count * sizeof(u64) + 63) / 64 * 64;
        return p;
    }
};

std::size_t tableWords(std::int32_t maxLog) {
    return 2 * (2 * static_cast<std::size_t>(tableLengthFor(maxLog)) +
                2 * static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength) +
           LaneWords;
}
std::size_t bufferWords(std::int32_t maxProductLimbs) {
    const std::int32_t points = pointsFor(maxProductLimbs);
    const std::size_t transform = std::size_t{1} << logFor(points);
    return (IfmaPrimes - 1) * residueStride(points) + 2 * (transform + Slack);
}

// Every root descends from one of order 2^RootLog, so the tables and the long stages agree.
void fillPrime(IfmaPrime& P, u64 p, std::int32_t maxLog, Carver& carve) {
    const std::int32_t tableLength = tableLengthFor(maxLog);
    const std::int32_t longStages = longStagesFor(maxLog);
    const u64 order = u64{1} << RootLog;
    const u64 root = powMod(generator(p), (p - 1) / order, p);
    const u64 iroot = powMod(root, p - 2, p);
    P.p = p;
    u64 inverse = 1;  // 1/p mod 2^64 by Newton's iteration
    for (int i = 0; i < 6; ++i) inverse *= 2 - p * inverse;
    P.montgomery = (0 - inverse) & ((u64{1} << 52) - 1);
    P.radixModP = (u64{1} << 52) % p;
    u64* const lanes = carve.take(LaneWords);
    P.lanes = lanes;
    for (int pass = 0; pass < 2; ++pass) {
        const bool inv = pass == 1;
        const u64 r = inv ? iroot : root;
        u64* tw = carve.take(static_cast<std::size_t>(tableLength));
        u64* twq = carve.take(static_cast<std::size_t>(tableLength));
        tw[0] = 1;
        twq[0] = shoup(1, p);
        for (std::int32_t h = 1; h < tableLength; h *= 2) fillPowers(powMod(r, order / (2 * h), p), h, p, tw + h, twq + h);
        u64* low = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        u64* lowq = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        for (std::int32_t s = 0; s < longStages; ++s) {
            const u64 h = static_cast<u64>(tableLength) << s;
            fillPowers(powMod(r, order / (2 * h), p), LowLength, p, low + s * LowLength, lowq + s * LowLength);
        }
        // The stages of half-length 4 and 2 inside a vector: lane i has j = i mod h.
        for (int s = 0; s < 2; ++s) {
            const int h = s == 0 ? 4 : 2;
            const u64 w = powMod(r, order / (2 * static_cast<u64>(h)), p);
            for (int i = 0; i < 8; ++i) {
                const u64 v = powMod(w, static_cast<u64>(i % h), p);
                lanes[((inv ? 2 : 0) + s) * 16 + i] = v;
                lanes[((inv ? 2 : 0) + s) * 16 + 8 + i] = shoup(v, p);
            }
        }
        (inv ? P.itw : P.tw) = tw;
        (inv ? P.itwq : P.twq) = twq;
        (inv ? P.ilow : P.low) = low;
        (inv ? P.ilowq : P.lowq) = lowq;
    }
}

}  // namespace

bool ifmaAvailable() {
    __builtin_cpu_init();
    // GCC's checks include the operating system's state saving (XCR0).
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512ifma");
}

std::size_t ifmaWorkspaceBytes(std::int32_t maxProductLimbs) {
    const std::int32_t maxLog = logFor(pointsFor(maxProductLimbs));
    if (maxLog > IfmaMaxLogLength) return 0;
    return (IfmaPrimes * tableWords(maxLog) + bufferWords(maxProductLimbs)) * sizeof(u64) +
           (IfmaPrimes * 9 + 2 + 1) * 64;
}

void prepareIfma(IfmaContext& ctx, void* block, std::int32_t maxProductLimbs) {
    const std::int32_t maxPoints = pointsFor(maxProductLimbs);
    const std::int32_t maxLog = logFor(maxPoints);
    assert(maxLog <= IfmaMaxLogLength);
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 63) / 64 * 64;
    Carver carve{reinterpret_cast<unsigned char*>(aligned)};
    for (int i = 0; i < IfmaPrimes; ++i) fillPrime(ctx.prime[i], Primes[i], maxLog, carve);
    const std::size_t transformWords = std::size_t{1} << maxLog;
    ctx.residues = carve.take((IfmaPrimes - 1) * residueStride(maxPoints) + transformWords + Slack);
    ctx.spare = carve.take(transformWords + Slack);
    assert(carve.next <= static_cast<unsigned char*>(block) + ifmaWorkspaceBytes(maxProductLimbs));
    ctx.maxLogLength = maxLog;
    const u64 p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = powMod(p0, p1 - 2, p1);
    ctx.inv01q = shoup(ctx.inv01, p1);
    ctx.p0mod2 = p0 % p2;
    ctx.p0mod2q = shoup(ctx.p0mod2, p2);
    ctx.inv012 = powMod(mulMod(p0, p1, p2), p2 - 2, p2);
    ctx.inv012q = shoup(ctx.inv012, p2);
    constexpr u64 B = LimbBase;
    ctx.p0Digits[0] = p0 % B;
    ctx.p0Digits[1] = p0 / B;
    u128 p01 = static_cast<u128>(p0) * p1;
    for (u64& digit : ctx.p01Digits) {
        digit = static_cast<u64>(p01 % B);
        p01 /= B;
    }
    assert(p01 == 0 && p0 / B < B);
}

}  // namespace zbfast
