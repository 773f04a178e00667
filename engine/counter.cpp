// The binary counter of partial products: leaves by the pass kernel, merges, digit counts, the end.
#include "engine/counter.h"

#include <cassert>
#include <cstddef>
#include <cstring>


namespace {

using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts

constexpr std::uint64_t B = LimbBase;
constexpr std::uint64_t Ten18 = 1000000000000000000ull;
constexpr std::uint64_t Ten19 = 10000000000000000000ull;

using Bounds = DigitBounds;

// floor(log2(limbs)), limbs >= 1.
std::int32_t sizeClass(std::int32_t limbs) { return 31 - __builtin_clz(static_cast<std::uint32_t>(limbs)); }

std::int32_t decimalDigits(Limb v) {
    std::int32_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

u128 powerOfTen(std::int32_t k) {
    u128 p = 1;
    for (std::int32_t i = 0; i < k; ++i) p *= 10;
    return p;
}

// The leading 19 digits of an entry, rounded down and up, from its top three limbs: the limbs
// below them make the value at most one unit of the third limb larger.
Bounds entryBounds(const Limb* limbs, std::int32_t count) {
    const std::int32_t top = count - 1;
    const std::int32_t used = count < 3 ? count : 3;
    u128 v = 0;
    for (std::int32_t i = top; i > top - used; --i) v = v * B + limbs[i];
    const bool exact = count <= 3;
    const std::int32_t digits = 9 * (used - 1) + decimalDigits(limbs[top]);
    const std::int64_t below = 9 * static_cast<std::int64_t>(count - used);  // decimal places not read
    Bounds b;
    if (exact && digits <= 19) {
        const u128 scale = powerOfTen(19 - digits);
        b.low = b.high = static_cast<std::uint64_t>(v * scale);
        b.lowExponent = b.highExponent = below - (19 - digits);
        return b;
    }
    // Three limbs or more: at least 19 digits.
    const u128 scale = powerOfTen(digits - 19);
    const u128 ceilingOf = exact ? v : v + 1;
    b.low = static_cast<std::uint64_t>(v / scale);
    b.high = static_cast<std::uint64_t>((ceilingOf + scale - 1) / scale);
    b.lowExponent = b.highExponent = below + (digits - 19);
    return b;
}

// mantissa x factor (both in [10^18, 10^19]) back into [10^18, 10^19], rounded down or up.
void scaleProduct(std::uint64_t& mantissa, std::int64_t& exponent, std::uint64_t factor, std::int64_t factorExponent,
                  bool up) {
    const u128 product = static_cast<u128>(mantissa) * factor;  // in [10^36, 10^38]
    const u128 divisor = product < static_cast<u128>(Ten18) * Ten19 ? Ten18 : Ten19;
    const u128 q = up ? (product + divisor - 1) / divisor : product / divisor;
    mantissa = static_cast<std::uint64_t>(q);
    exponent += factorExponent + (divisor == Ten18 ? 18 : 19);
}

// The product's bounds times an entry's.
void includeEntry(Bounds& product, const Limb* limbs, std::int32_t count) {
    const Bounds b = entryBounds(limbs, count);
    scaleProduct(product.low, product.lowExponent, b.low, b.lowExponent, false);
    scaleProduct(product.high, product.highExponent, b.high, b.highExponent, true);
}

// low 10^e >= 10^(18 + e) and high 10^e < 10^(19 + e): 19 + e digits; -1 where they differ.
std::int32_t boundedDigits(const Bounds& product) {
    if (product.lowExponent != product.highExponent || product.high >= Ten19) return -1;
    return static_cast<std::int32_t>(19 + product.lowExponent);
}

// The end of the top entry: where the next one goes.
std::int32_t topEnd(const Counter& counter) {
    if (counter.entries == 0) return 0;
    const CounterEntry& top = counter.entry[counter.entries - 1];
    return top.offset + top.limbs;
}

// Multiplies the top two entries into one, where the lower of them stood.
void mergeTop(Counter& counter) {
    assert(counter.entries >= 2);
    CounterEntry& a = counter.entry[counter.entries - 2];
    const CounterEntry& b = counter.entry[counter.entries - 1];
    assert(b.offset == a.offset + a.limbs);
    if (counter.boundsKnown > counter.entries - 2) counter.boundsKnown = counter.entries - 2;
    Limb* const at = counter.arena + a.offset;
    std::int32_t limbs = a.limbs + b.limbs;
    if (counter.log != nullptr) {
        ProductLog& log = *counter.log;
        if (log.count < log.capacity) log.shapes[log.count] = {a.limbs, b.limbs};
        ++log.count;
    }
    multiplyNumbers(counter.products, at, at, a.limbs, at + a.limbs, b.limbs, *counter.target);
    if (at[limbs - 1] == 0) --limbs;
    a.limbs = limbs;
    --counter.entries;
}

// The counter's rule: merge while the top entry's class reaches the one below it.
void settle(Counter& counter) {
    while (counter.entries >= 2 &&
           sizeClass(counter.entry[counter.entries - 1].limbs) >= sizeClass(counter.entry[counter.entries - 2].limbs)) {
        mergeTop(counter);
    }
}

void resetLeaf(Counter& counter, std::int32_t leaf, Limb first) {
    std::memset(counter.leaves.limb[leaf], 0, sizeof counter.leaves.limb[leaf]);
    counter.leaves.limb[leaf][0] = first;
    counter.leaves.top[leaf] = 0;
}

// Puts a leaf on top of the counter (unless it is still 1) and starts it anew. Entries take up to
// a limb each more than their product, so where the leaf would not fit the entries are merged
// first: all of them in one take no more room than the product of the passes pushed.
void pushLeaf(Counter& counter, std::int32_t leaf) {
    const Limb* const limbs = counter.leaves.limb[leaf];
    const std::int32_t count = counter.leaves.top[leaf] + 1;
    if (count == 1 && limbs[0] == 1) return;
    while (topEnd(counter) + count > counter.arenaLimbs && counter.entries >= 2) {
        mergeTop(counter);
        settle(counter);
    }
    const std::int32_t offset = topEnd(counter);
    assert(counter.entries < MaxEntries && offset + count <= counter.arenaLimbs);
    std::memcpy(counter.arena + offset, limbs, sizeof(Limb) * static_cast<std::size_t>(count));
    CounterEntry& e = counter.entry[counter.entries++];
    e.offset = offset;
    e.limbs = count;
    resetLeaf(counter, leaf, 1);
    settle(counter);
}

// Multiplies every entry into one, the smallest first.
void collapse(Counter& counter) {
    while (counter.entries >= 2) mergeTop(counter);
}

}  // namespace

std::int32_t boundedDigitCount(const Limb* const* numbers, const std::int32_t* limbs, std::int32_t count) {
    Bounds product;
    for (std::int32_t i = 0; i < count; ++i) includeEntry(product, numbers[i], limbs[i]);
    return boundedDigits(product);
}

std::size_t counterWorkspaceBytes(std::int32_t arenaLimbs, const TargetRecord& target) {
    return multiplyWorkspaceBytes(arenaLimbs, target);
}

void startCounter(Counter& counter, void* workspace, Limb* arena, std::int32_t arenaLimbs, Limb firstLimb,
                  const TargetRecord& target) {
    counter = Counter{};
    counter.arena = arena;
    counter.arenaLimbs = arenaLimbs;
    counter.target = &target;
    counter.leafPasses = target.leafPasses != nullptr ? target.leafPasses : multiplyLeaves;
    prepareMultiply(counter.products, workspace, arenaLimbs, target);
    for (std::int32_t leaf = 0; leaf < Leaves; ++leaf) resetLeaf(counter, leaf, leaf == 0 ? firstLimb : 1);
}

void pushPasses(Counter& counter, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass) {
    // Pass s + i f to leaf i; past the last pass a leaf is multiplied by 1.
    for (std::int32_t s = first; s <= last; s += Leaves * factorsPerPass) {
        std::uint64_t multipliers[Leaves];
        for (std::int32_t i = 0; i < Leaves; ++i) {
            const std::int32_t pass = s + i * factorsPerPass;
            multipliers[i] = pass <= last ? passMultiplier(pass, factorsPerPass) : 1;
        }
        counter.leafPasses(counter.leaves, multipliers);
        for (std::int32_t i = 0; i < Leaves; ++i) {
            if (counter.leaves.top[i] + 1 >= LeafLimbs) pushLeaf(counter, i);
        }
    }
    // The leaves keep what they hold for the next passes: pushed at every check, each would be one
    // more short entry and merge.
}

std::int32_t counterDigits(Counter& counter, bool exact) {
    if (!exact) {
        // As boundedDigitCount over the entries, bottom first; the bounds of the entries below the
        // top ones (those merged or pushed since) are the last check's.
        for (std::int32_t i = counter.boundsKnown; i < counter.entries; ++i) {
            counter.bounds[i] = i == 0 ? Bounds{} : counter.bounds[i - 1];
            includeEntry(counter.bounds[i], counter.arena + counter.entry[i].offset, counter.entry[i].limbs);
        }
        counter.boundsKnown = counter.entries;
        // Then the leaves, which change at every pass.
        Bounds product = counter.entries == 0 ? Bounds{} : counter.bounds[counter.entries - 1];
        for (std::int32_t i = 0; i < Leaves; ++i) {
            includeEntry(product, counter.leaves.limb[i], counter.leaves.top[i] + 1);
        }
        const std::int32_t digits = boundedDigits(product);
        if (digits > 0) return digits;
    }
    ++counter.exactCounts;
    for (std::int32_t i = 0; i < Leaves; ++i) pushLeaf(counter, i);
    collapse(counter);
    if (counter.entries == 0) return 1;  // nothing pushed yet: the product is 1
    const CounterEntry& e = counter.entry[0];
    LimbArray product;
    product.limb = counter.arena + e.offset;
    product.lastIndex = product.topIndex = e.limbs - 1;
    return exactDigitCount(product);
}

void multiplyOut(Counter& counter, LimbArray& number) {
    assert(number.limb == counter.arena && number.lastIndex + 1 == counter.arenaLimbs);
    for (std::int32_t i = 0; i < Leaves; ++i) pushLeaf(counter, i);
    collapse(counter);
    // The one entry left starts at the bottom: the number's limbs already hold the product.
    std::int32_t limbs = 1;
    if (counter.entries == 0) {
        number.limb[0] = 1;
    } else {
        assert(counter.entry[0].offset == 0);
        limbs = counter.entry[0].limbs;
    }
    std::memset(number.limb + limbs, 0, sizeof(Limb) * static_cast<std::size_t>(number.lastIndex + 1 - limbs));
    number.topIndex = limbs - 1;
    std::int32_t low = 0;
    while (number.limb[low] == 0) ++low;
    number.lowIndex = low;
    counter.entries = 0;
    counter.boundsKnown = 0;
}
