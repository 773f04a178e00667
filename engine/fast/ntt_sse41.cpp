// The transform kernels built with SSE4.1 (four lanes), run on CPUs that have it but not AVX2.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/ntt.h"
#include "engine/fast/vec128.h"

namespace zbfast::sse41 {
namespace {

struct Vec : Vec128<Vec> {
    static V min(V a, V b) { return _mm_min_epu32(a, b); }
    // The odd 32-bit lanes of odd over the even ones of even (a 32-bit blend by 16-bit words).
    static V blendOdd(V even, V odd) { return _mm_blend_epi16(even, odd, 0xCC); }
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
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return _mm_alignr_epi8(cur, prev, 12); }
    static V shiftIn2(V prev, V cur) { return _mm_alignr_epi8(cur, prev, 8); }
};

}  // namespace

}  // namespace zbfast::sse41

#define ZB_NTT_NS sse41
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_impl.inc"
