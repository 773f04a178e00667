// The transforms built with AVX2, run only where the CPU has it.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"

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
    // Split for half-length from, made split for half-length to (from / 2 or 2 from), in two
    // in-lane shuffles: each pair keeps its place, the lanes' order within x and y changes, but
    // lane i of x still has j = i mod to.
    static void resplit(std::int32_t from, std::int32_t to, V& x, V& y) {
        V a, b;
        if (to == 2 && from == 4) {
            a = _mm256_unpacklo_epi64(x, y);
            b = _mm256_unpackhi_epi64(x, y);
        } else if (to == 1) {
            a = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(y), 0x88));
            b = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(y), 0xDD));
        } else if (to == 2) {
            a = _mm256_unpacklo_epi32(x, y);
            b = _mm256_unpackhi_epi32(x, y);
        } else {
            a = _mm256_unpacklo_epi64(x, y);
            b = _mm256_unpackhi_epi64(x, y);
        }
        x = a;
        y = b;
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
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const V even = _mm256_mul_epu32(a, b);
        const V odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
        const V k = _mm256_mullo_epi32(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), m);
        const V evenSum = _mm256_add_epi64(even, _mm256_mul_epu32(k, p));
        const V oddSum = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_srli_epi64(k, 32), p));
        return _mm256_blend_epi32(_mm256_srli_epi64(evenSum, 32), oddSum, 0xAA);
    }
    // 64-bit lanes: the products of the even 32-bit lanes, the even or odd 32-bit lanes alone.
    static V set64(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
    static V mulEven(V a, V b) { return _mm256_mul_epu32(a, b); }
    static V evenLanes(V x) { return _mm256_and_si256(x, _mm256_set1_epi64x(0xFFFFFFFFll)); }
    static V oddLanes(V x) { return _mm256_srli_epi64(x, 32); }
    static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
    // 32-bit lanes: even ones from the low halves of even's 64-bit lanes, odd ones from odd's.
    static V interleave(V even, V odd) { return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA); }
    // v = q 10^9 + r for 64-bit lanes below 2 10^18, q the quotient or one less (see
    // BaseReciprocal), so that r < 10^9 + 2^12.
    static void divideByBase(V v, V& quotient, V& remainder) {
        const V low32 = _mm256_set1_epi64x(0xFFFFFFFFll);
        const V exponent52 = _mm256_set1_epi64x(0x4330000000000000ll);  // the bits of 2^52
        const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
        // Each 32-bit half is exact as a double: it sits in the mantissa of 2^52 + half.
        const __m256d high =
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v, 32), exponent52)), two52);
        const __m256d low = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(v, low32), exponent52)), two52);
        const __m256d value = _mm256_add_pd(_mm256_mul_pd(high, _mm256_set1_pd(4294967296.0)), low);
        // The quotient is below 2^31: truncated to 32 bits, then widened.
        quotient = _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(_mm256_mul_pd(value, _mm256_set1_pd(BaseReciprocal))));
        remainder = _mm256_sub_epi64(v, _mm256_mul_epu32(quotient, _mm256_set1_epi64x(LimbBase)));
    }
    // x0 + x1 p0 + x2 p0 p1 = d0 + d1 10^9 + d2 10^18 (x0 < p0, x1 < p1, x2 < p2): T = x0 + x1 p0 +
    // x2 low < 1.24 10^18 is q 10^9 + d0 and q + x2 high is d2 10^9 + d1, the quotients estimated
    // in doubles from the 32-bit lanes (six roundings and five, see BaseReciprocal), the digits
    // below 10^9 + 2^12 so exact modulo 2^32: AVX2 has no conversion of 64-bit lanes to doubles.
    static void splitDigits(V x0, V x1, V x2, const BaseSplit& k, V& d0, V& d1, V& d2) {
        const __m256d c = _mm256_set1_pd(BaseReciprocal);
        __m128i q[2], high[2];
        for (int half = 0; half < 2; ++half) {
            const auto toDoubles = [half](V x) {
                return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1));
            };
            const __m256d a2 = toDoubles(x2);
            const __m256d t01 =
                _mm256_add_pd(_mm256_mul_pd(toDoubles(x0), c), _mm256_mul_pd(toDoubles(x1), _mm256_set1_pd(k.p0Scaled)));
            const __m256d t = _mm256_add_pd(t01, _mm256_mul_pd(a2, _mm256_set1_pd(k.lowScaled)));
            const __m256d qd = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            q[half] = _mm256_cvttpd_epi32(qd);
            const __m256d m = _mm256_add_pd(_mm256_mul_pd(a2, _mm256_set1_pd(k.highScaled)), _mm256_mul_pd(qd, c));
            high[half] = _mm256_cvttpd_epi32(m);
        }
        const V b = set1(LimbBase);
        const V q32 = _mm256_set_m128i(q[1], q[0]);
        d2 = _mm256_set_m128i(high[1], high[0]);
        const V t32 = add(add(x0, _mm256_mullo_epi32(x1, set1(k.p0))), _mm256_mullo_epi32(x2, set1(k.low)));
        d0 = sub(t32, _mm256_mullo_epi32(q32, b));
        d1 = sub(add(_mm256_mullo_epi32(x2, set1(k.high)), q32), _mm256_mullo_epi32(d2, b));
    }
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 12); }
    static V shiftIn2(V prev, V cur) { return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 8); }
    static V shiftRight(V x, int bits) { return _mm256_srli_epi32(x, bits); }
    static V addToFirst(V x, std::uint32_t value) {
        return _mm256_add_epi32(x, _mm256_setr_epi32(static_cast<int>(value), 0, 0, 0, 0, 0, 0, 0));
    }
    static bool anyAtLeast(V x, std::uint32_t bound) {
        // Unsigned x >= bound as signed x - 2^31 > bound - 1 - 2^31.
        const V bias = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        const V limit = _mm256_set1_epi32(static_cast<int>((bound - 1) ^ 0x80000000u));
        return _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_xor_si256(x, bias), limit)) != 0;
    }
};
static_assert(TransformVector<Vec>);

}  // namespace

}  // namespace zbfast::avx2

