// Products of two numbers in base 10^9: the transform tables and buffers, columns for short factors.
#include "engine/multiply.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/fast/ntt.h"

namespace {

using zbfast::NttContext;
using zbfast::NttPrime;
using zbfast::NttPrimes;

constexpr std::uint64_t B = LimbBase;
constexpr std::int32_t TableLength = 1 << zbfast::TableLog;
constexpr std::int32_t LowLength = 1 << zbfast::LowLog;
constexpr std::int32_t MaxLength = 1 << zbfast::MaxLogLength;
// Each c 2^k + 1 with 2^k >= MaxLength and below 2^30, so that 4p < 2^32; in increasing order.
constexpr std::uint32_t Primes[NttPrimes] = {469762049u, 754974721u, 998244353u};
// The bounds the recombination counts on, residues below 4p: r1 + p1 - x0 < 5 p1 needs no
// reduction of r1 before its multiplication; x0 + x1 p0 + x2 (p0 p1 mod 10^9) stays below 2 10^18
// (see BaseReciprocal); the digits of a limb, two below 10^9 + 2^12 and the top one at most
// (p0 p1 div 10^9) p2 div 10^9 + 2, and a carry of 2 stay below 3 10^9.
constexpr std::uint64_t P01 = std::uint64_t{Primes[0]} * Primes[1];
static_assert(5ull * Primes[1] < (1ull << 32) && 4ull * Primes[2] < (1ull << 32));
static_assert(Primes[0] + (Primes[1] - 1ull) * Primes[0] + (Primes[2] - 1ull) * (P01 % B) < 2000000000000000000ull);
static_assert(2 * (B + 4096) + (P01 / B * Primes[2] / B + 2) + 2 < 3 * B);
// Past a transform's end the vector loops may read (never write) up to a vector more.
constexpr std::int32_t Slack = 64;
// The shortest lengths of 5, 6 and 7 x 2^(k-3): below them the twisted parts' extra passes cost
// more than the points they save (measured).
constexpr std::int32_t MinParts[3] = {160, 384, 1792};
constexpr std::size_t LaneWords = 2 * zbfast::LaneStages * 2 * zbfast::MaxLanes;

std::uint32_t powMod(std::uint64_t base, std::uint64_t e, std::uint32_t p) {
    std::uint64_t r = 1;
    base %= p;
    while (e != 0) {
        if (e & 1) r = r * base % p;
        base = base * base % p;
        e >>= 1;
    }
    return static_cast<std::uint32_t>(r);
}
std::uint32_t invMod(std::uint64_t a, std::uint32_t p) { return powMod(a, p - 2, p); }
std::uint32_t shoup(std::uint32_t w, std::uint32_t p) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(w) << 32) / p);
}

// The smallest generator of the multiplicative group mod p.
std::uint32_t generator(std::uint32_t p) {
    std::uint32_t factors[32];
    int count = 0;
    std::uint32_t rest = p - 1;
    for (std::uint32_t f = 2; f * f <= rest; ++f) {
        if (rest % f != 0) continue;
        factors[count++] = f;
        while (rest % f == 0) rest /= f;
    }
    if (rest > 1) factors[count++] = rest;
    for (std::uint32_t g = 2;; ++g) {
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) ok = powMod(g, (p - 1) / factors[i], p) != 1;
        if (ok) return g;
    }
}

// powers[j] = w^j for j < count, each with its Shoup quotient.
void fillPowers(std::uint32_t w, std::int32_t count, std::uint32_t p, std::uint32_t* powers, std::uint32_t* quotients) {
    std::uint64_t a = 1;
    for (std::int32_t j = 0; j < count; ++j) {
        powers[j] = static_cast<std::uint32_t>(a);
        quotients[j] = shoup(powers[j], p);
        a = a * w % p;
    }
}

// Hands out 64-byte aligned pieces of one zeroed block.
struct Carver {
    unsigned char* next;
    std::uint32_t* take(std::size_t count) {
        auto* p = reinterpret_cast<std::uint32_t*>(next);
        next += (count * sizeof(std::uint32_t) + 63) / 64 * 64;
        return p;
    }
};

