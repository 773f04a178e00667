// The binary counter of partial products: leaves by the pass kernel, merges, digit counts, the end.
#include "engine/counter.h"

#include <cassert>
#include <cstddef>
#include <cstring>


namespace {

using Wide = __uint128_t;

constexpr std::uint64_t B = LimbBase;
constexpr std::uint64_t Ten18 = 1000000000000000000ull;
constexpr std::uint64_t Ten19 = 10000000000000000000ull;

// value lies in [low 10^lowExponent, high 10^highExponent], each mantissa in [10^18, 10^19]
// (a low of 10^19 never occurs; a high of 10^19 leaves the digit count undecided).
struct Bounds {
    std::uint64_t low = Ten18, high = Ten18;
    std::int64_t lowExponent = -18, highExponent = -18;
};

std::int32_t sizeClass(std::int32_t limbs) {
    std::int32_t c = 0;
    while ((limbs >> (c + 1)) != 0) ++c;
    return c;
}

std::int32_t decimalDigits(Wide v) {
    std::int32_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

Wide powerOfTen(std::int32_t k) {
    Wide p = 1;
    for (std::int32_t i = 0; i < k; ++i) p *= 10;
    return p;
}

// The leading 19 digits of an entry, rounded down and up, from its top three limbs: the limbs
// below them make the value at most one unit of the third limb larger.
Bounds entryBounds(const Limb* limbs, std::int32_t count) {
    const std::int32_t top = count - 1;
    const std::int32_t used = count < 3 ? count : 3;
    Wide v = 0;
    for (std::int32_t i = top; i > top - used; --i) v = v * B + limbs[i];
    const bool exact = count <= 3;
    const std::int32_t digits = decimalDigits(v);
    const std::int64_t below = 9 * static_cast<std::int64_t>(count - used);  // decimal places not read
    Bounds b;
    if (exact && digits <= 19) {
        const Wide scale = powerOfTen(19 - digits);
        b.low = b.high = static_cast<std::uint64_t>(v * scale);
        b.lowExponent = b.highExponent = below - (19 - digits);
        return b;
    }
    // Three limbs or more: at least 19 digits.
    const Wide scale = powerOfTen(digits - 19);
    const Wide ceilingOf = exact ? v : v + 1;
    b.low = static_cast<std::uint64_t>(v / scale);
    b.high = static_cast<std::uint64_t>((ceilingOf + scale - 1) / scale);
    b.lowExponent = b.highExponent = below + (digits - 19);
    return b;
}

// mantissa x factor (both in [10^18, 10^19]) back into [10^18, 10^19], rounded down or up.
void scaleProduct(std::uint64_t& mantissa, std::int64_t& exponent, std::uint64_t factor, std::int64_t factorExponent,
                  bool up) {
    const Wide product = static_cast<Wide>(mantissa) * factor;  // in [10^36, 10^38]
    const Wide divisor = product < static_cast<Wide>(Ten18) * Ten19 ? Ten18 : Ten19;
    const Wide q = up ? (product + divisor - 1) / divisor : product / divisor;
    mantissa = static_cast<std::uint64_t>(q);
    exponent += factorExponent + (divisor == Ten18 ? 18 : 19);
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
    Limb* const at = counter.arena + a.offset;
    std::int32_t limbs = a.limbs + b.limbs;
    if (counter.log != nullptr) {
        ProductLog& log = *counter.log;
        if (log.count < log.room) log.shapes[log.count] = {a.limbs, b.limbs};
        ++log.count;
    }
    multiplyNumbers(counter.products, at, at, a.limbs, at + a.limbs, b.limbs, counter.kernel);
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

// The leaf as the pass kernel sees it.
LimbArray leafOf(Counter& counter) {
    LimbArray leaf;
    leaf.limb = counter.leafLimbs;
    leaf.lastIndex = LeafRoom - 1;
    leaf.topIndex = counter.leafTop;
    leaf.lowIndex = counter.leafLow;
    return leaf;
}

// The pass multiplier of s in the pair scheme's terms.
PassFactor passFactorOf(std::int32_t s, std::int32_t factorsPerPass) {
    const std::uint64_t multiplier = passMultiplier(s, factorsPerPass);
    return passFactor(static_cast<std::uint32_t>(multiplier / B), static_cast<std::uint32_t>(multiplier % B));
}

// The leaf times two pass multipliers in one sweep, the second pass a pair behind the first: each
// pass is a chain of carries that waits on its divisions, and the two chains run side by side.
// The pairs start at the leaf's lowest limb and run over the zeros above its top as far as the
// products reach: the first one's top + 3 limbs, the second's top + 5.
void multiplyLeafTwice(Counter& counter, const PassFactor& first, const PassFactor& second) {
    Limb* const x = counter.leafLimbs;
    if (x[counter.leafLow] == 0) ++counter.leafLow;
    const std::int32_t low = counter.leafLow, top = counter.leafTop;
    const std::int32_t pairs = (top + 4 - low) / 2;  // cover low .. top + 2
    assert(low + 2 * pairs + 2 <= LeafRoom);
    std::uint64_t carry1 = 0, carry2 = 0;
    multiplyPair(x, low, first, carry1);
    for (std::int32_t i = 1; i < pairs; ++i) {
        multiplyPair(x, low + 2 * i, first, carry1);
        multiplyPair(x, low + 2 * i - 2, second, carry2);
    }
    multiplyPair(x, low + 2 * pairs - 2, second, carry2);
    multiplyPair(x, low + 2 * pairs, second, carry2);
    assert(carry1 == 0 && carry2 == 0);
    std::int32_t newTop = top + 4;
    while (x[newTop] == 0) --newTop;
    counter.leafTop = newTop;
}

void resetLeaf(Counter& counter, Limb first) {
    std::memset(counter.leafLimbs, 0, sizeof counter.leafLimbs);
    counter.leafLimbs[0] = first;
    counter.leafTop = counter.leafLow = 0;
}

// Puts the leaf on top of the counter (unless it is still 1) and starts a new one. Entries take
// up to a limb each more than their product, so where the leaf would not fit the entries are
// merged first: all of them in one take no more room than the product of the passes pushed.
void pushLeaf(Counter& counter) {
    if (counter.leafTop == 0 && counter.leafLimbs[0] == 1) return;
    const std::int32_t limbs = counter.leafTop + 1;
    while (topEnd(counter) + limbs > counter.room && counter.entries >= 2) {
        mergeTop(counter);
        settle(counter);
    }
    const std::int32_t offset = topEnd(counter);
    assert(counter.entries < MaxEntries && offset + limbs <= counter.room);
    std::memcpy(counter.arena + offset, counter.leafLimbs, sizeof(Limb) * static_cast<std::size_t>(limbs));
    CounterEntry& e = counter.entry[counter.entries++];
    e.offset = offset;
    e.limbs = limbs;
    resetLeaf(counter, 1);
    settle(counter);
}

// Multiplies every entry into one, the smallest first.
void collapse(Counter& counter) {
    while (counter.entries >= 2) mergeTop(counter);
}

}  // namespace

std::int32_t boundedDigitCount(const Limb* const* numbers, const std::int32_t* limbs, std::int32_t count) {
    Bounds product;
    for (std::int32_t i = 0; i < count; ++i) {
        const Bounds b = entryBounds(numbers[i], limbs[i]);
        scaleProduct(product.low, product.lowExponent, b.low, b.lowExponent, false);
        scaleProduct(product.high, product.highExponent, b.high, b.highExponent, true);
    }
    // low 10^e >= 10^(18 + e) and high 10^e < 10^(19 + e): 19 + e digits.
    if (product.lowExponent != product.highExponent || product.high >= Ten19) return -1;
    return static_cast<std::int32_t>(19 + product.lowExponent);
}

std::size_t counterWorkspaceBytes(std::int32_t room, Kernel kernel) { return multiplyWorkspaceBytes(room, kernel); }

void startCounter(Counter& counter, void* workspace, Limb* arena, std::int32_t room, Limb firstLimb, Kernel kernel) {
    counter = Counter{};
    counter.arena = arena;
    counter.room = room;
    counter.kernel = kernel == Kernel::Best ? bestKernel() : kernel;
    prepareMultiply(counter.products, workspace, room, counter.kernel);
    resetLeaf(counter, firstLimb);
}

void pushPasses(Counter& counter, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass) {
    std::int32_t s = first;
    for (; s + factorsPerPass <= last; s += 2 * factorsPerPass) {
        multiplyLeafTwice(counter, passFactorOf(s, factorsPerPass), passFactorOf(s + factorsPerPass, factorsPerPass));
        if (counter.leafTop + 1 >= LeafLimbs) pushLeaf(counter);
    }
    if (s <= last) {
        LimbArray leaf = leafOf(counter);
        multiplyByPassMultiplier(leaf, passMultiplier(s, factorsPerPass));
        counter.leafTop = leaf.topIndex;
        counter.leafLow = leaf.lowIndex;
    }
    pushLeaf(counter);
}

std::int32_t counterDigits(Counter& counter, bool exact) {
    if (!exact) {
        const Limb* numbers[MaxEntries];
        std::int32_t limbs[MaxEntries];
        for (std::int32_t i = 0; i < counter.entries; ++i) {
            numbers[i] = counter.arena + counter.entry[i].offset;
            limbs[i] = counter.entry[i].limbs;
        }
        const std::int32_t digits = boundedDigitCount(numbers, limbs, counter.entries);
        if (digits > 0) return digits;
    }
    ++counter.exactCounts;
    collapse(counter);
    if (counter.entries == 0) return 1;  // nothing pushed yet: the product is 1
    const CounterEntry& e = counter.entry[0];
    LimbArray product;
    product.limb = counter.arena + e.offset;
    product.lastIndex = product.topIndex = e.limbs - 1;
    return exactDigitCount(product);
}

void multiplyOut(Counter& counter, LimbArray& number) {
    assert(number.limb == counter.arena && number.lastIndex + 1 == counter.room);
    pushLeaf(counter);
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
}