#define ZB_NTT_NS avx2
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_body.inc"

#include "engine/limbs.h"

// The pass over the leaves, two vectors of eight limbs a leaf: each limb's share of its product,
// x_j low + x_(j-1) high below 2 10^18 in a 64-bit lane, divided by 10^9 through doubles (the
// lane shifted down by 9 bits is exact in one), then the digits summed with the quotients from
// the limb below and carried.
namespace zbfast::avx2 {

namespace {

// cur's lanes one up, prev's top lane coming in below.
__m256i shiftIn1(__m256i prev, __m256i cur) { return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 12); }

// 2^9 / 10^9 made smaller by a relative 2^-50: from v >> 9 (v = 2^9 y + t, t < 2^9) the quotient
// floor(y 2^9 / 10^9) rounded down is v's quotient or one short (v / 10^9 exceeds y times this by
// less than 5.2 10^-7 for v below 2 10^18), so the remainder is below 10^9 + 2^10.
constexpr double ShiftedReciprocal = 512e-9 * (1 - 0x1p-50);

// Lanes below 2 10^18 as quotient q (its low 32 bits) and remainder r by 10^9.
void divide(__m256i v, __m256i& q, __m256i& r) {
    const __m256d twoTo52 = _mm256_set1_pd(0x1p52);
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);  // the bits of 2^52
    const __m256d y = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v, 9), exponent)), twoTo52);
    const __m256d quotient = _mm256_round_pd(_mm256_mul_pd(y, _mm256_set1_pd(ShiftedReciprocal)),
                                             _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    q = _mm256_castpd_si256(_mm256_add_pd(quotient, twoTo52));
    r = _mm256_sub_epi64(v, _mm256_mul_epu32(q, _mm256_set1_epi64x(LimbBase)));
}

}  // namespace

void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers) {
    static_assert(LeafRoom >= 16 && MaxLeafTop + 2 < 16, "a leaf and its product fit two vectors");
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i base = _mm256_set1_epi32(static_cast<int>(LimbBase));
    __m256i sums[Leaves][2];
    for (std::int32_t i = 0; i < Leaves; ++i) {
        const __m256i low = _mm256_set1_epi64x(static_cast<long long>(multipliers[i] % LimbBase));
        const __m256i high = _mm256_set1_epi64x(static_cast<long long>(multipliers[i] / LimbBase));
        __m256i previousX = zero, previousQ = zero;
        for (int h = 0; h < 2; ++h) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaves.limb[i] + 8 * h));
            const __m256i below = shiftIn1(previousX, x);  // lane j: x_(j-1)
            const __m256i even = _mm256_add_epi64(_mm256_mul_epu32(x, low), _mm256_mul_epu32(below, high));
            const __m256i odd = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), low),
                                                 _mm256_mul_epu32(_mm256_srli_epi64(below, 32), high));
            __m256i evenQ, evenR, oddQ, oddR;
            divide(even, evenQ, evenR);
            divide(odd, oddQ, oddR);
            const __m256i digits = _mm256_blend_epi32(evenR, _mm256_slli_epi64(oddR, 32), 0xAA);
            const __m256i quotients = _mm256_blend_epi32(evenQ, _mm256_slli_epi64(oddQ, 32), 0xAA);
            sums[i][h] = _mm256_add_epi32(digits, shiftIn1(previousQ, quotients));
            previousX = x;
            previousQ = quotients;
        }
    }
    for (std::int32_t i = 0; i < Leaves; ++i) {
        // Sums below 3 10^9 + 2^10: each less its carry (0, 1 or 2; s - r is 0, B or 2B, whose bits 29
        // and up read 0, 1 and 3) plus the carry from below; a limb that reaches 10^9 (rarely) sends
        // the leaf's limbs through one by one.
        __m256i limbs[2], previousCarry = zero;
        bool over = false;
        for (int h = 0; h < 2; ++h) {
            const __m256i s = sums[i][h];
            __m256i r = _mm256_min_epu32(s, _mm256_sub_epi32(s, base));
            r = _mm256_min_epu32(r, _mm256_sub_epi32(r, base));
            const __m256i carry = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_sub_epi32(s, r), 29), one), 1);
            limbs[h] = _mm256_add_epi32(r, shiftIn1(previousCarry, carry));
            previousCarry = carry;
            over = over || _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(limbs[h], base), limbs[h])) != 0;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(leaves.limb[i]), limbs[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(leaves.limb[i] + 8), limbs[1]);
        if (over) {
            std::uint32_t ripple = 0;
            for (std::int32_t j = 0; j < 16; ++j) {
                Limb& v = leaves.limb[i][j];
                v += ripple;
                ripple = v >= LimbBase ? 1 : 0;
                if (ripple != 0) v -= LimbBase;
            }
            limbs[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaves.limb[i]));
            limbs[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaves.limb[i] + 8));
        }
        const std::uint32_t zeros = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(limbs[0], zero)))) |
                                    static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(limbs[1], zero)))) << 8;
        leaves.top[i] = 31 - __builtin_clz(~zeros & 0xffffu);
    }
}

}  // namespace zbfast::avx2