// The twiddle table's length and the long stages for transforms of up to 2^maxLog points.
std::int32_t tableLengthFor(std::int32_t maxLog) { return 1 << (maxLog < zbfast::TableLog ? maxLog : zbfast::TableLog); }
std::int32_t longStagesFor(std::int32_t maxLog) { return maxLog > zbfast::TableLog ? maxLog - zbfast::TableLog : 0; }

// Every root descends from one of order MaxLength, so the tables and the long stages agree.
void fillPrime(NttPrime& P, std::uint32_t p, std::int32_t maxLog, Carver& carve) {
    const std::int32_t tableLength = tableLengthFor(maxLog);
    const std::int32_t longStages = longStagesFor(maxLog);
    const std::uint32_t root = powMod(generator(p), (p - 1) / MaxLength, p);
    const std::uint32_t iroot = invMod(root, p);
    P.p = p;
    std::uint32_t inverse = 1;  // 1/p mod 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) inverse *= 2 - p * inverse;
    P.montgomery = 0u - inverse;
    P.radixModP = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % p);
    std::uint32_t* const lanes = carve.take(LaneWords);
    P.lanes = lanes;
    for (const bool inv : {false, true}) {
        std::uint32_t* tw = carve.take(static_cast<std::size_t>(tableLength));
        std::uint32_t* twq = carve.take(static_cast<std::size_t>(tableLength));
        tw[0] = 1;
        twq[0] = shoup(1, p);
        for (std::int32_t h = 1; h < tableLength; h *= 2) {
            fillPowers(powMod(inv ? iroot : root, MaxLength / (2 * h), p), h, p, tw + h, twq + h);
        }
        std::uint32_t* low = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        std::uint32_t* lowq = carve.take(static_cast<std::size_t>(longStages) * LowLength);
        for (std::int32_t s = 0; s < longStages; ++s) {
            const std::int32_t h = TableLength << s;
            fillPowers(powMod(inv ? iroot : root, MaxLength / (2 * h), p), LowLength, p, low + s * LowLength,
                       lowq + s * LowLength);
        }
        for (std::int32_t k = 0; k < zbfast::LaneStages; ++k) {
            const std::int32_t h = std::int32_t{1} << k;
            for (std::int32_t i = 0; i < zbfast::MaxLanes; ++i) {
                lanes[((inv ? zbfast::LaneStages : 0) + k) * 2 * zbfast::MaxLanes + i] = tw[h + i % h];
                lanes[(((inv ? zbfast::LaneStages : 0) + k) * 2 + 1) * zbfast::MaxLanes + i] = twq[h + i % h];
            }
        }
        (inv ? P.itw : P.tw) = tw;
        (inv ? P.itwq : P.twq) = twq;
        (inv ? P.ilow : P.low) = low;
        (inv ? P.ilowq : P.lowq) = lowq;
    }
    const std::uint64_t half = (p + 1) / 2, quarter = half * half % p;
    const std::uint64_t i = P.tw[3], z = P.itw[5], z2 = P.itw[3], z3 = P.itw[7];
    const std::uint64_t values[] = {half,         i * half % p,     z * half % p,         z2 * half % p,
                                    z3 * half % p, quarter,          i * quarter % p,      i * z % p * quarter % p,
                                    i * z3 % p * quarter % p};
    for (int k = 0; k < 9; ++k) {
        P.unfold[k] = static_cast<std::uint32_t>(values[k]);
        P.unfoldq[k] = shoup(P.unfold[k], p);
    }
    // 1 / 2^k is p - (p - 1) / 2^k, as 2^k divides p - 1.
    for (std::int32_t k = 0; k <= zbfast::MaxLogLength; ++k) {
        const std::uint64_t inverse = p - (p - 1) / (std::uint32_t{1} << k);
        P.scale[k] = static_cast<std::uint32_t>(P.radixModP * inverse % p);
        P.scaleq[k] = shoup(P.scale[k], p);
    }
}

