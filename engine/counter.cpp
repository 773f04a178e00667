// The binary counter of partial products: leaves by the pass kernel, merges, digit counts, the end.
#include "engine/counter.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "engine/multiply.h"
#include "platform/platform.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t B = LimbBase;
constexpr std::uint64_t Ten18 = 1000000000000000000ull;
constexpr std::uint64_t Ten19 = 10000000000000000000ull;

// A leaf (the passes folded in by the pass kernel) goes on the counter once it has this many limbs.
constexpr std::int32_t LeafLimbs = 8;
constexpr std::int32_t LeafRoom = LeafLimbs + 4;  // a pass adds at most two limbs
// Classes strictly decrease from the bottom of the counter, so 32 entries and one new are enough.
constexpr std::int32_t MaxEntries = 40;

// value lies in [low 10^lowExponent, high 10^highExponent], each mantissa in [10^18, 10^19]
// (a low of 10^19 never occurs; a high of 10^19 leaves the digit count undecided).
struct Bounds {
    std::uint64_t low = Ten18, high = Ten18;
    std::int64_t lowExponent = -18, highExponent = -18;
};

struct Entry {
    std::int32_t offset = 0;  // into the arena
    std::int32_t limbs = 0;   // the top one is never zero
};

struct Counter {
    void* block = nullptr;
    Limb* arena = nullptr;
    std::int32_t capacity = 0;  // limbs of the arena
    Entry entry[MaxEntries];
    std::int32_t entries = 0;
    Limb leafLimbs[LeafRoom] = {};
    LimbArray leaf;
    std::int64_t exactCounts = 0;
    MergeObserver observer = nullptr;
};
Counter counter;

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

void observe(std::int32_t limbs, bool done) {
    if (counter.observer != nullptr) counter.observer(sizeClass(limbs), done);
}

// Multiplies the top two entries into one, where the lower of them stood.
void mergeTop(Kernel kernel) {
    assert(counter.entries >= 2);
    Entry& a = counter.entry[counter.entries - 2];
    const Entry& b = counter.entry[counter.entries - 1];
    assert(b.offset == a.offset + a.limbs);
    Limb* const at = counter.arena + a.offset;
    std::int32_t limbs = a.limbs + b.limbs;
    observe(limbs, false);
    multiplyNumbers(at, at, a.limbs, at + a.limbs, b.limbs, kernel);
    observe(limbs, true);
    if (at[limbs - 1] == 0) --limbs;
    a.limbs = limbs;
    --counter.entries;
}

// The counter's rule: merge while the top entry's class reaches the one below it.
void settle(Kernel kernel) {
    while (counter.entries >= 2 &&
           sizeClass(counter.entry[counter.entries - 1].limbs) >= sizeClass(counter.entry[counter.entries - 2].limbs)) {
        mergeTop(kernel);
    }
}

void resetLeaf() {
    std::memset(counter.leafLimbs, 0, sizeof counter.leafLimbs);
    counter.leafLimbs[0] = 1;
    counter.leaf.limb = counter.leafLimbs;
    counter.leaf.lastIndex = LeafRoom - 1;
    counter.leaf.topIndex = 0;
    counter.leaf.lowIndex = 0;
}

// Puts the leaf on top of the counter (unless it is still 1) and starts a new one.
void pushLeaf(Kernel kernel) {
    const LimbArray& leaf = counter.leaf;
    if (leaf.topIndex == 0 && leaf.limb[0] == 1) return;
    const std::int32_t limbs = leaf.topIndex + 1;
    const std::int32_t offset =
        counter.entries == 0 ? 0 : counter.entry[counter.entries - 1].offset + counter.entry[counter.entries - 1].limbs;
    assert(counter.entries < MaxEntries && offset + limbs <= counter.capacity);
    std::memcpy(counter.arena + offset, leaf.limb, sizeof(Limb) * static_cast<std::size_t>(limbs));
    Entry& e = counter.entry[counter.entries++];
    e.offset = offset;
    e.limbs = limbs;
    resetLeaf();
    settle(kernel);
}

// Multiplies every entry into one, the smallest first.
void collapse(Kernel kernel) {
    while (counter.entries >= 2) mergeTop(kernel);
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

bool prepareCounter(std::int32_t n, Kernel kernel) {
    releaseCounter();
    // The entries never hold more limbs than their product plus one limb an entry, and the
    // product of the passes never more than n!'s array. One block holds them and the products'
    // tables and buffers.
    const std::int32_t capacity = lastIndexFor(n) + 1 + MaxEntries + LeafRoom;
    const std::size_t arenaBytes = (static_cast<std::size_t>(capacity) * sizeof(Limb) + 63) / 64 * 64;
    const std::size_t multiplyBytes = multiplyWorkspaceBytes(capacity, kernel);
    if (multiplyBytes == 0) return false;
    void* block = platform::allocateZeroed(arenaBytes + multiplyBytes);
    if (block == nullptr) return false;
    counter.block = block;
    counter.arena = static_cast<Limb*>(block);
    counter.capacity = capacity;
    prepareMultiply(static_cast<unsigned char*>(block) + arenaBytes, capacity, kernel);
    return true;
}

void releaseCounter() {
    releaseMultiply();
    platform::release(counter.block);
    const MergeObserver observer = counter.observer;
    counter = Counter{};
    counter.observer = observer;
}

void startCounter(Limb firstLimb) {
    assert(counter.block != nullptr);
    counter.entries = 0;
    counter.exactCounts = 0;
    resetLeaf();
    counter.leafLimbs[0] = firstLimb;
}

void pushPasses(std::int32_t first, std::int32_t last, std::int32_t factorsPerPass, Kernel kernel) {
    for (std::int32_t s = first; s <= last; s += factorsPerPass) {
        multiplyByPassMultiplier(counter.leaf, passMultiplier(s, factorsPerPass));
        if (counter.leaf.topIndex + 1 >= LeafLimbs) pushLeaf(kernel);
    }
    pushLeaf(kernel);
}

std::int32_t counterDigits(Kernel kernel, bool exact) {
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
    collapse(kernel);
    if (counter.entries == 0) return 1;  // nothing pushed yet: the product is 1
    const Entry& e = counter.entry[0];
    LimbArray product;
    product.limb = counter.arena + e.offset;
    product.lastIndex = product.topIndex = e.limbs - 1;
    return exactDigitCount(product);
}

void multiplyOut(LimbArray& number, Kernel kernel) {
    pushLeaf(kernel);
    collapse(kernel);
    std::int32_t limbs = 1;
    if (counter.entries == 0) {
        number.limb[0] = 1;
    } else {
        const Entry& e = counter.entry[0];
        limbs = e.limbs;
        assert(limbs <= number.lastIndex + 1);
        std::memcpy(number.limb, counter.arena + e.offset, sizeof(Limb) * static_cast<std::size_t>(limbs));
    }
    std::memset(number.limb + limbs, 0, sizeof(Limb) * static_cast<std::size_t>(number.lastIndex + 1 - limbs));
    number.topIndex = limbs - 1;
    std::int32_t low = 0;
    while (number.limb[low] == 0) ++low;
    number.lowIndex = low;
    counter.entries = 0;
}

CounterShape counterShape() { return {counter.entries, counter.exactCounts}; }

void observeMerges(MergeObserver observer) { counter.observer = observer; }
