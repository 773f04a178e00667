// The transforms built with SSE2 alone (four lanes), which every x86-64 CPU has: the 32-bit
// low products, unsigned minimum and blends that SSE4.1 has are made of SSE2's 64-bit products,
// shifts and masks.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"
#include "engine/fast/vec128.h"

namespace zbfast::sse2 {
namespace {

struct Vec : Vec128<Vec> {
    // The transforms only ever take min(x, x - m) with m <= 2^31 and x < m + 2^31, where x - m is
    // the smaller one exactly when it is not negative as a signed number.
    static V min(V a, V b) {
        const V takeA = _mm_srai_epi32(b, 31);
        return _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(a, b), takeA));
    }
    // The even 32-bit lanes of even and the odd ones of odd.
    static V blendOdd(V even, V odd) {
        const V low = _mm_set1_epi64x(0xFFFFFFFFll);
        return _mm_or_si128(_mm_and_si128(even, low), _mm_andnot_si128(low, odd));
    }
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p): the even and the odd lanes each in the
    // low halves of 64-bit lanes, of which only the low 32 bits count.
    static V mulShoup(V a, V w, V wq, V p) {
        const V aOdd = _mm_srli_epi64(a, 32);
        const V qEven = _mm_srli_epi64(_mm_mul_epu32(a, wq), 32);
        const V qOdd = _mm_srli_epi64(_mm_mul_epu32(aOdd, _mm_srli_epi64(wq, 32)), 32);
        const V even = _mm_sub_epi64(_mm_mul_epu32(a, w), _mm_mul_epu32(qEven, p));
        const V odd = _mm_sub_epi64(_mm_mul_epu32(aOdd, _mm_srli_epi64(w, 32)), _mm_mul_epu32(qOdd, p));
        return blendOdd(even, _mm_slli_epi64(odd, 32));
    }
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        // k in the low 32 bits of each 64-bit lane, all that the next products read.
        const V evenSum = _mm_add_epi64(even, _mm_mul_epu32(_mm_mul_epu32(even, m), p));
        const V oddSum = _mm_add_epi64(odd, _mm_mul_epu32(_mm_mul_epu32(odd, m), p));
        return blendOdd(_mm_srli_epi64(evenSum, 32), oddSum);
    }
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return _mm_or_si128(_mm_srli_si128(prev, 12), _mm_slli_si128(cur, 4)); }
    static V shiftIn2(V prev, V cur) { return _mm_or_si128(_mm_srli_si128(prev, 8), _mm_slli_si128(cur, 8)); }
};
static_assert(TransformVector<Vec>);

}  // namespace

}  // namespace zbfast::sse2

#define ZB_NTT_NS sse2
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_body.inc"
