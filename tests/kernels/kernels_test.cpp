// The fast kernels and fused stretches against the reference kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/fast/fast.h"
#include "engine/fast/stretch.h"
#include "engine/limbs.h"
#include "engine/passes.h"
#include "engine/run.h"

namespace {

using zbfast::Engine;

constexpr std::uint64_t Max = 999999999999999999ULL;
constexpr Limb Nines = 999999999;

// A number in its own storage with room for growth above the given limbs.
struct Number {
    std::vector<Limb> storage;
    LimbArray a;
    Number(std::vector<Limb> limbs, std::int32_t room, std::int32_t lowIndex = 0) : storage(std::move(limbs)) {
        a.topIndex = static_cast<std::int32_t>(storage.size()) - 1;
        storage.resize(storage.size() + room, 0);
        a.limb = storage.data();
        a.lastIndex = static_cast<std::int32_t>(storage.size()) - 1;
        a.lowIndex = lowIndex;
    }
    Number(const Number& other) : storage(other.storage), a(other.a) { a.limb = storage.data(); }
};

std::vector<Engine> stretchEngines() {
    std::vector<Engine> engines;
    for (Engine e : {Engine::StretchGeneric, Engine::StretchAvx2, Engine::StretchAvx512}) {
        if (zbfast::engineAvailable(e)) engines.push_back(e);
    }
    return engines;
}

// Limbs 0..top equal, every limb above top zero, topIndex equal; lowIndex a valid one.
void expectSame(const LimbArray& got, const LimbArray& want, const std::string& where, bool sameLow) {
    ASSERT_EQ(got.topIndex, want.topIndex) << where;
    ASSERT_EQ(0, std::memcmp(got.limb, want.limb, sizeof(Limb) * (want.lastIndex + 1))) << where;
    if (sameLow) {
        ASSERT_EQ(got.lowIndex, want.lowIndex) << where;
    } else {
        ASSERT_LE(got.lowIndex, got.topIndex) << where;
        for (std::int32_t i = 0; i < got.lowIndex; ++i) ASSERT_EQ(got.limb[i], 0u) << where << " limb " << i;
    }
}

// Shapes that stress carries and skips: long runs of nines and of zeros, single limbs, pairs.
std::vector<std::vector<Limb>> adversarialNumbers() {
    std::vector<std::vector<Limb>> numbers = {
        {Nines}, {5}, {0, 5}, {Nines, Nines}, {Nines, Nines, Nines}, {1, 0, 0, 0, 0, 1}, {0, 0, 0, 7},
    };
    for (std::int32_t size : {63, 64, 65, 66, 67, 257, 1001}) {
        numbers.push_back(std::vector<Limb>(size, Nines));
        std::vector<Limb> zeros(size, 0);
        zeros.back() = 1;
        zeros[size / 2] = Nines;
        numbers.push_back(zeros);
        std::vector<Limb> alternating(size);
        for (std::int32_t i = 0; i < size; ++i) alternating[i] = i % 2 ? Nines : 0;
        alternating.back() = Nines;
        numbers.push_back(alternating);
    }
    std::mt19937 random(7);
    std::vector<Limb> mixed(777);
    for (Limb& l : mixed) l = random() % LimbBase;
    mixed.back() = 1;
    numbers.push_back(mixed);
    return numbers;
}

const std::uint64_t AdversarialMultipliers[] = {
    1, 2, 7, Nines, LimbBase, LimbBase + 1, Max, Max - 1, 999999999000000000ULL, 500000000500000000ULL,
    6249997500000ULL, 999997000002000000ULL, 123456789987654321ULL,
};

TEST(PortableKernel, AdversarialPassesMatchReference) {
    for (const auto& limbs : adversarialNumbers()) {
        for (std::int32_t low : {0, 1}) {
            for (std::uint64_t m : AdversarialMultipliers) {
                Number want(limbs, 4, low < static_cast<std::int32_t>(limbs.size()) && limbs[0] == 0 ? low : 0);
                Number got(want);
                multiplyByPassMultiplier(want.a, m);
                zbfast::passPortable(got.a, m);
                expectSame(got.a, want.a, "size " + std::to_string(limbs.size()) + " M " + std::to_string(m), true);
            }
        }
    }
}

TEST(PortableKernel, SpecimenPasses) {
    // 999999999 x (10^18 - 1) takes two new limbs; three nines take the lone limb and a pair.
    Number one({Nines}, 4);
    zbfast::passPortable(one.a, Max);
    EXPECT_EQ(std::vector<Limb>(one.storage.begin(), one.storage.begin() + 3), (std::vector<Limb>{1, Nines, 999999998}));
    Number three({Nines, Nines, Nines}, 4);
    zbfast::passPortable(three.a, Max);
    EXPECT_EQ(three.a.topIndex, 4);
    EXPECT_EQ(std::vector<Limb>(three.storage.begin(), three.storage.begin() + 5),
              (std::vector<Limb>{1, 0, Nines, 999999998, Nines}));
    Number skip({0, 5}, 4);
    zbfast::passPortable(skip.a, 7);
    EXPECT_EQ(skip.a.lowIndex, 1);
    EXPECT_EQ(skip.a.topIndex, 1);
    EXPECT_EQ(skip.storage[1], 35u);
}

// Every pass of both schedules, the portable kernel beside the reference.
TEST(PortableKernel, EveryPassOfBothSchedules) {
    for (std::int32_t factors : {3, 2}) {
        for (std::int32_t n : {43, 1000, 1001, 20000}) {
            LimbArray want, got;
            ASSERT_TRUE(sizeLimbArray(want, n));
            ASSERT_TRUE(sizeLimbArray(got, n));
            std::int32_t s = startProduct(want, n, factors);
            startProduct(got, n, factors);
            for (; s <= n; s += factors) {
                multiplyByPassMultiplier(want, passMultiplier(s, factors));
                zbfast::passPortable(got, passMultiplier(s, factors));
                expectSame(got, want, "F " + std::to_string(factors) + " n " + std::to_string(n) + " s " + std::to_string(s), true);
            }
            releaseLimbArray(want);
            releaseLimbArray(got);
        }
    }
}

// multiplyPasses over every stretch of a run, each engine beside the reference, compared at every check.
void walkStretches(std::int32_t n, std::int32_t factors, const std::vector<Engine>& engines) {
    ASSERT_TRUE(preparePasses(n, factors));
    LimbArray want;
    ASSERT_TRUE(sizeLimbArray(want, n));
    std::vector<LimbArray> got(engines.size());
    for (auto& g : got) {
        ASSERT_TRUE(sizeLimbArray(g, n));
        startProduct(g, n, factors);
    }
    std::int32_t s = startProduct(want, n, factors);
    std::int32_t threshold = 999;
    while (s <= n) {
        const std::int32_t last = stretchEnd(s, n, threshold, factors);
        zbfast::forceEngine(Engine::Reference);
        multiplyPasses(want, s, last, factors);
        for (std::size_t e = 0; e < engines.size(); ++e) {
            zbfast::forceEngine(engines[e]);
            multiplyPasses(got[e], s, last, factors);
            expectSame(got[e], want, std::string(zbfast::engineName(engines[e])) + " F " + std::to_string(factors) +
                                         " n " + std::to_string(n) + " at " + std::to_string(last), false);
        }
        s = last;
        if (s >= threshold) threshold += 1000;
        s += factors;
    }
    zbfast::forceEngine(Engine::Best);
    releaseLimbArray(want);
    for (auto& g : got) releaseLimbArray(g);
}

// One test per schedule, so the two run side by side.
class EveryCheck : public ::testing::TestWithParam<std::int32_t> {};
TEST_P(EveryCheck, EachEngineMatchesTheReference) {
    std::vector<Engine> engines = stretchEngines();
    engines.push_back(Engine::Best);
    engines.push_back(Engine::Portable);
    for (std::int32_t n : {2, 3, 13, 998, 1000, 1001, 2999, 12345, 100000}) walkStretches(n, GetParam(), engines);
}
INSTANTIATE_TEST_SUITE_P(Stretches, EveryCheck, ::testing::Values(3, 2));

// Blocks whose carries run through whole transforms: nines and zeros across block seams.
TEST(Stretches, AdversarialNumbersMatchPassByPass) {
    ASSERT_TRUE(preparePasses(1000000, 3));
    struct Case { std::int32_t first, last, factors; };
    const Case stretches[] = {{999001, 999997, 3}, {1, 997, 3}, {2499001, 2499999, 2}, {1, 51, 2}};
    std::vector<std::vector<Limb>> numbers = adversarialNumbers();
    numbers.push_back(std::vector<Limb>(20000, Nines));
    std::vector<Limb> sparse(15000, 0);
    for (std::size_t i = 0; i < sparse.size(); i += 4099) sparse[i] = Nines;
    sparse.back() = 3;
    numbers.push_back(sparse);
    for (const Case& c : stretches) {
        for (const auto& limbs : numbers) {
            Number want(limbs, 2 * (c.last - c.first) / c.factors + 8);
            zbfast::forceEngine(Engine::Reference);
            multiplyPasses(want.a, c.first, c.last, c.factors);
            for (Engine e : stretchEngines()) {
                Number got(limbs, 2 * (c.last - c.first) / c.factors + 8);
                zbfast::forceEngine(e);
                multiplyPasses(got.a, c.first, c.last, c.factors);
                expectSame(got.a, want.a, std::string(zbfast::engineName(e)) + " size " + std::to_string(limbs.size()) +
                                              " from " + std::to_string(c.first), false);
            }
        }
    }
    zbfast::forceEngine(Engine::Best);
}

// ceil(B^size / m) times m is B^size plus less than m: a long run of zero limbs, each of which the
// transform's digit sums reach as exactly 10^9, so every one is a carry out of a full limb.
__extension__ typedef unsigned __int128 Wide;
std::vector<Limb> ceilingQuotient(std::int32_t size, std::uint64_t m) {
    std::vector<Limb> q(size, 0);
    Wide rest = 1;  // the leading limb of B^size, dividing from the top
    for (std::int32_t i = size - 1; i >= 0; --i) {
        rest = rest * LimbBase;
        q[i] = static_cast<Limb>(rest / m);
        rest %= m;
    }
    for (std::int32_t i = 0; rest != 0 && i < size; ++i) {  // round up
        if (++q[i] < LimbBase) break;
        q[i] = 0;
    }
    return q;
}

TEST(Stretches, CarriesThroughRunsOfZeroLimbs) {
    ASSERT_TRUE(preparePasses(1000000, 3));
    struct Case { std::int32_t s, factors, size; };
    const Case cases[] = {{999998, 3, 1000}, {333331, 3, 777}, {2499999, 2, 1000}, {12345, 2, 300}};
    for (const Case& c : cases) {
        const std::uint64_t m = passMultiplier(c.s, c.factors);
        std::vector<Limb> limbs = ceilingQuotient(c.size, m);
        while (limbs.back() == 0) limbs.pop_back();
        Number want(limbs, 4);
        zbfast::forceEngine(Engine::Reference);
        multiplyPasses(want.a, c.s, c.s, c.factors);
        ASSERT_GT(want.a.topIndex, c.size - 3);
        ASSERT_EQ(want.storage[c.size / 2], 0u);  // the run of zeros is there
        for (Engine e : stretchEngines()) {
            Number got(limbs, 4);
            zbfast::forceEngine(e);
            multiplyPasses(got.a, c.s, c.s, c.factors);
            expectSame(got.a, want.a, std::string(zbfast::engineName(e)) + " M " + std::to_string(m), false);
        }
    }
    zbfast::forceEngine(Engine::Best);
}

TEST(Stretches, NoScratchWithoutMemory) {
    // Without its scratch the fused path falls back to pass by pass and stays exact.
    zbfast::releaseStretches();
    Number want({Nines, 3}, 40), got(want);
    zbfast::forceEngine(Engine::Reference);
    multiplyPasses(want.a, 1, 41, 2);
    zbfast::forceEngine(Engine::Best);
    multiplyPasses(got.a, 1, 41, 2);
    expectSame(got.a, want.a, "fallback", false);
}

}  // namespace
