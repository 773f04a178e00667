// Products of two numbers in base 10^9: the one choice of a product's way, and the scalar columns.
#include "engine/multiply.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint64_t B = LimbBase;

// Adds a[0..na) x b[0..nb) into dst[0..na + nb - 1) column by column, na <= 16, and sets
// dst[na + nb - 1] to what carries out: the sixteen products of a column and what stands there
// stay below 2^64. dst's top limb must be zero and the sum must fit na + nb limbs.
void addColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb) {
    std::uint64_t carry = 0;
    for (std::int32_t k = 0; k < na + nb - 1; ++k) {
        std::uint64_t sum = dst[k] + carry;
        const std::int32_t first = k - nb + 1 > 0 ? k - nb + 1 : 0;
        const std::int32_t last = k < na - 1 ? k : na - 1;
        for (std::int32_t i = first; i <= last; ++i) sum += static_cast<std::uint64_t>(a[i]) * b[k - i];
        carry = sum / B;
        dst[k] = static_cast<Limb>(sum - carry * B);
    }
    assert(carry < B);
    dst[na + nb - 1] = static_cast<Limb>(carry);
}

}  // namespace

std::size_t multiplyWorkspaceBytes(std::int32_t maxProductLimbs, const TargetRecord& target) {
    return target.primes->workspaceBytes(maxProductLimbs);
}

void prepareMultiply(Multiplier& multiplier, void* block, std::int32_t maxProductLimbs, const TargetRecord& target) {
    multiplier = Multiplier{};
    multiplier.primes = target.primes;
    multiplier.longestProduct = maxProductLimbs;
    multiplier.transforms = target.primes->prepare(block, maxProductLimbs);
}

ProductWay productWay(const TargetRecord& target, std::int32_t na, std::int32_t nb) {
    const std::int32_t shorter = na < nb ? na : nb;
    const ColumnLimits& limits = target.columns;
    if (shorter <= limits.scalarShorter) return ProductWay::ScalarColumns;
    if (shorter <= limits.vectorShorter || na + nb <= limits.vectorProduct) return ProductWay::VectorColumns;
    return ProductWay::Transforms;
}

void multiplyByColumns(Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb) {
    if (na > nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    std::memset(dst, 0, sizeof(Limb) * static_cast<std::size_t>(na + nb));
    for (std::int32_t c = 0; c < na; c += 16) addColumns(dst + c, a + c, na - c < 16 ? na - c : 16, b, nb);
}

void multiplyNumbers(Multiplier& multiplier, Limb* dst, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb,
                     const TargetRecord& target) {
    void* const tables = multiplier.transforms.tables;
    assert(tables != nullptr && target.primes == multiplier.primes && na >= 1 && nb >= 1);
    assert(na + nb <= multiplier.longestProduct);
    switch (productWay(target, na, nb)) {
    case ProductWay::ScalarColumns: {
        // The spare transform buffer is free between products and holds any product prepared for.
        Limb* const product = multiplier.transforms.spare;
        multiplyByColumns(product, a, na, b, nb);
        std::memcpy(dst, product, sizeof(Limb) * static_cast<std::size_t>(na + nb));
        return;
    }
    case ProductWay::VectorColumns:
        return na <= nb ? target.vectorColumns(tables, a, na, b, nb, dst) : target.vectorColumns(tables, b, nb, a, na, dst);
    case ProductWay::Transforms:
        return target.multiply(tables, a, na, b, nb, target.primes->transformLength(na, nb), dst);
    }
}
