// The transform kernels built with AVX-512 F/BW/DQ/VL, run only where the CPU has them.
// GCC 12 warns about the deliberately undefined source of its own masked intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "engine/fast/ntt.h"

#include <array>
#include <cstdint>

namespace zbfast::avx512 {
namespace {

// Lane indices into the 32 values of two vectors (a: 0..15, b: 16..31) for the stages with h < 16:
// split gathers the first members of each pair, then the second; merge puts them back.
struct Shuffles {
    alignas(64) std::uint32_t first[4][16], second[4][16], low[4][16], high[4][16];
    // From stage k's pairing to stage k +- 1's: [k][0] to k - 1, [k][1] to k + 1; x then y.
    alignas(64) std::uint32_t next[4][2][2][16];
    // The high halves of the 64-bit lanes of a (even 32-bit lanes) and b (odd ones).
    alignas(64) std::uint32_t highHalves[16];
    constexpr Shuffles() : first{}, second{}, low{}, high{}, next{}, highHalves{} {
        for (int i = 0; i < 16; ++i) highHalves[i] = static_cast<std::uint32_t>(i % 2 == 0 ? i + 1 : 16 + i);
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
        for (int k = 0; k < 4; ++k) {
            for (int dir = 0; dir < 2; ++dir) {
                const int to = dir == 0 ? k - 1 : k + 1;
                if (to < 0 || to > 3) continue;
                for (int i = 0; i < 16; ++i) {
                    // Lane i of the next x (y) holds value e of the pair of vectors, which merge put
                    // at this index of the current x, y.
                    const std::uint32_t ex = first[to][i], ey = second[to][i];
                    next[k][dir][0][i] = ex < 16 ? low[k][ex] : high[k][ex - 16];
                    next[k][dir][1][i] = ey < 16 ? low[k][ey] : high[k][ey - 16];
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
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p).
    static V mulShoup(V a, V w, V wq, V p) {
        const V even = _mm512_mul_epu32(a, wq);
        const V odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(wq, 32));
        const V q = _mm512_permutex2var_epi32(even, _mm512_load_si512(Lanes16.highHalves), odd);
        return _mm512_sub_epi32(_mm512_mullo_epi32(a, w), _mm512_mullo_epi32(q, p));
    }
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        const int k = stage(h);
        x = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.first[k]), b);
        y = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.second[k]), b);
    }
    static void rearrange(std::int32_t from, std::int32_t to, V& x, V& y) {
        const int k = stage(from);
        const int dir = to < from ? 0 : 1;
        const V nx = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.next[k][dir][0]), y);
        y = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.next[k][dir][1]), y);
        x = nx;
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        const int k = stage(h);
        a = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.low[k]), y);
        b = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.high[k]), y);
    }
};

// [0, 2m) -> [0, m)
inline __m512i reduceOnce(__m512i x, __m512i m) { return _mm512_min_epu32(x, _mm512_sub_epi32(x, m)); }

// a w mod p in [0, 2p) for one constant w with wq = floor(w 2^32 / p).
inline __m512i mulShoupConst(__m512i a, __m512i w, __m512i wq, __m512i p) { return Vec::mulShoup(a, w, wq, p); }

// v = floor(v / 10^9) 10^9 + r for 64-bit lanes below 2^61: the double quotient is off by at most
// one (relative error under 2^-51), which the remainder's sign and size put right.
inline void divideByBase(__m512i v, __m512i& quotient, __m512i& remainder) {
    const __m512i b = _mm512_set1_epi64(LimbBase);
    __m512i q = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(v), _mm512_set1_pd(1e-9)));
    __m512i r = _mm512_sub_epi64(v, _mm512_mul_epu32(q, b));
    const __mmask8 negative = _mm512_cmplt_epi64_mask(r, _mm512_setzero_si512());
    r = _mm512_mask_add_epi64(r, negative, r, b);
    q = _mm512_mask_sub_epi64(q, negative, q, _mm512_set1_epi64(1));
    const __mmask8 over = _mm512_cmpge_epi64_mask(r, b);
    r = _mm512_mask_sub_epi64(r, over, r, b);
    q = _mm512_mask_add_epi64(q, over, q, _mm512_set1_epi64(1));
    quotient = q;
    remainder = r;
}

}  // namespace

