// The transform kernels built with AVX2, run only where the CPU has it.
#include <immintrin.h>

#include <cstdint>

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

}  // namespace
}  // namespace zbfast::avx2

#define ZB_NTT_NS avx2
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_impl.inc"
