// Fused stretches: stretch product pass by pass, block products by transform, carries in base 10^9.
#include "engine/fast/stretch.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/fast/ntt.h"
#include "platform/platform.h"

namespace zbfast {

namespace {

constexpr std::uint64_t B = LimbBase;
constexpr std::int32_t MaxLength = 1 << MaxLogLength;
// prime[0] < prime[1] < prime[2], each c 2^k + 1 with 2^k >= MaxLength and below 2^30.
constexpr std::uint32_t Primes[NttPrimes] = {469762049u, 754974721u, 998244353u};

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

struct Scratch {
    void* block = nullptr;
    NttContext ctx;
    LimbArray factor;            // the stretch product
    std::int32_t passesPerChunk = 0;  // passes folded into one product at most
    Limb* tail = nullptr;        // the previous block's product above the limbs it finished
    Limb* out = nullptr;         // one block's product in limbs
};
Scratch scratch;

// Hands out 64-byte aligned pieces of one zeroed block.
struct Carver {
    unsigned char* next;
    template <typename T>
    T* take(std::size_t count) {
        T* p = reinterpret_cast<T*>(next);
        next += (count * sizeof(T) + 63) / 64 * 64;
        return p;
    }
};

void fillTwiddles(std::uint32_t p, std::uint32_t* tw, std::uint32_t* twq, std::uint32_t* itw, std::uint32_t* itwq) {
    const std::uint32_t root = powMod(generator(p), (p - 1) / MaxLength, p);  // order MaxLength
    const std::uint32_t iroot = invMod(root, p);
    tw[0] = itw[0] = 1;
    twq[0] = itwq[0] = shoup(1, p);
    for (std::int32_t h = 1; h < MaxLength; h *= 2) {
        const std::uint32_t w = powMod(root, MaxLength / (2 * h), p);  // order 2h
        const std::uint32_t iw = powMod(iroot, MaxLength / (2 * h), p);
        std::uint64_t a = 1, ia = 1;
        for (std::int32_t j = 0; j < h; ++j) {
            tw[h + j] = static_cast<std::uint32_t>(a);
            itw[h + j] = static_cast<std::uint32_t>(ia);
            twq[h + j] = shoup(tw[h + j], p);
            itwq[h + j] = shoup(itw[h + j], p);
            a = a * w % p;
            ia = ia * iw % p;
        }
    }
}

// number x factor, in blocks of the number that each fit one transform with the factor.
void multiplyByFactor(LimbArray& number, const LimbArray& factor, const NttKernels& kernels) {
    Limb* const x = number.limb;
    const std::int32_t low = number.lowIndex;
    const std::int32_t top = number.topIndex;
    const std::int32_t length = top - low + 1;
    const std::int32_t factorLimbs = factor.topIndex + 1;
    assert(top + factorLimbs <= number.lastIndex);

    // About four times the factor per transform; less when the whole number fits a smaller one.
    std::int32_t logT = 6;
    while ((1 << logT) < 4 * factorLimbs && logT < MaxLogLength) ++logT;
    while (logT > 6 && (1 << (logT - 1)) >= length + factorLimbs - 1) --logT;
    const std::int32_t T = 1 << logT;
    assert(factorLimbs < T);
    NttContext& ctx = scratch.ctx;
    ctx.logLength = logT;
    std::uint32_t tInverse[NttPrimes];
    for (int i = 0; i < NttPrimes; ++i) tInverse[i] = invMod(static_cast<std::uint32_t>(T), Primes[i]);
    kernels.prepareFactor(ctx, factor.limb, factorLimbs, tInverse);

    // Each block's product is its final limbs below count and, above them, a tail that the next
    // block's product takes in.
    const std::int32_t blockLimbs = T - factorLimbs + 1;
    Limb* const out = scratch.out;
    Limb* tail = nullptr;
    std::int32_t start = low;
    while (start <= top) {
        const std::int32_t count = top + 1 - start < blockLimbs ? top + 1 - start : blockLimbs;
        kernels.multiplyBlock(ctx, x + start, count, tail, out);
        std::memcpy(x + start, out, sizeof(Limb) * static_cast<std::size_t>(count));
        std::memcpy(scratch.tail, out + count, sizeof(Limb) * static_cast<std::size_t>(factorLimbs));
        tail = scratch.tail;
        start += count;
    }
    std::memcpy(x + start, tail, sizeof(Limb) * static_cast<std::size_t>(factorLimbs));
    std::int32_t newTop = start + factorLimbs - 1;
    while (x[newTop] == 0) --newTop;
    number.topIndex = newTop;
    std::int32_t newLow = low;
    while (x[newLow] == 0) ++newLow;
    number.lowIndex = newLow;
}

}  // namespace

bool prepareStretches(std::int32_t factorsPerPass) {
    releaseStretches();
    const std::int32_t passesPerChunk = 1000 / factorsPerPass + 2;
    const std::int32_t factorCapacity = 2 * passesPerChunk + 4;  // each pass adds at most two limbs
    // The work and product buffers run a vector or two past the transform length.
    const std::size_t perPrime = 7 * (static_cast<std::size_t>(MaxLength) + 64) * sizeof(std::uint32_t) + 7 * 64;
    const std::size_t bytes = NttPrimes * perPrime + (MaxLength + 64) * sizeof(Limb) + 64 +
                              2 * (static_cast<std::size_t>(factorCapacity) * sizeof(Limb) + 64) + 64;
    void* block = platform::allocateZeroed(bytes);
    if (block == nullptr) return false;
    scratch.block = block;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + 63) / 64 * 64;
    Carver carve{reinterpret_cast<unsigned char*>(aligned)};
    NttContext& ctx = scratch.ctx;
    for (int i = 0; i < NttPrimes; ++i) {
        std::uint32_t* tw = carve.take<std::uint32_t>(MaxLength);
        std::uint32_t* twq = carve.take<std::uint32_t>(MaxLength);
        std::uint32_t* itw = carve.take<std::uint32_t>(MaxLength);
        std::uint32_t* itwq = carve.take<std::uint32_t>(MaxLength);
        fillTwiddles(Primes[i], tw, twq, itw, itwq);
        ctx.prime[i] = NttPrime{Primes[i], tw, twq, itw, itwq};
        ctx.work[i] = carve.take<std::uint32_t>(MaxLength + 64);
        ctx.factor[i] = carve.take<std::uint32_t>(MaxLength);
        ctx.factorq[i] = carve.take<std::uint32_t>(MaxLength);
    }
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
    scratch.out = carve.take<Limb>(MaxLength + 64);
    scratch.tail = carve.take<Limb>(factorCapacity);
    scratch.factor.limb = carve.take<Limb>(factorCapacity);
    scratch.factor.lastIndex = factorCapacity - 1;
    scratch.passesPerChunk = passesPerChunk;
    assert(carve.next <= static_cast<unsigned char*>(block) + bytes);
    return true;
}