// The three residues of each coefficient to its base-10^9 digits (Garner), in place: work[d][k] is
// digit d of coefficient k. Lanes past the coefficients are zero residues and give zero digits.
void digitsVector(const NttContext& ctx, std::int32_t coefficients) {
    const __m512i p0 = _mm512_set1_epi32(static_cast<int>(ctx.prime[0].p));
    const __m512i p1 = _mm512_set1_epi32(static_cast<int>(ctx.prime[1].p));
    const __m512i p2 = _mm512_set1_epi32(static_cast<int>(ctx.prime[2].p));
    const __m512i twoP0 = _mm512_add_epi32(p0, p0), twoP1 = _mm512_add_epi32(p1, p1), twoP2 = _mm512_add_epi32(p2, p2);
    const __m512i threeP2 = _mm512_set1_epi32(static_cast<int>(3 * ctx.prime[2].p));
    const __m512i inv01 = _mm512_set1_epi32(static_cast<int>(ctx.inv01)), inv01q = _mm512_set1_epi32(static_cast<int>(ctx.inv01q));
    const __m512i p0m = _mm512_set1_epi32(static_cast<int>(ctx.p0mod2)), p0mq = _mm512_set1_epi32(static_cast<int>(ctx.p0mod2q));
    const __m512i inv012 = _mm512_set1_epi32(static_cast<int>(ctx.inv012)),
                  inv012q = _mm512_set1_epi32(static_cast<int>(ctx.inv012q));
    const __m512i pLow = _mm512_set1_epi64(static_cast<long long>(ctx.p01Low));
    const __m512i pHigh = _mm512_set1_epi64(static_cast<long long>(ctx.p01High));
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFFll);
    std::uint32_t* const r0 = ctx.work[0];
    std::uint32_t* const r1 = ctx.work[1];
    std::uint32_t* const r2 = ctx.work[2];
    for (std::int32_t k = 0; k < coefficients; k += 16) {
        // The inverses leave values in [0, 4p).
        const __m512i x0 = reduceOnce(reduceOnce(Vec::load(r0 + k), twoP0), p0);
        const __m512i y1 = reduceOnce(reduceOnce(Vec::load(r1 + k), twoP1), p1);
        const __m512i y2 = reduceOnce(reduceOnce(Vec::load(r2 + k), twoP2), p2);
        const __m512i x1 = reduceOnce(mulShoupConst(_mm512_sub_epi32(_mm512_add_epi32(y1, p1), x0), inv01, inv01q, p1), p1);
        const __m512i sum = _mm512_add_epi32(mulShoupConst(x1, p0m, p0mq, p2), x0);  // < 2 p2 + p0 < 3 p2
        const __m512i x2 =
            reduceOnce(mulShoupConst(_mm512_sub_epi32(_mm512_add_epi32(y2, threeP2), sum), inv012, inv012q, p2), p2);
        // value = lo + hi 10^9 with lo = x0 + x1 p0 + x2 (p0 p1 mod 10^9), hi = x2 (p0 p1 div 10^9),
        // in the even and the odd 32-bit lanes separately.
        __m512i digit[2][3];
        for (int half = 0; half < 2; ++half) {
            const __m512i a0 = half == 0 ? _mm512_and_si512(x0, low32) : _mm512_srli_epi64(x0, 32);
            const __m512i a1 = half == 0 ? x1 : _mm512_srli_epi64(x1, 32);
            const __m512i a2 = half == 0 ? x2 : _mm512_srli_epi64(x2, 32);
            const __m512i lo = _mm512_add_epi64(_mm512_add_epi64(a0, _mm512_mul_epu32(a1, p0)), _mm512_mul_epu32(a2, pLow));
            __m512i q, r;
            divideByBase(lo, q, r);
            digit[half][0] = r;
            divideByBase(_mm512_add_epi64(_mm512_mul_epu32(a2, pHigh), q), digit[half][2], digit[half][1]);
        }
        for (int d = 0; d < 3; ++d) {
            Vec::store(ctx.work[d] + k, _mm512_mask_blend_epi32(0xAAAA, digit[0][d], _mm512_slli_epi64(digit[1][d], 32)));
        }
    }
}

