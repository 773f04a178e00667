// The fast engines and fused stretches against the reference kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/factorial.h"
#include "engine/fast/stretch.h"
#include "engine/limbs.h"
#include "tests/support/limbs.h"

namespace {

constexpr Limb Nines = 999999999;

std::vector<Engine> stretchEngines() {
    std::vector<Engine> engines;
    for (Engine e : {Engine::Generic, Engine::Avx2, Engine::Avx512}) {
        if (engineAvailable(e)) engines.push_back(e);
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

// What a run shows at its progress checks, and the product it ends with.
struct Trace {
    std::vector<std::pair<std::int32_t, std::int32_t>> checks;  // pass value, digit count
    std::string product;
};

Trace traceRun(std::int32_t n, std::int32_t factors, Engine engine) {
    Trace trace;
    LimbArray number;
    EXPECT_TRUE(sizeLimbArray(number, n));
    EXPECT_TRUE(prepareFactorial(n, factors));
    const bool done = computeFactorial(number, n, factors, engine, [&](std::int32_t s, std::int32_t digits) {
        trace.checks.emplace_back(s, digits);
        return true;
    });
    EXPECT_TRUE(done);
    trace.product = decimal(number);
    releaseLimbArray(number);
    return trace;
}

// Every engine's checks and product beside the reference's.
void compareRuns(std::int32_t n, std::int32_t factors, const std::vector<Engine>& engines) {
    const Trace want = traceRun(n, factors, Engine::Reference);
    for (Engine e : engines) {
        const Trace got = traceRun(n, factors, e);
        const std::string where = std::string(engineName(e)) + " F " + std::to_string(factors) + " n " + std::to_string(n);
        EXPECT_EQ(got.checks, want.checks) << where;
        EXPECT_TRUE(got.product == want.product) << where;
    }
}

// One test per schedule, so the two run side by side.
class EveryCheck : public ::testing::TestWithParam<std::int32_t> {};
TEST_P(EveryCheck, EachEngineMatchesTheReference) {
    std::vector<Engine> engines = stretchEngines();
    engines.push_back(Engine::Best);
    for (std::int32_t n : {2, 3, 13, 998, 1000, 1001, 2999, 12345, 100000}) compareRuns(n, GetParam(), engines);
}
INSTANTIATE_TEST_SUITE_P(Stretches, EveryCheck, ::testing::Values(3, 2));

// Blocks whose carries run through whole transforms: nines and zeros across block seams.
// The passes first, first + factors, ..., last one by one with the reference kernel.
void passByPass(LimbArray& number, std::int32_t first, std::int32_t last, std::int32_t factors) {
    for (std::int32_t s = first; s <= last; s += factors) multiplyByPassMultiplier(number, passMultiplier(s, factors));
}

TEST(Stretches, AdversarialNumbersMatchPassByPass) {
    ASSERT_TRUE(prepareFactorial(1000000, 3));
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
            passByPass(want.a, c.first, c.last, c.factors);
            for (Engine e : stretchEngines()) {
                Number got(limbs, 2 * (c.last - c.first) / c.factors + 8);
                zbfast::multiplyStretch(got.a, c.first, c.last, c.factors, e);
                expectSame(got.a, want.a, std::string(engineName(e)) + " size " + std::to_string(limbs.size()) +
                                              " from " + std::to_string(c.first), false);
            }
        }
    }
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
    ASSERT_TRUE(prepareFactorial(1000000, 3));
    struct Case { std::int32_t s, factors, size; };
    const Case cases[] = {{999998, 3, 1000}, {333331, 3, 777}, {2499999, 2, 1000}, {12345, 2, 300}};
    for (const Case& c : cases) {
        const std::uint64_t m = passMultiplier(c.s, c.factors);
        std::vector<Limb> limbs = ceilingQuotient(c.size, m);
        while (limbs.back() == 0) limbs.pop_back();
        Number want(limbs, 4);
        passByPass(want.a, c.s, c.s, c.factors);
        ASSERT_GT(want.a.topIndex, c.size - 3);
        ASSERT_EQ(want.storage[c.size / 2], 0u);  // the run of zeros is there
        for (Engine e : stretchEngines()) {
            Number got(limbs, 4);
            zbfast::multiplyStretch(got.a, c.s, c.s, c.factors, e);
            expectSame(got.a, want.a, std::string(engineName(e)) + " M " + std::to_string(m), false);
        }
    }
}

TEST(Stretches, NoScratchWithoutMemory) {
    // Without its scratch the fast path goes pass by pass and stays exact.
    const Trace want = traceRun(2000, 2, Engine::Reference);
    releaseFactorial();
    Trace got;
    LimbArray number;
    ASSERT_TRUE(sizeLimbArray(number, 2000));
    ASSERT_TRUE(computeFactorial(number, 2000, 2, Engine::Best, [&](std::int32_t s, std::int32_t digits) {
        got.checks.emplace_back(s, digits);
        return true;
    }));
    EXPECT_EQ(got.checks, want.checks);
    EXPECT_TRUE(decimal(number) == want.product);
    releaseLimbArray(number);
}

}  // namespace