// Adds a[0..na) x b[0..nb) into dst[0..na + nb - 1) column by column, na <= 16, and sets
// dst[na + nb - 1] to what carries out: the sixteen products of a column and what stands there
// stay below 2^64. dst's top limb must be zero and the sum must fit na + nb limbs.
void addColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb) {
    std::uint64_t carry = 0;
    for (std::int32_t k = 0; k < na + nb - 1; ++k) {
        std::uint64_t sum = dst[k] + carry;
        const std::int32_t first = k - nb + 1 > 0 ? k - nb + 1 : 0;
        const std::int32_t last = k < na - 1 ? k : na - 1;
        for (std::int32_t i = first; i <= last; ++i) sum += static_cast<std::uint64_t>(a[i]) * b[k - i];
        carry = sum / B;
        dst[k] = static_cast<Limb>(sum - carry * B);
    }
    assert(carry < B);
    dst[na + nb - 1] = static_cast<Limb>(carry);
}

}  // namespace

std::int32_t zbfast::nttLength(std::int32_t productLimbs) {
    std::int32_t log = 6;
    while ((std::int32_t{1} << log) < productLimbs) ++log;
    for (std::int32_t quarters = 5; quarters <= 7; ++quarters) {
        const std::int32_t length = quarters << (log - 3);
        if (length >= MinParts[quarters - 5] && length >= productLimbs) return length;
    }
    return std::int32_t{1} << log;
}

std::int32_t zbfast::nttTableLog(std::int32_t length) {
    std::int32_t log = 0;
    while ((std::int32_t{1} << log) < length) ++log;
    return log;
}

namespace {

// The points of the longest transform a product of up to maxProductLimbs limbs runs: lengths
// grow with the product, so its buffers serve every shorter product too.
std::size_t transformPoints(std::int32_t maxProductLimbs) {
    return static_cast<std::size_t>(zbfast::nttLength(maxProductLimbs));
}

// Words from one residue of a product of productLimbs limbs to the next: its coefficients,
// rounded up to whole 64-byte lines.
std::size_t residueStride(std::int32_t productLimbs) { return (static_cast<std::size_t>(productLimbs) + 15) / 16 * 16; }

// The residues' buffer: the last prime's transform runs past the first two residues' coefficients.
std::size_t residueWords(std::int32_t maxProductLimbs) {
    return (NttPrimes - 1) * residueStride(maxProductLimbs) + transformPoints(maxProductLimbs) + Slack;
}

// The 64-bit primes' kernel has tables and buffers of its own.
bool usesWidePrimes(Kernel kernel) { return (kernel == Kernel::Best ? bestKernel() : kernel) == Kernel::Prime64; }

}  // namespace

// A product of L limbs needs the residues' buffer (two strides of L and nttLength(L) words), a
// spare one of nttLength(L) words, each with the slack, and the tables for 2^nttTableLog of that.
std::size_t multiplyWorkspaceBytes(std::int32_t maxProductLimbs, Kernel kernel) {
    if (usesWidePrimes(kernel)) return zbfast::wideWorkspaceBytes(maxProductLimbs);
    if (maxProductLimbs > MaxLength) return 0;
    const std::int32_t maxLog = zbfast::nttTableLog(zbfast::nttLength(maxProductLimbs));
    const std::size_t tableWords = 2 * (2 * static_cast<std::size_t>(tableLengthFor(maxLog)) +
                                        2 * static_cast<std::size_t>(longStagesFor(maxLog)) * LowLength) +
                                   LaneWords;
    const std::size_t spareWords = transformPoints(maxProductLimbs) + Slack;
    return (NttPrimes * tableWords + residueWords(maxProductLimbs) + spareWords) * sizeof(std::uint32_t) +
           (NttPrimes * 9 + 2 + 1) * 64;
}

