// The transform kernels built with AVX-512 F/BW/DQ/VL, run only where the CPU has them.
// GCC 12 warns about the deliberately undefined source of its own masked intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <array>
#include <cstdint>

namespace zbfast::avx512 {
namespace {

// Lane indices into the 32 values of two vectors (a: 0..15, b: 16..31) for the stages with h < 16:
// split gathers the first members of each pair, then the second; merge puts them back.
struct Shuffles {
    alignas(64) std::uint32_t first[4][16], second[4][16], low[4][16], high[4][16];
    constexpr Shuffles() : first{}, second{}, low{}, high{} {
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
        const V q = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
        return _mm512_sub_epi32(_mm512_mullo_epi32(a, w), _mm512_mullo_epi32(q, p));
    }
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        const int k = stage(h);
        x = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.first[k]), b);
        y = _mm512_permutex2var_epi32(a, _mm512_load_si512(Lanes16.second[k]), b);
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        const int k = stage(h);
        a = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.low[k]), y);
        b = _mm512_permutex2var_epi32(x, _mm512_load_si512(Lanes16.high[k]), y);
    }
};

}  // namespace
}  // namespace zbfast::avx512

#define ZB_NTT_NS avx512
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_impl.inc"
