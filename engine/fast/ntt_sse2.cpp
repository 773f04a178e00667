// The transforms built with SSE2 alone (four lanes), which every x86-64 CPU has: the 32-bit
// low products, unsigned minimum and blends that SSE4.1 has are made of SSE2's 64-bit products,
// shifts, masks and shuffles, and the tables' constants are in Montgomery's form.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"
#include "engine/fast/vec128.h"

namespace zbfast::sse2 {
namespace {

struct Vec : Vec128 {
    // The transforms only ever take min(x, x - m) with m <= 2^31 and x < m + 2^31, where x - m is
    // the smaller one exactly when it is not negative as a signed number: then b + (a - b) is a,
    // and a - b folds to m where the caller wrote x - m.
    static V min(V a, V b) { return _mm_add_epi32(b, _mm_and_si128(_mm_srai_epi32(b, 31), _mm_sub_epi32(a, b))); }
    // The low (high) halves of the 64-bit lanes of even and odd as the even and odd 32-bit lanes,
    // in two shuffles.
    static V lowHalves(V even, V odd) {
        const __m128 pairs = _mm_shuffle_ps(_mm_castsi128_ps(even), _mm_castsi128_ps(odd), _MM_SHUFFLE(2, 0, 2, 0));
        return _mm_shuffle_epi32(_mm_castps_si128(pairs), _MM_SHUFFLE(3, 1, 2, 0));
    }
    static V highHalves(V even, V odd) {
        const __m128 pairs = _mm_shuffle_ps(_mm_castsi128_ps(even), _mm_castsi128_ps(odd), _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_shuffle_epi32(_mm_castps_si128(pairs), _MM_SHUFFLE(3, 1, 2, 0));
    }
    static V interleave(V even, V odd) { return lowHalves(even, odd); }
    // (a w + (a wm mod 2^32) p) / 2^32, lane by lane, in [0, 2p): the tables are of Montgomery's
    // form (Primes32Montgomery), whose multiplication lands each lane's result in the high half of
    // a 64-bit lane, where the odd lanes want it. Two shifts fewer than Shoup's, whose quotients
    // must come down to the low halves for their products.
    static V mulMontgomeryConstant(V a, V w, V wm, V p) {
        const V aOdd = _mm_srli_epi64(a, 32);
        const V even = _mm_add_epi64(_mm_mul_epu32(a, w), _mm_mul_epu32(_mm_mul_epu32(a, wm), p));
        const V odd = _mm_add_epi64(_mm_mul_epu32(aOdd, _mm_srli_epi64(w, 32)),
                                    _mm_mul_epu32(_mm_mul_epu32(aOdd, _mm_srli_epi64(wm, 32)), p));
        return highHalves(even, odd);
    }
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        // k in the low 32 bits of each 64-bit lane, all that the next products read.
        const V evenSum = _mm_add_epi64(even, _mm_mul_epu32(_mm_mul_epu32(even, m), p));
        const V oddSum = _mm_add_epi64(odd, _mm_mul_epu32(_mm_mul_epu32(odd, m), p));
        return highHalves(evenSum, oddSum);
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
