// The counter on every transform kernel against the reference schedule: products, digit counts at every check, whole runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/counter.h"
#include "engine/factorial.h"
#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/selfcheck.h"
#include "tests/support/limbs.h"

namespace {

constexpr Limb Nines = 999999999;

std::vector<Kernel> transformKernels() {
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Generic, Kernel::Prime64, Kernel::Sse2, Kernel::Sse41, Kernel::Avx2, Kernel::Avx512}) {
        if (kernelAvailable(k)) kernels.push_back(k);
    }
    return kernels;
}

std::vector<Limb> randomLimbs(std::int32_t count, std::mt19937& random) {
    std::vector<Limb> limbs(static_cast<std::size_t>(count));
    for (Limb& l : limbs) l = random() % LimbBase;
    if (limbs.back() == 0) limbs.back() = 1;
    return limbs;
}

// The value modulo p by Horner's rule, from the top limb down.
std::uint64_t residue(const std::vector<Limb>& limbs, std::uint64_t p) {
    std::uint64_t r = 0;
    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) r = (r * LimbBase + *it) % p;
    return r;
}

std::vector<Limb> product(const std::vector<Limb>& a, const std::vector<Limb>& b, Kernel kernel) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyNumbers(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                    static_cast<std::int32_t>(b.size()), kernel);
    return out;
}

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

// (B^a - 1)(B^b - 1) = B^(a+b) - B^a - B^b + 1 for a <= b: 1, a - 1 zeros, b - a nines,
// 999999998, a - 1 nines. Its zeros come from carries alone, each out of a full limb.
std::vector<Limb> ninesProduct(std::int32_t a, std::int32_t b) {
    std::vector<Limb> limbs;
    limbs.push_back(1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), 0);
    limbs.insert(limbs.end(), static_cast<std::size_t>(b - a), Nines);
    limbs.push_back(Nines - 1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), Nines);
    return limbs;
}

// Each kernel in turn on memory prepared for it (the 64-bit primes' tables are not the others').
class Products : public ::testing::Test {
protected:
    static void TearDownTestSuite() { releaseFactorial(); }
    static void prepareFor(Kernel kernel) {
        releaseFactorial();
        ASSERT_TRUE(prepareFactorial(2500000, 2, kernel));
    }
};

// A product to check, what it must give, and what its factors are.
struct ProductCase {
    std::vector<Limb> a, b, want;
    const char* what;
};

// Columns against a second way of writing the same value, then every transform against columns at
// the edges of transform sizes (na + nb at a power of two, one below and one above it).
TEST_F(Products, ColumnsAndTransformsAgreeAtSizeEdges) {
    EXPECT_EQ(columns({Nines, Nines}, {Nines, Nines, Nines}), ninesProduct(2, 3));
    EXPECT_EQ(columns(std::vector<Limb>(40, Nines), std::vector<Limb>(40, Nines)), ninesProduct(40, 40));
    std::mt19937 random(2008);
    std::vector<ProductCase> cases;
    for (std::int32_t log = 6; log <= 13; ++log) {
        for (std::int32_t total : {(1 << log) - 1, 1 << log, (1 << log) + 1}) {
            for (std::int32_t na : {ColumnLimit + 1, total / 3, total / 2}) {
                const std::int32_t nb = total - na;
                const std::vector<Limb> nines(static_cast<std::size_t>(na), Nines);
                for (std::vector<Limb> a : {randomLimbs(na, random), nines}) {
                    std::vector<Limb> b = randomLimbs(nb, random);
                    std::vector<Limb> want = columns(a, b);
                    const char* what = a == nines ? "nines x random" : "random";
                    cases.push_back({std::move(a), std::move(b), std::move(want), what});
                }
                cases.push_back({nines, std::vector<Limb>(static_cast<std::size_t>(nb), Nines),
                                 ninesProduct(na < nb ? na : nb, na < nb ? nb : na), "nines"});
            }
        }
    }
    for (Kernel e : transformKernels()) {
        prepareFor(e);
        for (const ProductCase& c : cases) {
            ASSERT_EQ(product(c.a, c.b, e), c.want) << kernelName(e) << " " << c.what << " " << c.a.size() << " x " << c.b.size();
        }
    }
}

