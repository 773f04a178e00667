// The product of a run's passes so far, kept as a few partial products of balanced sizes.
//
// Like a binary counter: every new partial product goes on top, and the top two are multiplied
// together while they are of the same size class (the same power of two of limbs). The product of
// all entries is at every moment the exact product of the passes pushed so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fast/tuning.h"
#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/target.h"

// Entries have fewer than 2^31 limbs, so their classes are 0 to 30. Once a push has settled the
// classes strictly decrease from the bottom: at most 31 entries stand, and one more while it settles.
inline constexpr std::int32_t MaxEntries = 32;
// A leaf (the passes folded in by the pass kernel) goes on the counter once it has LeafLimbs limbs,
// and every one at the end or before an exact digit count; a check's bounds take them as they are.
// The passes go round the Leaves leaves in turn, all multiplied at once (engine/limbs.h).
inline constexpr std::int32_t LeafLimbs = zbfast::tuning::LeafLimbs;
static_assert(LeafLimbs - 1 <= MaxLeafTop, "a leaf that takes more passes must leave room for them");

// The lengths of one product of two entries.
struct ProductShape {
    std::int32_t a = 0, b = 0;
};
// Where a counter notes its products of two entries, when given one (benchmarks replay them):
// shapes[0..capacity) gets the first ones; count goes on past capacity.
struct ProductLog {
    ProductShape* shapes = nullptr;
    std::int64_t capacity = 0;
    std::int64_t count = 0;
};

// A product lies in [low 10^lowExponent, high 10^highExponent], each mantissa in [10^18, 10^19]
// (a low of 10^19 never occurs; a high of 10^19 leaves the digit count undecided). As it starts: 1.
struct DigitBounds {
    std::uint64_t low = 1000000000000000000ull, high = 1000000000000000000ull;
    std::int64_t lowExponent = -18, highExponent = -18;
};

struct CounterEntry {
    std::int32_t offset = 0;  // into the arena
    std::int32_t limbs = 0;   // the top one is never zero
};

// The entries lie one after another from the bottom of the arena; each leaf gathers passes until it
// is long enough to go on top.
struct Counter {
    Limb* arena = nullptr;
    std::int32_t arenaLimbs = 0;
    const TargetRecord* target = nullptr;  // the products'
    Multiplier products;
    CounterEntry entry[MaxEntries];
    std::int32_t entries = 0;
    LeafSet leaves;
    LeafPasses leafPasses = nullptr;  // the target's own pass over the leaves, or multiplyLeaves
    std::int64_t exactCounts = 0;  // digit counts that needed the entries multiplied into one
    // bounds[i]: those of the product of entries 0..i, for the entries below boundsKnown (which
    // have not changed since): a digit count reads only the entries new since the last one.
    DigitBounds bounds[MaxEntries];
    std::int32_t boundsKnown = 0;
    ProductLog* log = nullptr;
};

// The workspace of a counter whose arena has arenaLimbs limbs, its products on target: their
// tables and buffers.
std::size_t counterWorkspaceBytes(std::int32_t arenaLimbs, const TargetRecord& target);

// Starts counter empty with the schedule's first limb (1, or 2) in its leaf. The arena (arenaLimbs
// limbs) must hold at least the final product and a limb more; the entries stay in it however
// their sizes fall. workspace: zeroed, counterWorkspaceBytes(arenaLimbs, target) bytes, owned by
// the caller; products run on target.
void startCounter(Counter& counter, void* workspace, Limb* arena, std::int32_t arenaLimbs, Limb firstLimb,
                  const TargetRecord& target);
// Multiplies the passes first, first + factorsPerPass, ..., last in (the counter's entries and
// leaves then hold their whole product, as counterDigits needs).
void pushPasses(Counter& counter, std::int32_t first, std::int32_t last, std::int32_t factorsPerPass);
// The exact digit count of the product, from the entries' leading limbs where they decide it;
// otherwise (or when exact) the entries are first multiplied into one.
std::int32_t counterDigits(Counter& counter, bool exact);
// Multiplies the entries out into number, whose limbs are the counter's arena; number then holds
// the product.
void multiplyOut(Counter& counter, LimbArray& number);

// The digit count of the product of numbers (each by its limbs, the top one not zero) from their
// top three limbs alone, bounding the product from below and above; -1 when the bounds differ.
std::int32_t boundedDigitCount(const Limb* const* numbers, const std::int32_t* limbs, std::int32_t count);
