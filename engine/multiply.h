// Products of two numbers in base 10^9: by columns for a short factor, by transforms for long ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fast/ntt.h"
#include "engine/fast/ntt_wide.h"
#include "engine/kernel.h"
#include "engine/limbs.h"

// The transforms' tables and buffers for products up to a length, in a block the caller owns.
struct Multiplier {
    zbfast::NttContext ctx;
    std::uint32_t* residues = nullptr;  // the three residues' buffer, laid out anew for each product
    std::int32_t longest = 0;           // limbs of the longest product prepared for
    // The 64-bit primes' kernel has tables and buffers of its own, in place of the others'.
    bool widePrimes = false;
    zbfast::WideContext wide;
};

// The bytes of the tables and buffers for products of up to maxProductLimbs limbs on kernel
// (Best: this CPU's); 0 when no transform is that long. The buffers are those of the longest
// product: its transform, and its residues a product's length apart. The 64-bit primes' kernel
// needs its own (the others share theirs).
std::size_t multiplyWorkspaceBytes(std::int32_t maxProductLimbs, Kernel kernel);
// Sets multiplier up for kernel in block (zeroed, multiplyWorkspaceBytes(maxProductLimbs, kernel)
// bytes, owned by the caller and kept for as long as multiplier is used).
void prepareMultiply(Multiplier& multiplier, void* block, std::int32_t maxProductLimbs, Kernel kernel);

// The shorter factor's length up to which a product goes by the columns below: on the scalar
// kernels, and on those of four lanes a shorter one. Those of eight lanes and more have faster
// columns of their own even there.
inline constexpr std::int32_t ColumnLimit = 24;
inline constexpr std::int32_t FourLaneColumnLimit = 16;
// That limit on kernel (not Best): ColumnLimit, FourLaneColumnLimit or 0.
std::int32_t scalarColumnLimit(Kernel kernel);

// dst[0..na + nb) = a[0..na) x b[0..nb), every limb below 10^9, na, nb >= 1, na + nb at most the
// prepared length. dst may overlap a and b. kernel (not Best, the one prepared for) runs the
// transforms.
void multiplyNumbers(Multiplier& multiplier, Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                     Kernel kernel);

// The same by columns alone, into dst that overlaps neither factor; any lengths.
void multiplyByColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb);