void prepareMultiply(Multiplier& multiplier, void* block, std::int32_t maxProductLimbs, Kernel kernel) {
    multiplier = Multiplier{};
    multiplier.longest = maxProductLimbs;
    multiplier.widePrimes = usesWidePrimes(kernel);
    if (multiplier.widePrimes) return zbfast::prepareWide(multiplier.wide, block, maxProductLimbs);
    const std::int32_t maxLength = zbfast::nttLength(maxProductLimbs);
    const std::int32_t maxLog = zbfast::nttTableLog(maxLength);
    NttContext& ctx = multiplier.ctx;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 63) / 64 * 64;
    Carver carve{reinterpret_cast<unsigned char*>(aligned)};
    for (int i = 0; i < NttPrimes; ++i) fillPrime(ctx.prime[i], Primes[i], maxLog, carve);
    multiplier.residues = carve.take(residueWords(maxProductLimbs));
    ctx.spare = carve.take(transformPoints(maxProductLimbs) + Slack);
    assert(carve.next <= static_cast<unsigned char*>(block) + multiplyWorkspaceBytes(maxProductLimbs, kernel));
    ctx.maxLogLength = maxLog;
    ctx.maxLength = maxLength;
    const std::uint32_t p0 = Primes[0], p1 = Primes[1], p2 = Primes[2];
    ctx.inv01 = invMod(p0, p1);
    ctx.inv01q = shoup(ctx.inv01, p1);
    ctx.p0mod2 = p0 % p2;
    ctx.p0mod2q = shoup(ctx.p0mod2, p2);
    const std::uint64_t p01 = static_cast<std::uint64_t>(p0) * p1;
    ctx.inv012 = invMod(p01 % p2, p2);
    ctx.inv012q = shoup(ctx.inv012, p2);
    ctx.p01Low = p01 % B;
    ctx.p01High = p01 / B;
    const auto scaled = [](std::uint64_t x) { return static_cast<double>(x) * zbfast::BaseReciprocal; };
    ctx.split = {p0, static_cast<std::uint32_t>(ctx.p01Low), static_cast<std::uint32_t>(ctx.p01High),
                 scaled(p0), scaled(ctx.p01Low), scaled(ctx.p01High)};
}

// Measured against each kernel's own columns (the scalar columns first): SSE4.1 8 x 8 limbs 0.10
// against 0.13 us, 14 x 14 0.17-0.23 against 0.24-0.28, 20 x 20 0.35-0.48 against 0.34-0.39, 24 x 24
// 0.47-0.63 against 0.42-0.46 (SSE2 alike); AVX-512 14 x 14 0.25 against 0.15, AVX2 0.22 against 0.22,
// 20 x 20 0.46 against 0.30.
std::int32_t scalarColumnLimit(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx512:
    case Kernel::Avx2: return 0;
    case Kernel::Sse41:
    case Kernel::Sse2:
    case Kernel::Neon: return FourLaneColumnLimit;
    default: return ColumnLimit;
    }
}

void multiplyByColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb) {
    if (na > nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    std::memset(dst, 0, sizeof(Limb) * static_cast<std::size_t>(na + nb));
    for (std::int32_t c = 0; c < na; c += 16) addColumns(dst + c, a + c, na - c < 16 ? na - c : 16, b, nb);
}

void multiplyNumbers(Multiplier& multiplier, Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                     Kernel kernel) {
    NttContext& ctx = multiplier.ctx;
    zbfast::WideContext& wide = multiplier.wide;
    const bool widePrimes = multiplier.widePrimes;
    assert((widePrimes ? wide.spare != nullptr : ctx.spare != nullptr) && na >= 1 && nb >= 1);
    assert(kernel != Kernel::Best && widePrimes == (kernel == Kernel::Prime64));
    assert(na + nb <= multiplier.longest);
    if ((na < nb ? na : nb) <= scalarColumnLimit(kernel)) {
        // The spare transform buffer is free between products and holds any product prepared for.
        Limb* const product = widePrimes ? reinterpret_cast<Limb*>(wide.spare) : ctx.spare;
        multiplyByColumns(product, a, na, b, nb);
        std::memcpy(dst, product, sizeof(Limb) * static_cast<std::size_t>(na + nb));
        return;
    }
    if (widePrimes) return zbfast::wide::multiply(wide, a, na, b, nb, dst);
    // Each prime's transform runs over the tails of the residues before it, which the product no
    // longer reads: the longest product needs its transform and two of its lengths, not three transforms.
    for (int i = 0; i < NttPrimes; ++i) ctx.residue[i] = multiplier.residues + i * residueStride(na + nb);
    zbfast::nttMultiply(kernel)(ctx, a, na, b, nb, zbfast::nttLength(na + nb), dst);
}
