// The transform kernels built with AVX2, run only where the CPU has it.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/ntt.h"

namespace zbfast::avx2 {
namespace {

struct Vec {
    using V = __m256i;
    static constexpr int Lanes = 8;
    static constexpr int LogLanes = 3;
    static V load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V min(V a, V b) { return _mm256_min_epu32(a, b); }
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p).
    static V mulShoup(V a, V w, V wq, V p) {
        const V even = _mm256_mul_epu32(a, wq);
        const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(wq, 32));
        const V q = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        return _mm256_sub_epi32(_mm256_mullo_epi32(a, w), _mm256_mullo_epi32(q, p));
    }
    // Stages with h < 8 over two vectors a (values 0..7) and b (8..15): x holds the first member of
    // each pair, y the second, lane i of x having j = i mod h; merge undoes split.
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        if (h == 4) {
            x = _mm256_permute2x128_si256(a, b, 0x20);
            y = _mm256_permute2x128_si256(a, b, 0x31);
        } else if (h == 2) {
            x = _mm256_unpacklo_epi64(a, b);
            y = _mm256_unpackhi_epi64(a, b);
        } else {
            x = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
            y = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
        }
    }
    // merge for one stage's pairing, then split for the next.
    static void rearrange(std::int32_t from, std::int32_t to, V& x, V& y) {
        V a, b;
        merge(from, x, y, a, b);
        split(to, a, b, x, y);
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        if (h == 4) {
            a = _mm256_permute2x128_si256(x, y, 0x20);
            b = _mm256_permute2x128_si256(x, y, 0x31);
        } else if (h == 2) {
            a = _mm256_unpacklo_epi64(x, y);
            b = _mm256_unpackhi_epi64(x, y);
        } else {
            a = _mm256_unpacklo_epi32(x, y);
            b = _mm256_unpackhi_epi32(x, y);
        }
    }
};

// [0, 2m) -> [0, m)
inline __m256i reduceOnce(__m256i x, __m256i m) { return _mm256_min_epu32(x, _mm256_sub_epi32(x, m)); }

// Lane i of the result is lane i - 1 (Shift 1) or i - 2 (Shift 2) of cur, lanes from the top of
// prev coming in at the bottom.
template <int Shift>
inline __m256i shiftIn(__m256i prev, __m256i cur) {
    const __m256i middle = _mm256_permute2x128_si256(prev, cur, 0x21);
    return _mm256_alignr_epi8(cur, middle, 16 - 4 * Shift);
}

// v = floor(v / 10^9) 10^9 + r for 64-bit lanes below 2^61. The double quotient, with a relative
// error under 2^-51, rounds to the true quotient or one above it; a negative remainder undoes that.
inline void divideByBase(__m256i v, __m256i& quotient, __m256i& remainder) {
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFFll);
    const __m256i exponent52 = _mm256_set1_epi64x(0x4330000000000000ll);  // the bits of 2^52
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    // Each 32-bit half is exact as a double: it sits in the mantissa of 2^52 + half.
    const __m256d high =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v, 32), exponent52)), two52);
    const __m256d low = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(v, low32), exponent52)), two52);
    const __m256d value = _mm256_add_pd(_mm256_mul_pd(high, _mm256_set1_pd(4294967296.0)), low);
    // Adding 2^52 rounds the quotient (below 2^32) to an integer held in the low mantissa bits.
    const __m256d rounded = _mm256_add_pd(_mm256_mul_pd(value, _mm256_set1_pd(1e-9)), two52);
    __m256i q = _mm256_and_si256(_mm256_castpd_si256(rounded), low32);
    const __m256i b = _mm256_set1_epi64x(LimbBase);
    __m256i r = _mm256_sub_epi64(v, _mm256_mul_epu32(q, b));
    const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
    r = _mm256_add_epi64(r, _mm256_and_si256(negative, b));
    q = _mm256_add_epi64(q, negative);
    quotient = q;
    remainder = r;
}

}  // namespace