// out[t] = digit 0 of t + digit 1 of t - 1 + digit 2 of t - 2 + tail[t], carried in base 10^9.
// Each sum is below 4 10^9, so its carry is 0..3 and the next limb rarely overflows again: then
// that vector's limbs are carried one by one.
void recombineVector(const NttContext& ctx, std::int32_t coefficients, const Limb* tail, Limb* out) {
    digitsVector(ctx, coefficients);
    const std::int32_t positions = coefficients + 1;
    const std::int32_t filled = (coefficients + 15) / 16 * 16;  // digits written by digitsVector
    const std::int32_t tailLimbs = tail != nullptr ? ctx.factorLimbs : 0;
    const __m512i b = _mm512_set1_epi32(static_cast<int>(LimbBase));
    const __m512i b2 = _mm512_set1_epi32(static_cast<int>(2 * LimbBase));
    const __m512i b3 = _mm512_set1_epi32(static_cast<int>(3 * LimbBase));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i prev1 = zero, prev2 = zero, prevCarry = zero;
    std::uint32_t ripple = 0;
    for (std::int32_t t = 0; t < positions + 1; t += 16) {
        const bool inside = t < filled;
        const __m512i d0 = inside ? Vec::load(ctx.work[0] + t) : zero;
        const __m512i d1 = inside ? Vec::load(ctx.work[1] + t) : zero;
        const __m512i d2 = inside ? Vec::load(ctx.work[2] + t) : zero;
        const __mmask16 tailMask = t >= tailLimbs ? 0 : tailLimbs - t >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (tailLimbs - t)) - 1);
        const __m512i tv = _mm512_maskz_loadu_epi32(tailMask, tail != nullptr ? tail + t : out);
        const __m512i s = _mm512_add_epi32(_mm512_add_epi32(d0, _mm512_alignr_epi32(d1, prev1, 15)),
                                           _mm512_add_epi32(_mm512_alignr_epi32(d2, prev2, 14), tv));
        const __mmask16 m1 = _mm512_cmpge_epu32_mask(s, b), m2 = _mm512_cmpge_epu32_mask(s, b2),
                        m3 = _mm512_cmpge_epu32_mask(s, b3);
        __m512i r = _mm512_mask_sub_epi32(s, m1, s, b);
        r = _mm512_mask_sub_epi32(r, m2, r, b);
        r = _mm512_mask_sub_epi32(r, m3, r, b);
        __m512i q = _mm512_mask_add_epi32(zero, m1, zero, one);
        q = _mm512_mask_add_epi32(q, m2, q, one);
        q = _mm512_mask_add_epi32(q, m3, q, one);
        __m512i limbs = _mm512_add_epi32(r, _mm512_alignr_epi32(q, prevCarry, 15));
        limbs = _mm512_mask_add_epi32(limbs, 1, limbs, _mm512_set1_epi32(static_cast<int>(ripple)));
        ripple = 0;
        if (_mm512_cmpge_epu32_mask(limbs, b) != 0) {
            alignas(64) std::uint32_t lane[16];
            _mm512_store_si512(lane, limbs);
            for (std::uint32_t& v : lane) {
                v += ripple;
                ripple = v >= LimbBase;
                if (ripple != 0) v -= LimbBase;
            }
            limbs = _mm512_load_si512(lane);
        }
        Vec::store(out + t, limbs);
        prev1 = d1;
        prev2 = d2;
        prevCarry = q;
    }
}

}  // namespace zbfast::avx512

#define ZB_NTT_NS avx512
#define ZB_NTT_RECOMBINE
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_impl.inc"
