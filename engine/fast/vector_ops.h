// The operations the 32-bit family's transform body needs of a target's vector, stated once.
#pragma once

#include <concepts>
#include <cstdint>

namespace zbfast {

// A target whose tables hold their constants in Montgomery's form (Primes32Montgomery) multiplies
// by them as mulMontgomeryConstant(a, w, wm, p) = (a w + (a wm mod 2^32) p) / 2^32, in [0, 2p).
template <typename W>
concept MontgomeryConstantOps = requires(typename W::V v) {
    { W::mulMontgomeryConstant(v, v, v, v) } -> std::same_as<typename W::V>;
};

// What the long stages, the loading and the parts use, one value at a time or a vector of
// Lanes: 32-bit lanes loaded and stored unaligned, wrapping add and sub, min (the body takes only
// min(x, x - m) for x < 2m, m <= 2^31, which an unsigned minimum or a sign test gives), and the
// multiplication by the tables' constants: mulShoup(a, w, wq, p) = a w - floor(a wq / 2^32) p, in
// [0, 2p), or Montgomery's above.
template <typename W>
concept LaneOps = requires(typename W::V v, std::uint32_t* p, const std::uint32_t* cp, std::uint32_t x) {
    { W::Lanes } -> std::convertible_to<int>;
    { W::load(cp) } -> std::same_as<typename W::V>;
    W::store(p, v);
    { W::set1(x) } -> std::same_as<typename W::V>;
    { W::add(v, v) } -> std::same_as<typename W::V>;
    { W::sub(v, v) } -> std::same_as<typename W::V>;
    { W::min(v, v) } -> std::same_as<typename W::V>;
} && (MontgomeryConstantOps<W> || requires(typename W::V v) {
    { W::mulShoup(v, v, v, v) } -> std::same_as<typename W::V>;
});

// A target's vector (its Vec), beside LaneOps:
// - LogLanes = log2 Lanes; split(h, a, b, x, y) takes two vectors to the first and the second
//   members of the pairs of a stage of half-length h < Lanes (lane i of x with j = i mod h),
//   merge(h, x, y, a, b) undoes it;
// - mulMontgomery(a, b, p, m) = a b / 2^32 mod p in [0, 2p) for a, b < 2p, m = -1/p mod 2^32;
// - the same register as 64-bit lanes: set64, mulEven (the products of the even 32-bit lanes),
//   evenLanes and oddLanes (the even or odd 32-bit lanes alone), add64, and interleave(even, odd)
//   back to 32-bit lanes from the low halves; divideByBase(v, q, r): v = q 10^9 + r for lanes below
//   2 10^18, q the quotient or one less, so that r < 10^9 + 2^12;
// - shiftIn1 and shiftIn2(prev, cur): cur's lanes one or two up, prev's top lanes coming in below;
//   shiftRight by bits; addToFirst (to lane 0 alone); anyAtLeast(x, bound): some lane >= bound.
// A target may also have resplit(from, to, x, y) (a split for from made one for to, to = from / 2
// or 2 from) and splitDigits(x0, x1, x2, split, d0, d1, d2) (a coefficient's three base-10^9
// digits): the body uses them where they are, and merge and split or 64-bit lanes where not.
template <typename W>
concept TransformVector =
    LaneOps<W> && requires(typename W::V v, typename W::V& out, std::int32_t h, std::uint64_t x64, std::uint32_t x) {
        { W::LogLanes } -> std::convertible_to<int>;
        W::split(h, v, v, out, out);
        W::merge(h, v, v, out, out);
        { W::mulMontgomery(v, v, v, v) } -> std::same_as<typename W::V>;
        { W::set64(x64) } -> std::same_as<typename W::V>;
        { W::mulEven(v, v) } -> std::same_as<typename W::V>;
        { W::evenLanes(v) } -> std::same_as<typename W::V>;
        { W::oddLanes(v) } -> std::same_as<typename W::V>;
        { W::add64(v, v) } -> std::same_as<typename W::V>;
        { W::interleave(v, v) } -> std::same_as<typename W::V>;
        W::divideByBase(v, out, out);
        { W::shiftIn1(v, v) } -> std::same_as<typename W::V>;
        { W::shiftIn2(v, v) } -> std::same_as<typename W::V>;
        { W::shiftRight(v, 1) } -> std::same_as<typename W::V>;
        { W::addToFirst(v, x) } -> std::same_as<typename W::V>;
        { W::anyAtLeast(v, x) } -> std::same_as<bool>;
    };

}  // namespace zbfast