// The three residues of each coefficient to its base-10^9 digits (Garner), in place: work[d][k] is
// digit d of coefficient k. Lanes past the coefficients are zero residues and give zero digits.
void digitsVector(const NttContext& ctx, std::int32_t coefficients) {
    using V = __m256i;
    const V p0 = Vec::set1(ctx.prime[0].p), p1 = Vec::set1(ctx.prime[1].p), p2 = Vec::set1(ctx.prime[2].p);
    const V twoP0 = Vec::add(p0, p0), twoP1 = Vec::add(p1, p1), twoP2 = Vec::add(p2, p2);
    const V threeP2 = Vec::set1(3 * ctx.prime[2].p);
    const V inv01 = Vec::set1(ctx.inv01), inv01q = Vec::set1(ctx.inv01q);
    const V p0m = Vec::set1(ctx.p0mod2), p0mq = Vec::set1(ctx.p0mod2q);
    const V inv012 = Vec::set1(ctx.inv012), inv012q = Vec::set1(ctx.inv012q);
    const V pLow = _mm256_set1_epi64x(static_cast<long long>(ctx.p01Low));
    const V pHigh = _mm256_set1_epi64x(static_cast<long long>(ctx.p01High));
    const V low32 = _mm256_set1_epi64x(0xFFFFFFFFll);
    std::uint32_t* const r0 = ctx.work[0];
    std::uint32_t* const r1 = ctx.work[1];
    std::uint32_t* const r2 = ctx.work[2];
    for (std::int32_t k = 0; k < coefficients; k += Vec::Lanes) {
        // The inverses leave values in [0, 4p).
        const V x0 = reduceOnce(reduceOnce(Vec::load(r0 + k), twoP0), p0);
        const V y1 = reduceOnce(reduceOnce(Vec::load(r1 + k), twoP1), p1);
        const V y2 = reduceOnce(reduceOnce(Vec::load(r2 + k), twoP2), p2);
        const V x1 = reduceOnce(Vec::mulShoup(Vec::sub(Vec::add(y1, p1), x0), inv01, inv01q, p1), p1);
        const V sum = Vec::add(Vec::mulShoup(x1, p0m, p0mq, p2), x0);  // < 2 p2 + p0 < 3 p2
        const V x2 = reduceOnce(Vec::mulShoup(Vec::sub(Vec::add(y2, threeP2), sum), inv012, inv012q, p2), p2);
        // value = lo + hi 10^9 with lo = x0 + x1 p0 + x2 (p0 p1 mod 10^9), hi = x2 (p0 p1 div 10^9),
        // in the even and the odd 32-bit lanes separately.
        V digit[2][3];
        for (int half = 0; half < 2; ++half) {
            const V a0 = half == 0 ? _mm256_and_si256(x0, low32) : _mm256_srli_epi64(x0, 32);
            const V a1 = half == 0 ? x1 : _mm256_srli_epi64(x1, 32);
            const V a2 = half == 0 ? x2 : _mm256_srli_epi64(x2, 32);
            const V lo = _mm256_add_epi64(_mm256_add_epi64(a0, _mm256_mul_epu32(a1, p0)), _mm256_mul_epu32(a2, pLow));
            V q, r;
            divideByBase(lo, q, r);
            digit[half][0] = r;
            divideByBase(_mm256_add_epi64(_mm256_mul_epu32(a2, pHigh), q), digit[half][2], digit[half][1]);
        }
        for (int d = 0; d < 3; ++d) {
            Vec::store(ctx.work[d] + k, _mm256_blend_epi32(digit[0][d], _mm256_slli_epi64(digit[1][d], 32), 0xAA));
        }
    }
}

// out[t] = digit 0 of t + digit 1 of t - 1 + digit 2 of t - 2 + tail[t], carried in base 10^9.
// Each sum is below 4 10^9, so its carry is 0..3 and the next limb rarely overflows again: then
// that vector's limbs are carried one by one.
void recombineVector(const NttContext& ctx, std::int32_t coefficients, const Limb* tail, Limb* out) {
    using V = __m256i;
    digitsVector(ctx, coefficients);
    const std::int32_t positions = coefficients + 1;
    const std::int32_t filled = (coefficients + Vec::Lanes - 1) / Vec::Lanes * Vec::Lanes;  // digits written
    const std::int32_t tailLimbs = tail != nullptr ? ctx.factorLimbs : 0;
    const V b = Vec::set1(LimbBase);
    const V belowB = Vec::set1(LimbBase - 1);
    const V one = Vec::set1(1);
    const V zero = _mm256_setzero_si256();
    const V laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    V prev1 = zero, prev2 = zero, prevCarry = zero;
    std::uint32_t ripple = 0;
    for (std::int32_t t = 0; t < positions + 1; t += Vec::Lanes) {
        const bool inside = t < filled;
        const V d0 = inside ? Vec::load(ctx.work[0] + t) : zero;
        const V d1 = inside ? Vec::load(ctx.work[1] + t) : zero;
        const V d2 = inside ? Vec::load(ctx.work[2] + t) : zero;
        V tv = zero;
        if (t < tailLimbs) {
            const V mask = _mm256_cmpgt_epi32(Vec::set1(static_cast<std::uint32_t>(tailLimbs - t)), laneIndex);
            tv = _mm256_maskload_epi32(reinterpret_cast<const int*>(tail + t), mask);
        }
        const V s = Vec::add(Vec::add(d0, shiftIn<1>(prev1, d1)), Vec::add(shiftIn<2>(prev2, d2), tv));
        // s mod 10^9 by up to three conditional subtractions; s - r is 0, B, 2B or 3B, whose bits
        // 29 and up read 0, 1, 3 and 5.
        V r = reduceOnce(s, b);
        r = reduceOnce(r, b);
        r = reduceOnce(r, b);
        const V q = _mm256_srli_epi32(Vec::add(_mm256_srli_epi32(Vec::sub(s, r), 29), one), 1);
        V limbs = Vec::add(r, shiftIn<1>(prevCarry, q));
        limbs = Vec::add(limbs, _mm256_setr_epi32(static_cast<int>(ripple), 0, 0, 0, 0, 0, 0, 0));
        ripple = 0;
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limbs, belowB)) != 0) {
            alignas(32) std::uint32_t lane[Vec::Lanes];
            Vec::store(lane, limbs);
            for (std::uint32_t& v : lane) {
                v += ripple;
                ripple = v >= LimbBase;
                if (ripple != 0) v -= LimbBase;
            }
            limbs = Vec::load(lane);
        }
        Vec::store(out + t, limbs);
        prev1 = d1;
        prev2 = d2;
        prevCarry = q;
    }
}

}  // namespace zbfast::avx2

#define ZB_NTT_NS avx2
#define ZB_NTT_RECOMBINE
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_impl.inc"
