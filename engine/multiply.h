// Products of two numbers in base 10^9: by columns for a short factor, by transforms for long ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernel.h"
#include "engine/limbs.h"

// The bytes of the tables and buffers for products of up to maxProductLimbs limbs on kernel (Best:
// the CPU's best); 0 when no transform is that long. The 64-bit primes' kernel has tables and
// buffers of its own; all others share theirs.
std::size_t multiplyWorkspaceBytes(std::int32_t maxProductLimbs, Kernel kernel);
// Sets the tables up in block (zeroed, of multiplyWorkspaceBytes, owned by the caller).
void prepareMultiply(void* block, std::int32_t maxProductLimbs, Kernel kernel);
// Forgets the block.
void releaseMultiply();

// The shorter factor's length up to which a product goes by columns.
inline constexpr std::int32_t ColumnLimit = 24;

// dst[0..na + nb) = a[0..na) x b[0..nb), every limb below 10^9, na, nb >= 1, na + nb at most the
// prepared size. dst may overlap a and b. kernel (not Best, and one whose tables were prepared) runs
// the transforms.
void multiplyNumbers(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Kernel kernel);

// The same by columns alone, into dst that overlaps neither factor; any lengths.
void multiplyByColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb);
