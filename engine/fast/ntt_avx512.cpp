// The transforms built with AVX-512 F/BW/DQ/VL, run only where the CPU has them.
// GCC 12 warns about the deliberately undefined source of its own masked intrinsics, at their
// lines in its header wherever they are inlined: the header alone is exempt.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"

#include <array>
#include <cstdint>

namespace zbfast::avx512 {
namespace {

// Lane indices into the 32 values of two vectors (a: 0..15, b: 16..31) for the stages with h < 16:
// split gathers the first members of each pair, then the second; merge puts them back.
struct Shuffles {
    alignas(64) std::uint32_t first[4][16], second[4][16], low[4][16], high[4][16];
    // From the split of stage k to that of stage k - 1 (down) or k + 1 (up), in one shuffle each.
    alignas(64) std::uint32_t downFirst[4][16], downSecond[4][16], upFirst[4][16], upSecond[4][16];
    constexpr Shuffles()
        : first{}, second{}, low{}, high{}, downFirst{}, downSecond{}, upFirst{}, upSecond{} {
        for (int k = 0; k < 4; ++k) {
            const int h = 1 << k;
            for (int i = 0; i < 16; ++i) {
                const int e = (i / h) * 2 * h + i % h;
                first[k][i] = static_cast<std::uint32_t>(e);
                second[k][i] = static_cast<std::uint32_t>(e + h);
            }
            for (int e = 0; e < 32; ++e) {
                // e is a first member at position pos in the first vector, or a second one in the second.
                const int inPair = e % (2 * h);
                const int pos = (e / (2 * h)) * h + inPair % h;
                const std::uint32_t index = static_cast<std::uint32_t>(inPair < h ? pos : 16 + pos);
                (e < 16 ? low[k][e] : high[k][e - 16]) = index;
            }
        }
        // Where a value of the pair is after the split of stage k: merge's own index.
        const auto at = [this](int k, std::uint32_t e) { return e < 16 ? low[k][e] : high[k][e - 16]; };
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 16; ++i) {
                if (k > 0) {
                    downFirst[k][i] = at(k, first[k - 1][i]);
                    downSecond[k][i] = at(k, second[k - 1][i]);
                }
                if (k < 3) {
                    upFirst[k][i] = at(k, first[k + 1][i]);
                    upSecond[k][i] = at(k, second[k + 1][i]);
                }
            }
        }
    }
};
constexpr Shuffles Lanes16{};

int stage(std::int32_t h) { return h == 1 ? 0 : h == 2 ? 1 : h == 4 ? 2 : 3; }

struct Vec {
    using V = __m512i;
    static constexpr int Lanes = 16;
    static constexpr int LogLanes = 4;
    static V load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::uint32_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V min(V a, V b) { return _mm512_min_epu32(a, b); }
    // Each odd 32-bit lane copied into the even one below it, where _mm512_mul_epu32 reads. These
    // in-lane shuffles measured faster than 64-bit shifts and two-source permutes.
    static V oddDown(V x) { return _mm512_shuffle_epi32(x, _MM_PERM_DDBB); }
    // Even lanes from the high halves of even's 64-bit lanes, odd lanes from odd's.
    static V highHalves(V even, V odd) { return _mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_CDAB); }
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p).
    static V mulShoup(V a, V w, V wq, V p) {
        const V q = highHalves(_mm512_mul_epu32(a, wq), _mm512_mul_epu32(oddDown(a), oddDown(wq)));
        return _mm512_sub_epi32(_mm512_mullo_epi32(a, w), _mm512_mullo_epi32(q, p));
    }
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        const int k = stage(h);
        x = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.first[k]), b);
        y = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.second[k]), b);
    }
    // Split for half-length from, made split for half-length to (from / 2 or 2 from).
    static void resplit(std::int32_t from, std::int32_t to, V& x, V& y) {
        const int k = stage(from);
        const std::uint32_t* const first = to < from ? Lanes16.downFirst[k] : Lanes16.upFirst[k];
        const std::uint32_t* const second = to < from ? Lanes16.downSecond[k] : Lanes16.upSecond[k];
        const V a = _mm512_permutex2var_epi32(x, _mm512_load_si512(first), y);
        y = _mm512_permutex2var_epi32(x, _mm512_load_si512(second), y);
        x = a;
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        const int k = stage(h);
        a = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.low[k]), y);
        b = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.high[k]), y);
    }
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const V even = _mm512_mul_epu32(a, b);
        const V odd = _mm512_mul_epu32(oddDown(a), oddDown(b));
        const V k = _mm512_mullo_epi32(interleave(even, odd), m);
        const V evenSum = _mm512_add_epi64(even, _mm512_mul_epu32(k, p));
        const V oddSum = _mm512_add_epi64(odd, _mm512_mul_epu32(oddDown(k), p));
        return highHalves(evenSum, oddSum);
    }
    // 64-bit lanes: the products of the even 32-bit lanes, the even or odd 32-bit lanes alone.
    static V set64(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
    static V mulEven(V a, V b) { return _mm512_mul_epu32(a, b); }
    static V evenLanes(V x) { return _mm512_and_si512(x, _mm512_set1_epi64(0xFFFFFFFFll)); }
    static V oddLanes(V x) { return _mm512_srli_epi64(x, 32); }
    static V add64(V a, V b) { return _mm512_add_epi64(a, b); }
    // 32-bit lanes: even ones from the low halves of even's 64-bit lanes, odd ones from odd's.
    static V interleave(V even, V odd) { return _mm512_mask_shuffle_epi32(even, 0xAAAA, odd, _MM_PERM_CCAA); }
    // v = q 10^9 + r for 64-bit lanes below 2 10^18, q the quotient or one less (see
    // BaseReciprocal), so that r < 10^9 + 2^12.
    static void divideByBase(V v, V& quotient, V& remainder) {
        quotient = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(v), _mm512_set1_pd(BaseReciprocal)));
        remainder = _mm512_sub_epi64(v, _mm512_mul_epu32(quotient, _mm512_set1_epi64(LimbBase)));
    }
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return _mm512_alignr_epi32(cur, prev, 15); }
    static V shiftIn2(V prev, V cur) { return _mm512_alignr_epi32(cur, prev, 14); }
    template <int S>
    static V alignRight(V low, V high) {
        return _mm512_alignr_epi32(high, low, S);
    }
    static V loadFirst(const std::uint32_t* p, std::int32_t n) {
        return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << n) - 1), p);
    }
    static V shiftRight(V x, int bits) { return _mm512_srli_epi32(x, static_cast<unsigned>(bits)); }
    static V addToFirst(V x, std::uint32_t value) {
        return _mm512_mask_add_epi32(x, 1, x, _mm512_set1_epi32(static_cast<int>(value)));
    }
    static bool anyAtLeast(V x, std::uint32_t bound) {
        return _mm512_cmpge_epu32_mask(x, _mm512_set1_epi32(static_cast<int>(bound))) != 0;
    }
};
static_assert(TransformVector<Vec>);

}  // namespace

}  // namespace zbfast::avx512