// Transforms longer than the tables (their long stages), up to the final product of 2,500,000!:
// nines against their formula; random factors modulo three primes and across the kernels.
TEST_F(Products, LongTransforms) {
    std::mt19937 random(1227);
    const std::int32_t sizes[][2] = {{20000, 20000}, {32768, 32767}, {100000, 31073}, {600000, 1000000}};
    std::vector<ProductCase> cases;
    for (const auto& size : sizes) cases.push_back({randomLimbs(size[0], random), randomLimbs(size[1], random), {}, "random"});
    for (Kernel e : transformKernels()) {
        prepareFor(e);
        for (ProductCase& c : cases) {
            const std::int32_t na = static_cast<std::int32_t>(c.a.size()), nb = static_cast<std::int32_t>(c.b.size());
            EXPECT_TRUE(product(std::vector<Limb>(c.a.size(), Nines), std::vector<Limb>(c.b.size(), Nines), e) ==
                        ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                << kernelName(e) << " nines " << na << " x " << nb;
            const std::vector<Limb> got = product(c.a, c.b, e);
            for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
                EXPECT_EQ(residue(got, p), residue(c.a, p) * residue(c.b, p) % p) << kernelName(e) << " mod " << p;
            }
            if (c.want.empty()) c.want = got;
            EXPECT_TRUE(got == c.want) << kernelName(e) << " differs from " << kernelName(transformKernels()[0]);
        }
    }
}

// The kernel an x86-64 processor should run by the flags its system lists for it (the "flags" line
// of a /proc/cpuinfo): the widest whose instruction sets are all there.
std::string widestByFlags(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::set<std::string> flags;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    if (flags.empty()) return "";
    const auto has = [&](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(), [&](const char* n) { return flags.count(n) != 0; });
    };
    if (has({"avx512f", "avx512bw", "avx512dq", "avx512vl", "bmi2"})) return "avx512";
    if (has({"avx2", "bmi2"})) return "avx2";
    if (has({"sse4_1"})) return "sse41";
    return "sse2";
}

// Best stands for the widest kernel the processor has: as its system's flags say
// (ZB_CPU_FLAGS_FILE), or as ZB_EXPECTED_BEST_KERNEL names it for a processor an emulator plays.
// The run says which kernel it is.
TEST(BestKernel, IsTheWidestTheProcessorHas) {
    const std::string best = kernelName(bestKernel());
    std::printf("best kernel on this CPU: %s\n", best.c_str());
    EXPECT_TRUE(kernelAvailable(bestKernel()));
    std::string want;
    const char* named = std::getenv("ZB_EXPECTED_BEST_KERNEL");
    const char* path = std::getenv("ZB_CPU_FLAGS_FILE");
    if (named != nullptr && *named != '\0') {
        want = named;
    } else if (path != nullptr && *path != '\0') {
        want = widestByFlags(path);
        ASSERT_FALSE(want.empty()) << "no flags in " << path;
    }
    if (want.empty()) GTEST_SKIP() << "nothing says which kernel this processor should run";
    EXPECT_EQ(best, want);
}

// What a run shows at its progress checks, and the product it ends with.
struct Trace {
    std::vector<std::pair<std::int32_t, std::int32_t>> checks;  // pass value, digit count
    std::string product;
    bool completed = false;
};

