// The transforms built with NEON (four lanes), which every aarch64 CPU has.
#include <arm_neon.h>

#include <cstdint>

#include "engine/fast/primes32.h"
#include "engine/fast/vector_ops.h"

namespace zbfast::neon {
namespace {

struct Vec {
    // 32-bit lanes; the 64-bit operations below read and write the same register as two 64-bit lanes.
    using V = uint32x4_t;
    static constexpr int Lanes = 4;
    static constexpr int LogLanes = 2;
    static V load(const std::uint32_t* p) { return vld1q_u32(p); }
    static void store(std::uint32_t* p, V v) { vst1q_u32(p, v); }
    static V set1(std::uint32_t x) { return vdupq_n_u32(x); }
    static V add(V a, V b) { return vaddq_u32(a, b); }
    static V sub(V a, V b) { return vsubq_u32(a, b); }
    static V min(V a, V b) { return vminq_u32(a, b); }
    // a w - floor(a wq / 2^32) p, lane by lane, in [0, 2p).
    static V mulShoup(V a, V w, V wq, V p) {
        const uint64x2_t low = vmull_u32(vget_low_u32(a), vget_low_u32(wq));
        const uint64x2_t high = vmull_high_u32(a, wq);
        const V q = vuzp2q_u32(vreinterpretq_u32_u64(low), vreinterpretq_u32_u64(high));
        return vmlsq_u32(vmulq_u32(a, w), q, p);
    }
    // Stages with h < 4 over two vectors a (values 0..3) and b (4..7): x holds the first member of
    // each pair, y the second, lane i of x having j = i mod h; merge undoes split.
    static void split(std::int32_t h, V a, V b, V& x, V& y) {
        if (h == 2) {
            x = vcombine_u32(vget_low_u32(a), vget_low_u32(b));
            y = vcombine_u32(vget_high_u32(a), vget_high_u32(b));
        } else {
            x = vuzp1q_u32(a, b);
            y = vuzp2q_u32(a, b);
        }
    }
    static void merge(std::int32_t h, V x, V y, V& a, V& b) {
        if (h == 2) {
            a = vcombine_u32(vget_low_u32(x), vget_low_u32(y));
            b = vcombine_u32(vget_high_u32(x), vget_high_u32(y));
        } else {
            a = vzip1q_u32(x, y);
            b = vzip2q_u32(x, y);
        }
    }
    // a b / 2^32 mod p in [0, 2p) for a, b < 2p, with m = -1/p mod 2^32 (Montgomery).
    static V mulMontgomery(V a, V b, V p, V m) {
        const uint64x2_t low = vmull_u32(vget_low_u32(a), vget_low_u32(b));
        const uint64x2_t high = vmull_high_u32(a, b);
        const V k = vmulq_u32(vuzp1q_u32(vreinterpretq_u32_u64(low), vreinterpretq_u32_u64(high)), m);
        const uint64x2_t lowSum = vmlal_u32(low, vget_low_u32(k), vget_low_u32(p));
        const uint64x2_t highSum = vmlal_high_u32(high, k, p);
        return vuzp2q_u32(vreinterpretq_u32_u64(lowSum), vreinterpretq_u32_u64(highSum));
    }
    // 64-bit lanes: the products of the even 32-bit lanes, the even or odd 32-bit lanes alone.
    static uint64x2_t lanes64(V x) { return vreinterpretq_u64_u32(x); }
    static V lanes32(uint64x2_t x) { return vreinterpretq_u32_u64(x); }
    static V set64(std::uint64_t x) { return lanes32(vdupq_n_u64(x)); }
    static V mulEven(V a, V b) { return lanes32(vmull_u32(vmovn_u64(lanes64(a)), vmovn_u64(lanes64(b)))); }
    static V evenLanes(V x) { return lanes32(vandq_u64(lanes64(x), vdupq_n_u64(0xFFFFFFFFull))); }
    static V oddLanes(V x) { return lanes32(vshrq_n_u64(lanes64(x), 32)); }
    static V add64(V a, V b) { return lanes32(vaddq_u64(lanes64(a), lanes64(b))); }
    // 32-bit lanes: even ones from the low halves of even's 64-bit lanes, odd ones from odd's.
    static V interleave(V even, V odd) { return vtrn1q_u32(even, odd); }
    // v = q 10^9 + r for 64-bit lanes below 2 10^18, q the quotient or one less (see
    // BaseReciprocal), so that r < 10^9 + 2^12.
    static void divideByBase(V v, V& quotient, V& remainder) {
        const uint64x2_t q = vcvtq_u64_f64(vmulq_n_f64(vcvtq_f64_u64(lanes64(v)), BaseReciprocal));
        quotient = lanes32(q);
        remainder = lanes32(vsubq_u64(lanes64(v), vmull_n_u32(vmovn_u64(q), LimbBase)));
    }
    // Lane i of the result is lane i - 1 (i - 2) of cur, the top lanes of prev coming in below.
    static V shiftIn1(V prev, V cur) { return vextq_u32(prev, cur, 3); }
    static V shiftIn2(V prev, V cur) { return vextq_u32(prev, cur, 2); }
    static V shiftRight(V x, int bits) { return vshlq_u32(x, vdupq_n_s32(-bits)); }
    static V addToFirst(V x, std::uint32_t value) { return vaddq_u32(x, vsetq_lane_u32(value, vdupq_n_u32(0), 0)); }
    static bool anyAtLeast(V x, std::uint32_t bound) { return vmaxvq_u32(x) >= bound; }
};
static_assert(TransformVector<Vec>);

}  // namespace

}  // namespace zbfast::neon

#define ZB_NTT_NS neon
#define ZB_NTT_VECTOR
#include "engine/fast/ntt_body.inc"