#define ZB_NTT_NS avx512
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_body.inc"

namespace zbfast::avx512 {

// Each leaf in one vector of 16 limbs, the leaves side by side: limb j of a product by H 10^9 + L
// gets v_j = x_j L + x_(j-1) H < 2 10^18, whose two digits every lane forms at once; adding each
// high digit to the limb above leaves sums below 3 10^9 + 2^12, whose carries of 0 to 2 are added
// once more and rarely overflow again (then that leaf's limbs are carried one by one).
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers) {
    static_assert(LeafRoom >= 16 && MaxLeafTop + 2 < 16, "a leaf and its product fit one vector");
    using V = __m512i;
    const V zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1);
    const V base = _mm512_set1_epi32(static_cast<int>(LimbBase)), base64 = _mm512_set1_epi64(LimbBase);
    const __m512d reciprocal = _mm512_set1_pd(BaseReciprocal);
    V sums[Leaves];
    for (std::int32_t i = 0; i < Leaves; ++i) {
        const V x = _mm512_loadu_si512(leaves.limb[i]);
        const V below = _mm512_alignr_epi32(x, zero, 15);  // lane j: x_(j-1)
        const V low = _mm512_set1_epi64(static_cast<long long>(multipliers[i] % LimbBase));
        const V high = _mm512_set1_epi64(static_cast<long long>(multipliers[i] / LimbBase));
        // The even limbs' v in the 64-bit lanes of one vector, the odd ones' in another.
        const V even = _mm512_add_epi64(_mm512_mul_epu32(x, low), _mm512_mul_epu32(below, high));
        const V odd = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), low),
                                       _mm512_mul_epu32(_mm512_srli_epi64(below, 32), high));
        // Quotients by 10^9 exact or one short (see BaseReciprocal): remainders below 10^9 + 2^12.
        const V evenHigh = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(even), reciprocal));
        const V oddHigh = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(odd), reciprocal));
        const V evenLow = _mm512_sub_epi64(even, _mm512_mul_epu32(evenHigh, base64));
        const V oddLow = _mm512_sub_epi64(odd, _mm512_mul_epu32(oddHigh, base64));
        const V digits = _mm512_mask_shuffle_epi32(evenLow, 0xAAAA, oddLow, _MM_PERM_CCAA);
        const V highs = _mm512_mask_shuffle_epi32(evenHigh, 0xAAAA, oddHigh, _MM_PERM_CCAA);
        sums[i] = _mm512_add_epi32(digits, _mm512_alignr_epi32(highs, zero, 15));
    }
    for (std::int32_t i = 0; i < Leaves; ++i) {
        const V s = sums[i];
        V r = _mm512_min_epu32(s, _mm512_sub_epi32(s, base));
        r = _mm512_min_epu32(r, _mm512_sub_epi32(r, base));
        // s - r is 0, B or 2B, whose bits 29 and up read 0, 1 and 3: the carry is that plus 1, halved.
        const V carry = _mm512_srli_epi32(_mm512_add_epi32(_mm512_srli_epi32(_mm512_sub_epi32(s, r), 29), one), 1);
        V limbs = _mm512_add_epi32(r, _mm512_alignr_epi32(carry, zero, 15));
        if (_mm512_cmpge_epu32_mask(limbs, base) != 0) {
            alignas(64) std::uint32_t lane[16];
            _mm512_store_si512(lane, limbs);
            std::uint32_t ripple = 0;
            for (std::uint32_t& v : lane) {
                v += ripple;
                ripple = v >= LimbBase ? 1 : 0;
                if (ripple != 0) v -= LimbBase;
            }
            limbs = _mm512_load_si512(lane);
        }
        _mm512_storeu_si512(leaves.limb[i], limbs);
        leaves.top[i] = 31 - __builtin_clz(_mm512_test_epi32_mask(limbs, limbs));
    }
}

}  // namespace zbfast::avx512
