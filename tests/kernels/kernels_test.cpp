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
#include "engine/fast/ntt.h"
#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/selfcheck.h"
#include "tests/support/limbs.h"
#include "tests/support/products.h"
#include "tests/support/runs.h"

namespace {

std::vector<Kernel> transformKernels() {
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Generic, Kernel::Prime64, Kernel::Sse2, Kernel::Sse41, Kernel::Avx2, Kernel::Avx512, Kernel::Neon}) {
        if (kernelAvailable(k)) kernels.push_back(k);
    }
    return kernels;
}

// Tables and buffers for products up to the longest run's, set up when first asked for: the 64-bit
// primes' kernel has its own, the others share theirs.
Multiplier& longestProducts(Kernel kernel) {
    struct Prepared {
        std::vector<std::uint64_t> block;
        Multiplier multiplier;
    };
    static Prepared widePrimes, others;
    Prepared& prepared = kernel == Kernel::Prime64 ? widePrimes : others;
    if (prepared.block.empty()) {
        const std::int32_t room = lastIndexFor(2500000) + 1;
        prepared.block.resize(multiplyWorkspaceBytes(room, kernel) / 8 + 1);
        prepareMultiply(prepared.multiplier, prepared.block.data(), room, kernel);
    }
    return prepared.multiplier;
}

std::vector<Limb> product(const std::vector<Limb>& a, const std::vector<Limb>& b, Kernel kernel) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyNumbers(longestProducts(kernel), out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                    static_cast<std::int32_t>(b.size()), kernel);
    return out;
}

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

