// Products of two numbers in base 10^9: by columns for a short factor, by transforms for long ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/limbs.h"
#include "engine/target.h"

// A prime family's tables and buffers for products up to a length, in a block the caller owns.
struct Multiplier {
    const PrimeFamily* primes = nullptr;
    Transforms transforms;
    std::int32_t longestProduct = 0;  // limbs of the longest product prepared for
};

// The bytes of the tables and buffers for products of up to maxProductLimbs limbs on target's
// prime family; 0 when no transform is that long.
std::size_t multiplyWorkspaceBytes(std::int32_t maxProductLimbs, const TargetRecord& target);
// Sets multiplier up for target's prime family in block (zeroed, multiplyWorkspaceBytes(
// maxProductLimbs, target) bytes, owned by the caller and kept for as long as multiplier is used).
void prepareMultiply(Multiplier& multiplier, void* block, std::int32_t maxProductLimbs, const TargetRecord& target);

// How one product is made, from its target's column limits.
enum class ProductWay { ScalarColumns, VectorColumns, Transforms };
ProductWay productWay(const TargetRecord& target, std::int32_t na, std::int32_t nb);

// dst[0..na + nb) = a[0..na) x b[0..nb), every limb below 10^9, na, nb >= 1, na + nb at most the
// prepared length, on target, which must be of the prime family multiplier was prepared for.
// dst may overlap a and b.
void multiplyNumbers(Multiplier& multiplier, Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                     const TargetRecord& target);

// The same by columns alone, into dst that overlaps neither factor; any lengths.
void multiplyByColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb);
