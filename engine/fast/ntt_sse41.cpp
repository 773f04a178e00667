// The transforms built with SSE4.1 (four lanes), run on CPUs that have it but not AVX2.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"
#include "engine/fast/vec128.h"

namespace zbfast::sse41 {
namespace {

struct Vec : Vec128 {
    static V min(V a, V b) { return _mm_min_epu32(a, b); }
    // The odd 32-bit lanes of odd over the even ones of even (a 32-bit blend by 16-bit words).
    static V blendOdd(V even, V odd) { return _mm_blend_epi16(even, odd, 0xCC); }
    // 32-bit lanes: even ones from the low halves of even's 64-bit lanes, odd ones from odd's.
    static V interleave(V even, V odd) { return blendOdd(even, _mm_slli_epi64(odd, 32)); }
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p).
    static V mulShoup(V a, V w, V wq, V p) {
        const V even = _mm_mul_epu32(a, wq);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(wq, 32));
        const V q = blendOdd(_mm_srli_epi64(even, 32), odd);
        return _mm_sub_epi32(_mm_mullo_epi32(a, w), _mm_mullo_epi32(q, p));
    }
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        const V k = _mm_mullo_epi32(blendOdd(even, _mm_slli_epi64(odd, 32)), m);
        const V evenSum = _mm_add_epi64(even, _mm_mul_epu32(k, p));
        const V oddSum = _mm_add_epi64(odd, _mm_mul_epu32(_mm_srli_epi64(k, 32), p));
        return blendOdd(_mm_srli_epi64(evenSum, 32), oddSum);
    }
    // x0 + x1 p0 + x2 p0 p1 = d0 + d1 10^9 + d2 10^18 (x0 < p0, x1 < p1, x2 < p2): T = x0 + x1 p0 +
    // x2 low < 1.24 10^18 is q 10^9 + d0 and q + x2 high is d2 10^9 + d1, the quotients estimated
    // in doubles from the 32-bit lanes (six roundings and five, see BaseReciprocal), the digits
    // below 10^9 + 2^12 so exact modulo 2^32: SSE has no conversion of 64-bit lanes to doubles.
    static void splitDigits(V x0, V x1, V x2, const BaseSplit& k, V& d0, V& d1, V& d2) {
        const __m128d c = _mm_set1_pd(BaseReciprocal);
        V q[2], high[2];
        for (int half = 0; half < 2; ++half) {
            const auto toDoubles = [half](V x) { return _mm_cvtepi32_pd(half == 0 ? x : _mm_unpackhi_epi64(x, x)); };
            const __m128d a2 = toDoubles(x2);
            const __m128d t01 = _mm_add_pd(_mm_mul_pd(toDoubles(x0), c), _mm_mul_pd(toDoubles(x1), _mm_set1_pd(k.p0Scaled)));
            const __m128d t = _mm_add_pd(t01, _mm_mul_pd(a2, _mm_set1_pd(k.lowScaled)));
            const __m128d qd = _mm_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            q[half] = _mm_cvttpd_epi32(qd);
            high[half] = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a2, _mm_set1_pd(k.highScaled)), _mm_mul_pd(qd, c)));
        }
        const V b = set1(LimbBase);
        const V q32 = _mm_unpacklo_epi64(q[0], q[1]);
        d2 = _mm_unpacklo_epi64(high[0], high[1]);
        const V t32 = add(add(x0, _mm_mullo_epi32(x1, set1(k.p0))), _mm_mullo_epi32(x2, set1(k.low)));
        d0 = sub(t32, _mm_mullo_epi32(q32, b));
        d1 = sub(add(_mm_mullo_epi32(x2, set1(k.high)), q32), _mm_mullo_epi32(d2, b));
    }
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return _mm_alignr_epi8(cur, prev, 12); }
    static V shiftIn2(V prev, V cur) { return _mm_alignr_epi8(cur, prev, 8); }
};
static_assert(TransformVector<Vec>);

}  // namespace

}  // namespace zbfast::sse41

#define ZB_NTT_NS sse41
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_body.inc"