// stopAt: the number of the check whose callback says stop (0: never).
Trace traceRun(std::int32_t n, std::int32_t factors, Schedule schedule, Kernel kernel, DigitCounts counts = DigitCounts::Bounded,
               std::size_t stopAt = 0) {
    Trace trace;
    LimbArray number;
    EXPECT_TRUE(sizeLimbArray(number, n));
    EXPECT_TRUE(prepareFactorial(n, factors, kernel));
    trace.completed = computeFactorial(number, n, factors, schedule, kernel, [&](std::int32_t s, std::int32_t digits) {
        trace.checks.emplace_back(s, digits);
        return trace.checks.size() != stopAt;
    }, counts);
    if (trace.completed) {
        trace.product = decimal(number);
        EXPECT_TRUE(resultMatches(number, n)) << n;
    }
    releaseLimbArray(number);
    return trace;
}

// The counter's checks and product on every kernel beside the reference schedule's.
void compareRuns(std::int32_t n, std::int32_t factors, const std::vector<Kernel>& kernels) {
    const Trace want = traceRun(n, factors, Schedule::Reference, Kernel::Best);
    for (Kernel e : kernels) {
        const Trace got = traceRun(n, factors, Schedule::Counter, e);
        const std::string where = std::string(kernelName(e)) + " F " + std::to_string(factors) + " n " + std::to_string(n);
        EXPECT_EQ(got.checks, want.checks) << where;
        EXPECT_TRUE(got.product == want.product) << where;
    }
}

// One test per schedule, so the two run side by side.
class EveryCheck : public ::testing::TestWithParam<std::int32_t> {};
TEST_P(EveryCheck, EachKernelMatchesTheReference) {
    std::vector<Kernel> kernels = transformKernels();
    kernels.push_back(Kernel::Best);
    for (std::int32_t n : {1, 2, 3, 13, 41, 998, 1000, 1001, 2999, 12345, 100000}) compareRuns(n, GetParam(), kernels);
}

// Multiplying the partial products out at every check gives the counts the bounds give.
TEST_P(EveryCheck, ExactCountsAgreeWithTheBounds) {
    for (std::int32_t n : {5000, 60000}) {
        const Trace bounded = traceRun(n, GetParam(), Schedule::Counter, Kernel::Best);
        const Trace exact = traceRun(n, GetParam(), Schedule::Counter, Kernel::Best, DigitCounts::Exact);
        EXPECT_EQ(exact.checks, bounded.checks) << n;
        EXPECT_TRUE(exact.product == bounded.product) << n;
        EXPECT_EQ(counterShape().exactCounts, static_cast<std::int64_t>(exact.checks.size())) << n;
    }
}
INSTANTIATE_TEST_SUITE_P(Schedules, EveryCheck, ::testing::Values(3, 2));

// The largest product the counter made in each stretch, by the number of the check that follows.
std::vector<std::int32_t> largestByCheck;
std::size_t checksSeen = 0;
void noteMerge(std::int32_t sizeClass, bool done) {
    if (largestByCheck.size() <= checksSeen) largestByCheck.resize(checksSeen + 1, 0);
    if (done && sizeClass > largestByCheck[checksSeen]) largestByCheck[checksSeen] = sizeClass;
}