void releaseStretches() {
    platform::release(scratch.block);
    scratch = Scratch{};
}

bool stretchesReady() { return scratch.block != nullptr; }

std::int32_t stretchProductLimbs(std::int32_t first, std::int32_t last, std::int32_t factorsPerPass) {
    const std::int32_t passes = (last - first) / factorsPerPass + 1;
    const double digits = std::log10(static_cast<double>(passMultiplier(last, factorsPerPass)));
    return static_cast<std::int32_t>(passes * digits / 9.0) + 2;
}

void multiplyStretch(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass,
                     Engine kernel) {
    assert(stretchesReady());
    const NttKernels kernels = nttKernels(kernel);
    LimbArray& factor = scratch.factor;
    std::int32_t s = first;
    while (s <= last) {
        // The product of at most passesPerChunk multipliers, so it fits its scratch.
        factor.limb[0] = 1;
        for (std::int32_t i = 1; i <= factor.lastIndex; ++i) factor.limb[i] = 0;
        factor.topIndex = 0;
        factor.lowIndex = 0;
        for (std::int32_t i = 0; i < scratch.passesPerChunk && s <= last; ++i, s += factorsPerPass) {
            multiplyByPassMultiplier(factor, passMultiplier(s, factorsPerPass));
        }
        multiplyByFactor(number, factor, kernels);
    }
}

}  // namespace zbfast
