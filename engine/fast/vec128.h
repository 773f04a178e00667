// The four-lane operations that SSE2 gives every x86-64 CPU, shared by the SSE2 and SSE4.1 targets.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/limbs.h"

namespace zbfast {
// Internal to each target's file: each builds it with its own instruction-set flags, so no copy
// may be taken for another's.
namespace {

// Each target's Vec adds what SSE2 and SSE4.1 do in different instructions: min, interleave,
// mulShoup, mulMontgomery, shiftIn1 and shiftIn2.
struct Vec128 {
    using V = __m128i;
    static constexpr int Lanes = 4;
    static constexpr int LogLanes = 2;
    static V load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    // Stages with h < 4 over two vectors a (values 0..3) and b (4..7): x holds the first member of
    // each pair, y the second, lane i of x having j = i mod h; merge undoes split.
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        if (h == 2) {
            x = _mm_unpacklo_epi64(a, b);
            y = _mm_unpackhi_epi64(a, b);
        } else {
            x = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0x88));
            y = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0xDD));
        }
    }
    // Split for half-length from, made split for half-length to (from / 2 or 2 from), in two
    // shuffles: each pair keeps its place, the lanes' order within x and y changes, but lane i of
    // x still has j = i mod to.
    static void resplit(std::int32_t, std::int32_t to, V& x, V& y) {
        V a, b;
        if (to == 1) {
            a = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), 0x88));
            b = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), 0xDD));
        } else {
            a = _mm_unpacklo_epi32(x, y);
            b = _mm_unpackhi_epi32(x, y);
        }
        x = a;
        y = b;
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        if (h == 2) {
            a = _mm_unpacklo_epi64(x, y);
            b = _mm_unpackhi_epi64(x, y);
        } else {
            a = _mm_unpacklo_epi32(x, y);
            b = _mm_unpackhi_epi32(x, y);
        }
    }
    // 64-bit lanes: the products of the even 32-bit lanes, the even or odd 32-bit lanes alone.
    static V set64(std::uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
    static V mulEven(V a, V b) { return _mm_mul_epu32(a, b); }
    static V evenLanes(V x) { return _mm_and_si128(x, _mm_set1_epi64x(0xFFFFFFFFll)); }
    static V oddLanes(V x) { return _mm_srli_epi64(x, 32); }
    static V add64(V a, V b) { return _mm_add_epi64(a, b); }
    // v = q 10^9 + r for 64-bit lanes below 2 10^18, q the quotient or one less (see
    // BaseReciprocal), so that r < 10^9 + 2^12.
    static void divideByBase(V v, V& quotient, V& remainder) {
        const V low32 = _mm_set1_epi64x(0xFFFFFFFFll);
        const V exponent52 = _mm_set1_epi64x(0x4330000000000000ll);  // the bits of 2^52
        const __m128d two52 = _mm_set1_pd(4503599627370496.0);
        // Each 32-bit half is exact as a double: it sits in the mantissa of 2^52 + half.
        const __m128d high = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(v, 32), exponent52)), two52);
        const __m128d low = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_and_si128(v, low32), exponent52)), two52);
        const __m128d value = _mm_add_pd(_mm_mul_pd(high, _mm_set1_pd(4294967296.0)), low);
        // The quotient is below 2^31: truncated to 32 bits, then widened.
        const V q32 = _mm_cvttpd_epi32(_mm_mul_pd(value, _mm_set1_pd(BaseReciprocal)));
        quotient = _mm_unpacklo_epi32(q32, _mm_setzero_si128());
        remainder = _mm_sub_epi64(v, _mm_mul_epu32(quotient, _mm_set1_epi64x(LimbBase)));
    }
    static V shiftRight(V x, int bits) { return _mm_srli_epi32(x, bits); }
    static V addToFirst(V x, std::uint32_t value) {
        return _mm_add_epi32(x, _mm_setr_epi32(static_cast<int>(value), 0, 0, 0));
    }
    static bool anyAtLeast(V x, std::uint32_t bound) {
        // Unsigned x >= bound as signed x - 2^31 > bound - 1 - 2^31.
        const V bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const V limit = _mm_set1_epi32(static_cast<int>((bound - 1) ^ 0x80000000u));
        return _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_xor_si128(x, bias), limit)) != 0;
    }
};

}  // namespace
}  // namespace zbfast