// Columns against a second way of writing the same value, then every transform against columns at
// the edges of transform sizes (na + nb at 2^k, 5, 6 or 7 x 2^(k-3), one below and one above it).
TEST(Products, ColumnsAndTransformsAgreeAtSizeEdges) {
    EXPECT_EQ(columns({Nines, Nines}, {Nines, Nines, Nines}), ninesProduct(2, 3));
    EXPECT_EQ(columns(std::vector<Limb>(40, Nines), std::vector<Limb>(40, Nines)), ninesProduct(40, 40));
    std::mt19937 random(2008);
    for (std::int32_t log = 6; log <= 13; ++log) {
        std::vector<std::int32_t> totals;
        for (const std::int32_t eighths : {8, 10, 12, 14}) {
            for (const std::int32_t off : {-1, 0, 1}) totals.push_back((eighths << (log - 3)) + off);
        }
        for (const std::int32_t total : totals) {
            for (std::int32_t na : {ColumnLimit + 1, total / 3, total / 2}) {
                const std::int32_t nb = total - na;
                const std::vector<Limb> shapes[][2] = {
                    {randomLimbs(na, random), randomLimbs(nb, random)},
                    {std::vector<Limb>(static_cast<std::size_t>(na), Nines), randomLimbs(nb, random)},
                };
                for (const auto& pair : shapes) {
                    const std::vector<Limb> want = columns(pair[0], pair[1]);
                    for (Kernel e : transformKernels()) {
                        ASSERT_EQ(product(pair[0], pair[1], e), want)
                            << kernelName(e) << " " << na << " x " << nb;
                    }
                }
                for (Kernel e : transformKernels()) {
                    ASSERT_EQ(product(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                                      std::vector<Limb>(static_cast<std::size_t>(nb), Nines), e),
                              ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                        << kernelName(e) << " nines " << na << " x " << nb;
                }
            }
        }
    }
}

// Short products at the edges of where columns give way to transforms (the shorter factor at each
// kernel's scalar columns' limit and at the vector columns' one, the whole product at the vector
// columns' limit) and where the vector columns split their sums (every 16 rows): against the
// scalar columns, and nines against their formula.
TEST(Products, ShortProductsAtTheColumnsEdges) {
    constexpr std::int32_t V = zbfast::VectorColumns, P = zbfast::VectorColumnsProduct;
    const std::vector<std::pair<std::int32_t, std::int32_t>> common = {
        {V, V},          {V, 1000},          {V + 1, 1000},     {V, 4001},     {V + 1, 4001}, {P / 2, P / 2 - 1},
        {P / 2, P / 2},  {P / 2, P / 2 + 1}, {P / 3, P - P / 3}, {P / 3, P - P / 3 + 1}, {V + 1, P - V - 1},
        {V + 1, P - V},  {1, 1},             {1, P},            {2, 3},        {15, 15},      {16, 16},
        {17, 17},        {17, 100},          {32, 33},          {33, 33},
    };
    std::mt19937 random(4099);
    for (Kernel e : transformKernels()) {
        std::vector<std::pair<std::int32_t, std::int32_t>> shapes = common;
        for (const std::int32_t limit : {scalarColumnLimit(e), ColumnLimit}) {
            if (limit == 0) continue;
            for (const std::int32_t na : {limit, limit + 1}) {
                shapes.push_back({na, na});
                shapes.push_back({na, 4000});
            }
        }
        for (const auto& [na, nb] : shapes) {
            const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
            const std::vector<Limb> nines(static_cast<std::size_t>(na), Nines), ninesB(static_cast<std::size_t>(nb), Nines);
            const std::vector<Limb> want = columns(a, b);
            ASSERT_TRUE(product(a, b, e) == want) << kernelName(e) << " " << na << " x " << nb;
            ASSERT_TRUE(product(b, a, e) == want) << kernelName(e) << " " << nb << " x " << na;
            ASSERT_TRUE(product(nines, ninesB, e) == ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                << kernelName(e) << " nines " << na << " x " << nb;
        }
    }
}

// Factors whose lengths sit at the edges of what a transform reads of them: a quarter of its
// cyclic part at a time where the length has twisted parts, half of it where it has none (the
// first stage made as the factor loads); against columns, and past the tables' length against
// residues modulo three primes and across the kernels.
TEST(Products, FactorsAtTheEdgesOfWhatIsRead) {
    std::mt19937 random(1303);
    for (const std::int32_t N : {1 << 10, 1 << 16}) {
        const std::int32_t Q = N / 4;
        for (const std::int32_t quarters : {5, 6, 7, 8}) {
            const std::int32_t total = quarters * Q;
            ASSERT_EQ(zbfast::nttLength(total), total);
            for (std::int32_t edge = Q; edge < total; edge += N < (1 << 16) ? Q : 2 * Q) {
                for (const std::int32_t na : {edge - 1, edge, edge + 1}) {
                    const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(total - na, random);
                    const std::vector<Limb> want = N < (1 << 16) ? columns(a, b) : std::vector<Limb>{};
                    std::vector<Limb> first;
                    for (Kernel e : transformKernels()) {
                        const std::vector<Limb> got = product(a, b, e);
                        const std::string where = std::string(kernelName(e)) + " " + std::to_string(na) + " x " +
                                                  std::to_string(total - na);
                        if (!want.empty()) {
                            ASSERT_TRUE(got == want) << where;
                            continue;
                        }
                        for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
                            ASSERT_EQ(residue(got, p), residue(a, p) * residue(b, p) % p) << where << " mod " << p;
                        }
                        if (first.empty()) first = got;
                        ASSERT_TRUE(got == first) << where;
                    }
                }
            }
        }
    }
}

// Products as long as a workspace is prepared for, in a workspace of just the bytes it asks for:
// right, and nothing written past its end.
TEST(Products, TheLongestFitTheirWorkspace) {
    std::mt19937 random(1031);
    constexpr unsigned char Guard = 0xa5;
    for (const std::int32_t longest : {200, 5000, 6145, 32768, 32769, 49153}) {
        std::vector<std::vector<Limb>> factors;  // pairs: a balanced product, then a lopsided one
        for (const std::int32_t nb : {longest / 2, ColumnLimit + 1}) {
            factors.push_back(randomLimbs(longest - nb, random));
            factors.push_back(randomLimbs(nb, random));
        }
        const std::vector<Limb> want[] = {columns(factors[0], factors[1]), columns(factors[2], factors[3])};
        for (Kernel e : transformKernels()) {
            const std::size_t bytes = multiplyWorkspaceBytes(longest, e);
            std::vector<unsigned char> block(bytes + 4096, Guard);
            std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
            Multiplier multiplier;
            prepareMultiply(multiplier, block.data(), longest, e);
            for (std::size_t i = 0; i < 2; ++i) {
                const std::vector<Limb>& a = factors[2 * i];
                const std::vector<Limb>& b = factors[2 * i + 1];
                std::vector<Limb> got(static_cast<std::size_t>(longest));
                multiplyNumbers(multiplier, got.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                static_cast<std::int32_t>(b.size()), e);
                EXPECT_TRUE(got == want[i]) << kernelName(e) << " " << a.size() << " x " << b.size();
            }
            EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(bytes), block.end(),
                                    [](unsigned char c) { return c == Guard; }))
                << kernelName(e) << " " << longest;
        }
    }
}

