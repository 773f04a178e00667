// The target of AVX2 with fused multiply-add: the family of doubles' transforms, four lanes a vector.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/primes50.h"

namespace zbfast::avx2fma {
namespace {

struct Vec {
    using V = __m256d;
    using IV = __m128i;  // 32-bit integer lanes, one per double lane
    static constexpr int Lanes = 4;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V mulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }     // a b + c, rounded once
    static V negMulAdd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }  // c - a b, rounded once
    // x kept in a register (the compiler folds a load into each use of it otherwise).
    static V held(V x) {
        asm("" : "+x"(x));
        return x;
    }
    static V round(V x) { return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V floor(V x) { return _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static V addWhereNegative(V x, V p) { return _mm256_blendv_pd(x, _mm256_add_pd(x, p), x); }
    // a w - round(a w / p) p: a w is h + l exactly (h rounded, l = a w - h by one fused
    // multiply-subtract), and h - q p, an integer below 2^53, is exact too.
    static V mulMod(V a, V w, V p, V pinv) {
        const V h = _mm256_mul_pd(a, w);
        const V l = _mm256_fmsub_pd(a, w, h);
        const V q = round(_mm256_mul_pd(h, pinv));
        return _mm256_add_pd(_mm256_fnmadd_pd(q, p, h), l);
    }
    // Four vectors of four points each, to the first, second, third and fourth points of each
    // (a transposition: its own inverse).
    static void gather4(V& a, V& b, V& c, V& d) {
        const V t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
        const V t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
        a = _mm256_permute2f128_pd(t0, t2, 0x20);
        b = _mm256_permute2f128_pd(t1, t3, 0x20);
        c = _mm256_permute2f128_pd(t0, t2, 0x31);
        d = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    static void scatter4(V& a, V& b, V& c, V& d) { gather4(a, b, c, d); }
    // l[t] = src[Limbs i + t] for the lanes i, as doubles (src[0 .. 4 Limbs) read).
    template <int Limbs>
    static void limbs(const std::uint32_t* src, V* l) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        if constexpr (Limbs == 1) {
            l[0] = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        } else if constexpr (Limbs == 2) {
            const __m256i w = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
            l[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(w));
            l[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1));
        } else {
            static_assert(Limbs == 3);
            // Each third of src[0..12) as doubles, d0 = l0_0 l1_0 l2_0 l0_1, d1 = l1_1 l2_1 l0_2 l1_2,
            // d2 = l2_2 l0_3 l1_3 l2_3: each limb t from the two or three of them by blends, its lanes
            // then put in order.
            const auto third = [&](int at) {
                return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
            };
            const __m256d d0 = third(0), d1 = third(4), d2 = third(8);
            l[0] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d0, d1, 0x4), d2, 0x2), _MM_SHUFFLE(1, 2, 3, 0));
            l[1] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d0, d1, 0x9), d2, 0x4), _MM_SHUFFLE(2, 3, 0, 1));
            l[2] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d0, d1, 0x2), d2, 0x9), _MM_SHUFFLE(3, 0, 1, 2));
        }
    }
    // Integers below 2^31 held in doubles, to integer lanes, and sums there modulo 2^32.
    static IV toInt(V x) { return _mm256_cvttpd_epi32(x); }
    static IV iset1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static IV iadd(IV a, IV b) { return _mm_add_epi32(a, b); }
    static void istore(std::uint32_t* p, IV v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // cur's lanes one or two up, the top lanes of before coming in below.
    static IV shiftIn1(IV before, IV cur) { return _mm_alignr_epi8(cur, before, 12); }
    static IV shiftIn2(IV before, IV cur) { return _mm_alignr_epi8(cur, before, 8); }
    // to[Limbs i + t] = part[t] lane i.
    template <int Limbs>
    static void interleave(std::uint32_t* to, const IV* part) {
        if constexpr (Limbs == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(part[0], part[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi32(part[0], part[1]));
        } else {
            static_assert(Limbs == 3);
            // a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3
            const IV a = part[0], b = part[1], c = part[2];
            const IV v0 = _mm_blend_epi32(_mm_blend_epi32(_mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 0, 0)),
                                                          _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 0, 0, 0)), 0x2),
                                          _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 0, 0, 0)), 0x4);
            const IV v1 = _mm_blend_epi32(_mm_blend_epi32(_mm_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 1, 1)),
                                                          _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1)), 0x2),
                                          _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 2, 2)), 0x4);
            const IV v2 = _mm_blend_epi32(_mm_blend_epi32(_mm_shuffle_epi32(c, _MM_SHUFFLE(3, 2, 2, 2)),
                                                          _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 3, 3)), 0x2),
                                          _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 3, 3)), 0x4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), v2);
        }
    }
    // Limbs from sums below 3 10^9, eight at a time: each sum's remainder by two conditional
    // subtractions and its carry (0, 1 or 2: s - r is 0, 10^9 or 2 10^9, whose bits 29 and up read
    // 0, 1 and 3) into the next lane; where that makes a limb reach 10^9 (rarely), the vector's
    // limbs are carried one by one. Returns the limbs done.
    static std::int32_t carryLimbs(const std::uint32_t* sums, std::int32_t count, std::uint32_t* out, std::uint32_t& carry) {
        const __m256i b = _mm256_set1_epi32(static_cast<int>(LimbBase)), one = _mm256_set1_epi32(1);
        const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        const __m256i limit = _mm256_set1_epi32(static_cast<int>((LimbBase - 1) ^ 0x80000000u));
        __m256i previous = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(carry));
        std::uint32_t ripple = 0;
        std::int32_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k));
            __m256i r = _mm256_min_epu32(s, _mm256_sub_epi32(s, b));
            r = _mm256_min_epu32(r, _mm256_sub_epi32(r, b));
            const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_sub_epi32(s, r), 29), one), 1);
            const __m256i in = _mm256_alignr_epi8(q, _mm256_permute2x128_si256(previous, q, 0x21), 12);
            __m256i limbs = _mm256_add_epi32(_mm256_add_epi32(r, in), _mm256_setr_epi32(static_cast<int>(ripple), 0, 0, 0, 0, 0, 0, 0));
            ripple = 0;
            if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_xor_si256(limbs, bias), limit)) != 0) {
                alignas(32) std::uint32_t lane[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lane), limbs);
                for (std::uint32_t& v : lane) {
                    v += ripple;
                    ripple = v >= LimbBase ? 1 : 0;
                    v -= ripple * LimbBase;
                }
                limbs = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), limbs);
            previous = q;
        }
        carry = static_cast<std::uint32_t>(_mm256_extract_epi32(previous, 7)) + ripple;
        return k;
    }
};

}  // namespace
}  // namespace zbfast::avx2fma

#define ZB_NTT50_NS avx2fma
#include "engine/fast/ntt50_body.inc"