// A stop confirmed right after the counter's largest product before the end drops every partial
// product, and the next run on the same memory starts clean; so does a stop at the first and the
// last check.
TEST(Stops, AStoppedRunLeavesNothingBehind) {
    const std::int32_t n = 200000;
    const Trace want = traceRun(n, 2, Schedule::Counter, Kernel::Best);
    observeMerges(noteMerge);
    largestByCheck.clear();
    checksSeen = 0;
    {
        LimbArray number;
        ASSERT_TRUE(sizeLimbArray(number, n));
        ASSERT_TRUE(prepareFactorial(n, 2));
        computeFactorial(number, n, 2, Schedule::Counter, Kernel::Best, [](std::int32_t, std::int32_t) {
            ++checksSeen;
            return true;
        });
        releaseLimbArray(number);
    }
    observeMerges(nullptr);
    // largestByCheck[k] belongs to the stretch before check k + 1; past the last check come the
    // products of the end.
    std::size_t afterLargest = 1;
    for (std::size_t k = 0; k < want.checks.size() && k < largestByCheck.size(); ++k) {
        if (largestByCheck[k] > largestByCheck[afterLargest - 1]) afterLargest = k + 1;
    }
    ASSERT_GT(afterLargest, 1u);
    for (const std::size_t stop : {std::size_t{1}, afterLargest, want.checks.size()}) {
        const Trace stopped = traceRun(n, 2, Schedule::Counter, Kernel::Best, DigitCounts::Bounded, stop);
        EXPECT_FALSE(stopped.completed) << stop;
        ASSERT_EQ(stopped.checks.size(), stop);
        EXPECT_TRUE(std::equal(stopped.checks.begin(), stopped.checks.end(), want.checks.begin())) << stop;
        EXPECT_EQ(counterShape().entries, 0) << stop;
        // The same memory again, without preparing it anew.
        LimbArray number;
        ASSERT_TRUE(sizeLimbArray(number, n));
        std::vector<std::pair<std::int32_t, std::int32_t>> checks;
        ASSERT_TRUE(computeFactorial(number, n, 2, Schedule::Counter, Kernel::Best, [&](std::int32_t s, std::int32_t digits) {
            checks.emplace_back(s, digits);
            return true;
        }));
        EXPECT_EQ(checks, want.checks) << stop;
        EXPECT_TRUE(decimal(number) == want.product) << stop;
        releaseLimbArray(number);
    }
}

// The bounds decide from the top three limbs, or say that they cannot.
TEST(DigitBounds, DecideOrDefer) {
    struct Case {
        const char* what;
        std::vector<std::vector<Limb>> numbers;
        std::int32_t digits;  // -1: undecided
    };
    const Case cases[] = {
        {"nothing is 1", {}, 1},
        {"small exact values", {{2}, {5}}, 2},
        {"just below a power of ten, exact", {{Nines, Nines}}, 18},
        {"exactly 10^55 from two inexact factors", {{0, 0, 0, 5}, {0, 0, 0, 2}}, 56},
        {"10^36 - 1 read from three limbs only", {{Nines, Nines, Nines, Nines}}, -1},
        {"a long number far from a power of ten", {{7, 0, 0, 0, 0, 3}}, 46},
        {"the same times 10^18 - 1", {{7, 0, 0, 0, 0, 3}, {Nines, Nines}}, 64},
    };
    for (const Case& c : cases) {
        std::vector<const Limb*> numbers;
        std::vector<std::int32_t> limbs;
        for (const auto& number : c.numbers) {
            numbers.push_back(number.data());
            limbs.push_back(static_cast<std::int32_t>(number.size()));
        }
        EXPECT_EQ(boundedDigitCount(numbers.data(), limbs.data(), static_cast<std::int32_t>(numbers.size())), c.digits)
            << c.what;
    }
}

TEST(SelfCheck, CatchesAnyChangedLimb) {
    const std::int32_t n = 5000;
    LimbArray number;
    ASSERT_TRUE(sizeLimbArray(number, n));
    ASSERT_TRUE(prepareFactorial(n, 3));
    ASSERT_TRUE(computeFactorial(number, n, 3, Schedule::Reference, Kernel::Best, [](std::int32_t, std::int32_t) { return true; }));
    EXPECT_TRUE(resultMatches(number, n));
    EXPECT_FALSE(resultMatches(number, n - 1));
    EXPECT_FALSE(resultMatches(number, n + 1));
    for (const std::int32_t i : {0, 600, number.topIndex}) {
        for (const std::int64_t change : {1, -1}) {
            const Limb kept = number.limb[i];
            if (kept == 0 && change < 0) continue;
            number.limb[i] = static_cast<Limb>(kept + change);
            EXPECT_FALSE(resultMatches(number, n)) << "limb " << i << " " << change;
            number.limb[i] = kept;
        }
    }
    number.limb[number.topIndex + 1] = 1;  // a limb above the top one
    EXPECT_FALSE(resultMatches(number, n));
    releaseLimbArray(number);
}

}  // namespace