// Transforms longer than the tables (their long stages and the twisted parts' two-level roots), up
// to the final product of 2,500,000!:
// nines against their formula; random factors modulo three primes and across the kernels.
TEST(Products, LongTransforms) {
    std::mt19937 random(1227);
    const std::int32_t sizes[][2] = {{20000, 20000}, {24576, 24576}, {24577, 24576}, {28672, 28672}, {32768, 32767},
                                     {100000, 31073}, {600000, 1000000}};
    for (const auto& size : sizes) {
        const std::int32_t na = size[0], nb = size[1];
        for (Kernel e : transformKernels()) {
            EXPECT_TRUE(product(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                                std::vector<Limb>(static_cast<std::size_t>(nb), Nines), e) ==
                        ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                << kernelName(e) << " nines " << na << " x " << nb;
        }
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
        std::vector<Limb> first;
        for (Kernel e : transformKernels()) {
            const std::vector<Limb> got = product(a, b, e);
            for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
                EXPECT_EQ(residue(got, p), residue(a, p) * residue(b, p) % p) << kernelName(e) << " mod " << p;
            }
            if (first.empty()) first = got;
            EXPECT_TRUE(got == first) << kernelName(e) << " differs from " << kernelName(transformKernels()[0]);
        }
    }
}

// The step from three residues to limbs on its own, against the values it was given: residues as
// high as 4p - 1 (what the inverse transforms may leave), values whose low or middle base-10^9
// digit is 0, 1 or 10^9 - 1 and thereabouts (where a quotient taken in doubles lands next to a
// whole number), the largest values below p0 p1 p2, and counts that end in the vector loop and in
// the scalar tail. The expected limbs are the values' own digits added up in 64-bit columns.
TEST(Recombination, ResiduesAndDigitsAtTheirBounds) {
    __extension__ typedef unsigned __int128 Wide;
    constexpr std::uint64_t B = LimbBase;
    std::mt19937_64 random(1729);
    const std::uint64_t edges[] = {0, 1, 2, 4095, 4096, B - 4097, B - 2, B - 1};
    const auto digit = [&] { return random() % 2 == 0 ? edges[random() % std::size(edges)] : random() % B; };
    for (Kernel e : transformKernels()) {
        if (e == Kernel::Prime64) continue;
        zbfast::NttContext ctx = longestProducts(e).ctx;
        std::uint32_t p[3];
        for (int i = 0; i < 3; ++i) p[i] = ctx.prime[i].p;
        const Wide P = static_cast<Wide>(p[0]) * p[1] * p[2];
        const std::uint64_t topDigit = static_cast<std::uint64_t>((P - 1) / (static_cast<Wide>(B) * B));
        for (const std::int32_t count : {1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 50, 1000, 4099}) {
            std::vector<Wide> values;
            for (std::int32_t k = 0; k < count; ++k) {
                Wide v;
                switch (random() % 8) {
                case 0: v = P - 1 - random() % 3; break;
                case 1: v = random() % 4; break;
                default:
                    do {
                        const std::uint64_t high = random() % 4 == 0 ? topDigit - random() % 2 : random() % (topDigit + 1);
                        v = (static_cast<Wide>(high) * B + digit()) * B + digit();
                    } while (v >= P);
                }
                values.push_back(v);
            }
            // Each residue at a random one of its four representatives below 4p, the top one often.
            std::vector<std::uint32_t> residues[3];
            for (int i = 0; i < 3; ++i) {
                for (const Wide v : values) {
                    const std::uint32_t extra = random() % 2 == 0 ? 3 : static_cast<std::uint32_t>(random() % 4);
                    residues[i].push_back(static_cast<std::uint32_t>(v % p[i]) + extra * p[i]);
                }
                residues[i].resize(residues[i].size() + 64, 0);
                ctx.residue[i] = residues[i].data();
            }
            std::vector<std::uint64_t> column(static_cast<std::size_t>(count) + 2, 0);
            for (std::size_t k = 0; k < values.size(); ++k) {
                column[k] += static_cast<std::uint64_t>(values[k] % B);
                column[k + 1] += static_cast<std::uint64_t>(values[k] / B % B);
                column[k + 2] += static_cast<std::uint64_t>(values[k] / B / B);
            }
            std::vector<Limb> want(column.size());
            std::uint64_t carry = 0;
            for (std::size_t k = 0; k < column.size(); ++k) {
                const std::uint64_t sum = column[k] + carry;
                want[k] = static_cast<Limb>(sum % B);
                carry = sum / B;
            }
            ASSERT_EQ(carry, 0u);
            std::vector<Limb> got(want.size());
            zbfast::nttRecombine(e)(ctx, count, count + 2, got.data());
            ASSERT_TRUE(got == want) << kernelName(e) << " " << count << " coefficients";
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

// The transforms follow the product: never more than 1.25 times its limbs once the product is
// longer than the shortest non-power length, so a product just past a power of two takes about
// 0.6 of the workspace of the next power of two (not three quarters, with four of its buffers).
TEST(Workspace, FollowsTheProduct) {
    for (std::int32_t log = 11; log <= 22; ++log) {
        for (const std::int32_t eighths : {8, 10, 12, 14}) {
            for (const std::int32_t off : {-1, 0, 1}) {
                const std::int32_t limbs = (eighths << (log - 3)) + off;
                if (limbs > (1 << 22)) continue;
                EXPECT_GE(zbfast::nttLength(limbs), limbs);
                EXPECT_LE(zbfast::nttLength(limbs), limbs + limbs / 4) << limbs;
            }
        }
    }
    for (const std::int32_t log : {19, 20, 21}) {
        const std::int32_t past = (1 << log) + 1;
        EXPECT_LT(multiplyWorkspaceBytes(past, Kernel::Best), multiplyWorkspaceBytes(2 << log, Kernel::Best) / 10 * 7)
            << past;
    }
}

// Each kernel's pass over the leaves against the reference kernel, leaf by leaf: every length a
// leaf takes a pass at, random limbs and nines (whose carries ripple through every limb), and
// multipliers from 1 to 10^18 - 1 at the edges of their digits.
TEST(Leaves, EachKernelsPassMatchesTheReference) {
    constexpr std::uint64_t B = LimbBase;
    const std::uint64_t edges[] = {1, 2, B - 1, B, B + 1, B * B - 1, (B - 1) * B, 999999999999ull, 6249997500000ull};
    std::mt19937_64 random(2718);
    for (Kernel e : transformKernels()) {
        const zbfast::LeafPasses pass = zbfast::leafPasses(e);
        for (int round = 0; round < 3000; ++round) {
            LeafSet leaves;
            std::vector<Number> want;
            std::uint64_t multipliers[Leaves];
            for (std::int32_t i = 0; i < Leaves; ++i) {
                const auto count = static_cast<std::int32_t>(random() % (MaxLeafTop + 1)) + 1;
                std::vector<Limb> limbs(static_cast<std::size_t>(count), Nines);
                if (random() % 4 != 0) {
                    for (Limb& l : limbs) l = static_cast<Limb>(random() % B);
                }
                if (limbs.back() == 0) limbs.back() = 1;
                std::copy(limbs.begin(), limbs.end(), leaves.limb[i]);
                leaves.top[i] = count - 1;
                multipliers[i] = random() % 2 == 0 ? edges[random() % std::size(edges)] : random() % (B * B);
                if (multipliers[i] == 0) multipliers[i] = 1;
                want.emplace_back(limbs, LeafRoom);
                multiplyByPassMultiplier(want.back().a, multipliers[i]);
            }
            pass(leaves, multipliers);
            for (std::int32_t i = 0; i < Leaves; ++i) {
                const Number& w = want[static_cast<std::size_t>(i)];
                ASSERT_EQ(leaves.top[i], w.a.topIndex) << kernelName(e) << " round " << round << " leaf " << i;
                ASSERT_TRUE(std::equal(leaves.limb[i], leaves.limb[i] + LeafRoom, w.storage.begin()))
                    << kernelName(e) << " round " << round << " leaf " << i << " times " << multipliers[i];
            }
        }
    }
}

// What a run shows at its progress checks, and the product it ends with.
struct Trace {
    Checks checks;
    std::string product;
    bool completed = false;
    std::int64_t exactCounts = 0;  // checks that multiplied the partial products out
};

// stopAt: the number of the check at which the run is not carried on (0: never).
Trace traceRun(std::int32_t n, std::int32_t factors, Schedule schedule, Kernel kernel,
               DigitCounts counts = DigitCounts::Bounded, std::size_t stopAt = 0) {
    Trace trace;
    RunMemory memory(n);
    FactorialRun run;
    trace.completed = runFactorial(memory, run, n, factors, schedule, kernel, trace.checks, stopAt, counts);
    trace.exactCounts = run.counter.exactCounts;
    if (trace.completed) {
        trace.product = decimal(memory.number);
        EXPECT_TRUE(resultMatches(memory.number, factorialResidues(n))) << n;
    }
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
        EXPECT_EQ(exact.exactCounts, static_cast<std::int64_t>(exact.checks.size())) << n;
    }
}
INSTANTIATE_TEST_SUITE_P(Schedules, EveryCheck, ::testing::Values(3, 2));

// A stop right after the counter's largest product before the end, at the first and at the last
// check: the next run on the same memory, as the stopped one left it, shows every check and ends
// with n!.
TEST(Stops, TheNextRunOnTheSameMemoryStartsClean) {
    const std::int32_t n = 200000;
    const Trace want = traceRun(n, 2, Schedule::Counter, Kernel::Best);
    RunMemory memory(n);
    FactorialRun run;
    // The products before each check, to find the stretch of the largest before the end.
    std::vector<ProductShape> shapes(std::size_t{1} << 18);
    ProductLog log{shapes.data(), static_cast<std::int64_t>(shapes.size()), 0};
    std::vector<std::int64_t> productsBefore;
    memory.workspace.resize(factorialWorkspaceBytes(n, Kernel::Best) / 8 + 1);
    startFactorial(run, memory.workspace.data(), memory.number, n, 2, Schedule::Counter, Kernel::Best);
    run.counter.log = &log;
    ProgressCheck check;
    while (advanceToCheck(run, memory.number, check)) productsBefore.push_back(log.count);
    ASSERT_EQ(productsBefore.size(), want.checks.size());
    ASSERT_LE(log.count, log.room);
    std::int64_t largest = 0;
    for (std::int64_t i = 0; i < productsBefore.back(); ++i) {
        const ProductShape& s = shapes[static_cast<std::size_t>(i)];
        const ProductShape& l = shapes[static_cast<std::size_t>(largest)];
        if (s.a + s.b > l.a + l.b) largest = i;
    }
    std::size_t afterLargest = 1;
    while (productsBefore[afterLargest - 1] <= largest) ++afterLargest;
    ASSERT_GT(afterLargest, 1u);
    for (const std::size_t stop : {std::size_t{1}, afterLargest, want.checks.size()}) {
        Checks stopped;
        EXPECT_FALSE(runFactorial(memory, run, n, 2, Schedule::Counter, Kernel::Best, stopped, stop)) << stop;
        ASSERT_EQ(stopped.size(), stop);
        EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), want.checks.begin())) << stop;
        Checks again;
        ASSERT_TRUE(runFactorial(memory, run, n, 2, Schedule::Counter, Kernel::Best, again));
        EXPECT_EQ(again, want.checks) << stop;
        EXPECT_TRUE(decimal(memory.number) == want.product) << stop;
    }
}

// The entries take up to a limb each more than their product. In an arena with room for the
// final product and one limb more they are merged sooner, and stay in it: the product is the
// reference schedule's, and the limbs past the arena keep what they held.
TEST(Counter, StaysInAnArenaOfTheProductsSize) {
    // n where the tight arena's merges change the products (which they do depends on the leaves).
    for (const std::int32_t n : {2500, 40000}) {
        const Trace want = traceRun(n, 2, Schedule::Reference, Kernel::Best);
        const auto room = static_cast<std::int32_t>((want.product.size() + 8) / 9) + 1;
        std::vector<ProductShape> shapes[2] = {std::vector<ProductShape>(1 << 16), std::vector<ProductShape>(1 << 16)};
        for (int tight = 0; tight < 2; ++tight) {
            const std::int32_t arenaRoom = tight != 0 ? room : room + MaxEntries + LeafRoom;
            constexpr Limb Guard = 0xdeadbeefu;
            std::vector<Limb> arena(static_cast<std::size_t>(arenaRoom) + 16, Guard);
            std::vector<std::uint64_t> workspace(counterWorkspaceBytes(arenaRoom, Kernel::Best) / 8 + 1);
            Counter counter;
            ProductLog log{shapes[tight].data(), static_cast<std::int64_t>(shapes[tight].size()), 0};
            startCounter(counter, workspace.data(), arena.data(), arenaRoom, 1, Kernel::Best);
            counter.log = &log;
            Stretches walk = startStretches(n, 2);
            Stretch stretch;
            while (nextStretch(walk, stretch)) pushPasses(counter, stretch.first, stretch.last, 2);
            LimbArray number;
            number.limb = arena.data();
            number.lastIndex = arenaRoom - 1;
            multiplyOut(counter, number);
            EXPECT_TRUE(decimal(number) == want.product) << n << " tight " << tight;
            EXPECT_TRUE(std::all_of(arena.begin() + arenaRoom, arena.end(), [](Limb l) { return l == Guard; })) << n;
            ASSERT_LE(log.count, log.room);
            shapes[tight].resize(static_cast<std::size_t>(log.count));
        }
        // The tight arena changed the order of the products: the merges that make room ran.
        const auto same = [](const ProductShape& x, const ProductShape& y) { return x.a == y.a && x.b == y.b; };
        EXPECT_FALSE(std::equal(shapes[0].begin(), shapes[0].end(), shapes[1].begin(), shapes[1].end(), same)) << n;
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

// Every n! up to 600 (1 to 157 limbs: every way the limbs fall into the check's segments, odd
// and even) passes, and none passes for n + 1.
TEST(SelfCheckSizes, PassesEveryRightProductAndNoOther) {
    RunMemory memory(600);
    LimbArray& number = memory.number;
    number.limb[0] = 1;
    for (std::int32_t n = 1; n <= 600; ++n) {
        if (n >= 2) multiplyByPassMultiplier(number, static_cast<std::uint64_t>(n));
        EXPECT_TRUE(resultMatches(number, factorialResidues(n))) << n;
        EXPECT_FALSE(resultMatches(number, factorialResidues(n + 1))) << n;
    }
}

// 5000! by the reference schedule, for the self-check to judge as it is and with limbs changed.
class SelfCheck : public ::testing::Test {
protected:
    static constexpr std::int32_t n = 5000;
    RunMemory memory{n};
    LimbArray& number = memory.number;

    void SetUp() override {
        FactorialRun run;
        Checks checks;
        ASSERT_TRUE(runFactorial(memory, run, n, 3, Schedule::Reference, Kernel::Best, checks));
    }
};

TEST_F(SelfCheck, CatchesAnyChangedLimb) {
    EXPECT_TRUE(resultMatches(number, factorialResidues(n)));
    EXPECT_FALSE(resultMatches(number, factorialResidues(n - 1)));
    EXPECT_FALSE(resultMatches(number, factorialResidues(n + 1)));
    for (const std::int32_t i : {0, 600, number.topIndex}) {
        for (const std::int64_t change : {1, -1}) {
            const Limb kept = number.limb[i];
            if (kept == 0 && change < 0) continue;
            number.limb[i] = static_cast<Limb>(kept + change);
            EXPECT_FALSE(resultMatches(number, factorialResidues(n))) << "limb " << i << " " << change;
            number.limb[i] = kept;
        }
    }
    number.limb[number.topIndex + 1] = 1;  // a limb above the top one
    EXPECT_FALSE(resultMatches(number, factorialResidues(n)));
    number.limb[number.topIndex + 1] = 0;
}

// The same value with a limb of 10^9 or more, the limb above it one less: every residue agrees,
// but the limbs do not spell the number in base 10^9 (the file would show a ten-digit group).
TEST_F(SelfCheck, CatchesLimbsOutOfTheirRange) {
    ASSERT_TRUE(resultMatches(number, factorialResidues(n)));
    for (std::int32_t i : {number.lowIndex, 600, number.topIndex - 1}) {
        while (number.limb[i + 1] == 0) ++i;  // a limb above that can give one
        const Limb below = number.limb[i], above = number.limb[i + 1];
        number.limb[i] = below + LimbBase;
        number.limb[i + 1] = above - 1;
        EXPECT_FALSE(resultMatches(number, factorialResidues(n))) << "limb " << i;
        number.limb[i] = below;
        number.limb[i + 1] = above;
    }
    ASSERT_TRUE(resultMatches(number, factorialResidues(n)));
}

}  // namespace
