// Products on every target this CPU runs against columns and residues, and the counter against the reference schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/counter.h"
#include "engine/factorial.h"
#include "engine/fast/primes32.h"
#include "engine/fast/tuning.h"
#include "engine/limbs.h"
#include "engine/multiply.h"
#include "engine/selfcheck.h"
#include "engine/target.h"
#include "tests/support/limbs.h"
#include "tests/support/products.h"
#include "tests/support/runs.h"

// A target as GoogleTest prints a parameter: by its name.
void PrintTo(const TargetRecord* target, std::ostream* out) { *out << target->name; }

namespace {

// Each test of the targets runs once on each target this CPU runs, named by it.
class OnEachTarget : public ::testing::TestWithParam<const TargetRecord*> {
protected:
    const TargetRecord& target() const { return *GetParam(); }
};
std::string targetName(const ::testing::TestParamInfo<const TargetRecord*>& info) { return info.param->name; }

// Tables and buffers for products up to the longest run's, set up when first asked for: one for
// each prime family, shared by its targets.
Multiplier& longestProducts(const TargetRecord& target) {
    struct Prepared {
        std::vector<std::uint64_t> block;
        Multiplier multiplier;
    };
    static std::map<const PrimeFamily*, Prepared> families;
    Prepared& prepared = families[target.primes];
    if (prepared.block.empty()) {
        const std::int32_t limbs = lastIndexFor(2500000) + 1;
        prepared.block.resize(multiplyWorkspaceBytes(limbs, target) / 8 + 1);
        prepareMultiply(prepared.multiplier, prepared.block.data(), limbs, target);
    }
    return prepared.multiplier;
}

std::vector<Limb> product(const std::vector<Limb>& a, const std::vector<Limb>& b, const TargetRecord& target) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyNumbers(longestProducts(target), out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                    static_cast<std::int32_t>(b.size()), target);
    return out;
}

// The same product by a target of the other prime family: transforms that share nothing with
// target's but the tables' arithmetic.
std::vector<Limb> otherFamilysProduct(const std::vector<Limb>& a, const std::vector<Limb>& b,
                                      const TargetRecord& target) {
    return product(a, b, target.primes == Prime64Target.primes ? GenericTarget : Prime64Target);
}

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

class Products : public OnEachTarget {};

// Columns against a second way of writing the same value, then the target's transforms against
// columns at the edges of transform sizes (na + nb at 2^k, 5, 6 or 7 x 2^(k-3), one below and one
// above it).
TEST_P(Products, ColumnsAndTransformsAgreeAtSizeEdges) {
    EXPECT_EQ(columns({Nines, Nines}, {Nines, Nines, Nines}), ninesProduct(2, 3));
    EXPECT_EQ(columns(std::vector<Limb>(40, Nines), std::vector<Limb>(40, Nines)), ninesProduct(40, 40));
    std::mt19937 random(2008);
    for (std::int32_t log = 6; log <= 13; ++log) {
        std::vector<std::int32_t> totals;
        for (const std::int32_t eighths : {8, 10, 12, 14}) {
            for (const std::int32_t off : {-1, 0, 1}) totals.push_back((eighths << (log - 3)) + off);
        }
        for (const std::int32_t total : totals) {
            for (std::int32_t na : {zbfast::tuning::ScalarColumns + 1, total / 3, total / 2}) {
                const std::int32_t nb = total - na;
                if (nb < 1) continue;  // the scalar columns' limit past the shortest totals
                const std::vector<Limb> shapes[][2] = {
                    {randomLimbs(na, random), randomLimbs(nb, random)},
                    {std::vector<Limb>(static_cast<std::size_t>(na), Nines), randomLimbs(nb, random)},
                };
                for (const auto& pair : shapes) {
                    ASSERT_EQ(product(pair[0], pair[1], target()), columns(pair[0], pair[1])) << na << " x " << nb;
                }
                ASSERT_EQ(product(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                                  std::vector<Limb>(static_cast<std::size_t>(nb), Nines), target()),
                          ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                    << "nines " << na << " x " << nb;
            }
        }
    }
}

// Short products at the edges of where columns give way to transforms (the shorter factor at the
// target's scalar columns' limit and at the vector columns' one, the whole product at the vector
// columns' limit, each also at the target's own where it has one), where the vector columns split
// their sums (every 16 rows), where 16 lanes take both factors from one register each (up to 16
// limbs) and their rows 16 at once (from a multiple of 16, the rows before and after one by one):
// against the scalar columns, and nines against their formula.
TEST_P(Products, ShortProductsAtTheColumnsEdges) {
    constexpr std::int32_t V = zbfast::tuning::VectorColumns, P = zbfast::tuning::VectorColumnsProduct;
    const std::vector<std::pair<std::int32_t, std::int32_t>> common = {
        {V, V},          {V, 1000},          {V + 1, 1000},     {V, 4001},     {V + 1, 4001}, {P / 2, P / 2 - 1},
        {P / 2, P / 2},  {P / 2, P / 2 + 1}, {P / 3, P - P / 3}, {P / 3, P - P / 3 + 1}, {V + 1, P - V - 1},
        {V + 1, P - V},  {1, 1},             {1, P},            {2, 3},        {15, 15},      {16, 16},
        {17, 17},        {17, 100},          {32, 33},          {33, 33},      {1, 16},       {7, 16},
        {16, 17},        {12, 31},           {31, 47},          {47, 48},      {40, 97},
    };
    std::mt19937 random(4099);
    std::vector<std::pair<std::int32_t, std::int32_t>> shapes = common;
    for (const std::int32_t limit : {target().columns.scalarShorter, zbfast::tuning::ScalarColumns}) {
        if (limit == 0) continue;
        for (const std::int32_t na : {limit, limit + 1}) {
            shapes.push_back({na, na});
            shapes.push_back({na, 4000});
        }
    }
    // The target's own limit of the shorter factor, and of the whole product, where it has one.
    if (const std::int32_t own = target().columns.vectorShorter; own != 0 && own != V) {
        for (const std::int32_t na : {own, own + 1}) {
            for (const std::int32_t nb : {1000, 4001}) shapes.push_back({na, nb});
        }
    }
    if (const std::int32_t own = target().columns.vectorProduct; own != 0 && own != P) {
        for (const std::int32_t nb : {own / 2, own / 2 + 1}) shapes.push_back({own / 2, nb});
        for (const std::int32_t nb : {own - own / 5, own - own / 5 + 1}) shapes.push_back({own / 5, nb});
    }
    for (const auto& [na, nb] : shapes) {
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
        const std::vector<Limb> nines(static_cast<std::size_t>(na), Nines), ninesB(static_cast<std::size_t>(nb), Nines);
        const std::vector<Limb> want = columns(a, b);
        ASSERT_TRUE(product(a, b, target()) == want) << na << " x " << nb;
        ASSERT_TRUE(product(b, a, target()) == want) << nb << " x " << na;
        ASSERT_TRUE(product(nines, ninesB, target()) == ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
            << "nines " << na << " x " << nb;
    }
}

// Factors whose lengths sit at the edges of what a transform reads of them: a quarter of its
// cyclic part at a time where the length has twisted parts, half of it where it has none (the
// first stage made as the factor loads); against columns, and past the tables' length against
// residues modulo three primes and the other prime family's product.
TEST_P(Products, FactorsAtTheEdgesOfWhatIsRead) {
    std::mt19937 random(1303);
    for (const std::int32_t N : {1 << 10, 1 << 16}) {
        const std::int32_t Q = N / 4;
        for (const std::int32_t quarters : {5, 6, 7, 8}) {
            const std::int32_t total = quarters * Q;
            ASSERT_EQ(zbfast::nttLength(total), total);
            for (std::int32_t edge = Q; edge < total; edge += N < (1 << 16) ? Q : 2 * Q) {
                for (const std::int32_t na : {edge - 1, edge, edge + 1}) {
                    const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(total - na, random);
                    const std::vector<Limb> got = product(a, b, target());
                    const std::string where = std::to_string(na) + " x " + std::to_string(total - na);
                    if (N < (1 << 16)) {
                        ASSERT_TRUE(got == columns(a, b)) << where;
                        continue;
                    }
                    for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
                        ASSERT_EQ(residue(got, p), residue(a, p) * residue(b, p) % p) << where << " mod " << p;
                    }
                    ASSERT_TRUE(got == otherFamilysProduct(a, b, target())) << where;
                }
            }
        }
    }
}

// Products as long as a workspace is prepared for, in a workspace of just the bytes it asks for:
// right, and nothing written past its end.
TEST_P(Products, TheLongestFitTheirWorkspace) {
    std::mt19937 random(1031);
    constexpr unsigned char Guard = 0xa5;
    for (const std::int32_t longest : {200, 5000, 6145, 32768, 32769, 49153}) {
        std::vector<std::vector<Limb>> factors;  // pairs: a balanced product, then a lopsided one
        for (const std::int32_t nb : {longest / 2, zbfast::tuning::ScalarColumns + 1}) {
            factors.push_back(randomLimbs(longest - nb, random));
            factors.push_back(randomLimbs(nb, random));
        }
        const std::vector<Limb> want[] = {columns(factors[0], factors[1]), columns(factors[2], factors[3])};
        const std::size_t bytes = multiplyWorkspaceBytes(longest, target());
        std::vector<unsigned char> block(bytes + 4096, Guard);
        std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
        Multiplier multiplier;
        prepareMultiply(multiplier, block.data(), longest, target());
        for (std::size_t i = 0; i < 2; ++i) {
            const std::vector<Limb>& a = factors[2 * i];
            const std::vector<Limb>& b = factors[2 * i + 1];
            std::vector<Limb> got(static_cast<std::size_t>(longest));
            multiplyNumbers(multiplier, got.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                            static_cast<std::int32_t>(b.size()), target());
            EXPECT_TRUE(got == want[i]) << a.size() << " x " << b.size();
        }
        EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(bytes), block.end(),
                                [](unsigned char c) { return c == Guard; }))
            << longest;
    }
}

// Transforms longer than the tables (their long stages and the twisted parts' two-level roots), up
// to the final product of 2,500,000!: nines against their formula; random factors modulo three
// primes and against the other prime family's product.
TEST_P(Products, LongTransforms) {
    std::mt19937 random(1227);
    const std::int32_t sizes[][2] = {{20000, 20000}, {24576, 24576}, {24577, 24576}, {28672, 28672}, {32768, 32767},
                                     {100000, 31073}, {600000, 1000000}};
    for (const auto& size : sizes) {
        const std::int32_t na = size[0], nb = size[1];
        EXPECT_TRUE(product(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                            std::vector<Limb>(static_cast<std::size_t>(nb), Nines), target()) ==
                    ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
            << "nines " << na << " x " << nb;
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
        const std::vector<Limb> got = product(a, b, target());
        for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
            EXPECT_EQ(residue(got, p), residue(a, p) * residue(b, p) % p) << na << " x " << nb << " mod " << p;
        }
        EXPECT_TRUE(got == otherFamilysProduct(a, b, target())) << na << " x " << nb;
    }
}

INSTANTIATE_TEST_SUITE_P(, Products, ::testing::ValuesIn(availableTargets()), targetName);

// The step from three residues to limbs on its own, against the values it was given: residues as
// high as 4p - 1 (what the inverse transforms may leave), values whose low or middle base-10^9
// digit is 0, 1 or 10^9 - 1 and thereabouts (where a quotient taken in doubles lands next to a
// whole number), the largest values below p0 p1 p2, and counts that end in the vector loop and in
// the scalar tail. The expected limbs are the values' own digits added up in 64-bit columns.
class Recombination : public OnEachTarget {};
TEST_P(Recombination, ResiduesAndDigitsAtTheirBounds) {
    using u128 = __uint128_t;  // GCC's own name for it, which -Wpedantic accepts
    constexpr std::uint64_t B = LimbBase;
    std::mt19937_64 random(1729);
    const std::uint64_t edges[] = {0, 1, 2, 4095, 4096, B - 4097, B - 2, B - 1};
    const auto digit = [&] { return random() % 2 == 0 ? edges[random() % std::size(edges)] : random() % B; };
    {
        // A copy of the family's tables, whose residue pointers the test sets.
        zbfast::NttContext ctx = *static_cast<const zbfast::NttContext*>(longestProducts(target()).transforms.tables);
        std::uint32_t p[3];
        for (int i = 0; i < 3; ++i) p[i] = ctx.prime[i].p;
        const u128 P = static_cast<u128>(p[0]) * p[1] * p[2];
        const std::uint64_t topDigit = static_cast<std::uint64_t>((P - 1) / (static_cast<u128>(B) * B));
        for (const std::int32_t count : {1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 50, 1000, 4099}) {
            std::vector<u128> values;
            for (std::int32_t k = 0; k < count; ++k) {
                u128 v;
                switch (random() % 8) {
                case 0: v = P - 1 - random() % 3; break;
                case 1: v = random() % 4; break;
                default:
                    do {
                        const std::uint64_t high = random() % 4 == 0 ? topDigit - random() % 2 : random() % (topDigit + 1);
                        v = (static_cast<u128>(high) * B + digit()) * B + digit();
                    } while (v >= P);
                }
                values.push_back(v);
            }
            // Each residue at a random one of its four representatives below 4p, the top one often.
            std::vector<std::uint32_t> residues[3];
            for (int i = 0; i < 3; ++i) {
                for (const u128 v : values) {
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
            target().recombine(&ctx, count, count + 2, got.data());
            ASSERT_TRUE(got == want) << count << " coefficients";
        }
    }
}

// The targets with a recombination of their own: the 32-bit family's.
std::vector<const TargetRecord*> recombiningTargets() {
    std::vector<const TargetRecord*> recombining;
    for (const TargetRecord* target : availableTargets()) {
        if (target->recombine != nullptr) recombining.push_back(target);
    }
    return recombining;
}
INSTANTIATE_TEST_SUITE_P(, Recombination, ::testing::ValuesIn(recombiningTargets()), targetName);

// The target an x86-64 processor should run by the flags its system lists for it (the "flags" line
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
    if (has({"avx512f", "avx512bw", "avx512dq", "avx512vl", "bmi2", "avx512ifma"})) return "ifma";
    if (has({"avx512f", "avx512bw", "avx512dq", "avx512vl", "bmi2"})) return "avx512";
    if (has({"avx2", "bmi2", "fma"})) return "avx2fma";
    if (has({"avx2", "bmi2"})) return "avx2";
    if (has({"sse4_1"})) return "sse41";
    return "sse2";
}

// The best target is the widest the processor has: as its system's flags say (ZB_CPU_FLAGS_FILE),
// or as ZB_EXPECTED_BEST_TARGET names it for a processor an emulator plays. The run says which
// target it is.
TEST(BestTarget, IsTheWidestTheProcessorHas) {
    const std::string best = bestTarget().name;
    std::printf("best target on this CPU: %s\n", best.c_str());
    EXPECT_TRUE(bestTarget().available());
    EXPECT_EQ(&bestTarget(), availableTargets().front());
    std::string want;
    const char* named = std::getenv("ZB_EXPECTED_BEST_TARGET");
    const char* path = std::getenv("ZB_CPU_FLAGS_FILE");
    if (named != nullptr && *named != '\0') {
        want = named;
    } else if (path != nullptr && *path != '\0') {
        want = widestByFlags(path);
        ASSERT_FALSE(want.empty()) << "no flags in " << path;
    }
    if (want.empty()) GTEST_SKIP() << "nothing says which target this processor should run";
    EXPECT_EQ(best, want);
}

// The 32-bit family's transforms follow the product: never more than 1.25 times its limbs once the
// product is longer than the shortest non-power length, so a product just past a power of two
// takes about 0.6 of the workspace of the next power of two (not three quarters, with four of its
// buffers).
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
        EXPECT_LT(multiplyWorkspaceBytes(past, GenericTarget), multiplyWorkspaceBytes(2 << log, GenericTarget) / 10 * 7)
            << past;
    }
}

class LeafPass : public OnEachTarget {};

// The target's pass over the leaves against the reference kernel, leaf by leaf: every length a
// leaf takes a pass at, random limbs and nines (whose carries ripple through every limb), and
// multipliers from 1 to 10^18 - 1 at the edges of their digits.
TEST_P(LeafPass, MatchesTheReference) {
    constexpr std::uint64_t B = LimbBase;
    const std::uint64_t edges[] = {1, 2, B - 1, B, B + 1, B * B - 1, (B - 1) * B, 999999999999ull, 6249997500000ull};
    std::mt19937_64 random(2718);
    const LeafPasses pass = target().leafPasses != nullptr ? target().leafPasses : multiplyLeaves;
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
            ASSERT_EQ(leaves.top[i], w.a.topIndex) << "round " << round << " leaf " << i;
            ASSERT_TRUE(std::equal(leaves.limb[i], leaves.limb[i] + LeafRoom, w.storage.begin()))
                << "round " << round << " leaf " << i << " times " << multipliers[i];
        }
    }
}
INSTANTIATE_TEST_SUITE_P(, LeafPass, ::testing::ValuesIn(availableTargets()), targetName);

// What a run shows at its progress checks, and the product it ends with.
struct Trace {
    Checks checks;
    std::string product;
    bool completed = false;
    std::int64_t exactCounts = 0;  // checks that multiplied the partial products out
};

// stopAt: the number of the check at which the run is not carried on (0: never).
Trace traceRun(std::int32_t n, std::int32_t factors, Schedule schedule, const TargetRecord& target,
               DigitCounts counts = DigitCounts::Bounded, std::size_t stopAt = 0) {
    Trace trace;
    RunMemory memory(n);
    FactorialRun run;
    trace.completed = runFactorial(memory, run, n, factors, schedule, target, trace.checks, stopAt, counts);
    trace.exactCounts = run.counter.exactCounts;
    if (trace.completed) {
        trace.product = decimal(memory.number);
        EXPECT_TRUE(resultMatches(memory.number, factorialResidues(n))) << n;
    }
    return trace;
}

// The reference schedule's run of n!, made once for every target to be compared with.
const Trace& referenceRun(std::int32_t n, std::int32_t factors) {
    static std::map<std::pair<std::int32_t, std::int32_t>, Trace> made;
    const auto key = std::make_pair(n, factors);
    if (made.count(key) == 0) made[key] = traceRun(n, factors, Schedule::Reference, bestTarget());
    return made[key];
}

// A schedule by its build's name.
std::string scheduleName(std::int32_t factors) { return factors == 3 ? "tristep" : "duostep"; }

// The counter's checks and product on each target and in each schedule beside the reference
// schedule's.
class EveryCheck : public ::testing::TestWithParam<std::tuple<std::int32_t, const TargetRecord*>> {};
TEST_P(EveryCheck, MatchesTheReference) {
    const auto [factors, target] = GetParam();
    for (std::int32_t n : {1, 2, 3, 13, 41, 998, 1000, 1001, 2999, 12345, 100000}) {
        const Trace& want = referenceRun(n, factors);
        const Trace got = traceRun(n, factors, Schedule::Counter, *target);
        EXPECT_EQ(got.checks, want.checks) << n;
        EXPECT_TRUE(got.product == want.product) << n;
    }
}
INSTANTIATE_TEST_SUITE_P(, EveryCheck,
                         ::testing::Combine(::testing::Values(3, 2), ::testing::ValuesIn(availableTargets())),
                         [](const auto& info) {
                             return scheduleName(std::get<0>(info.param)) + "_" + std::get<1>(info.param)->name;
                         });

// Multiplying the partial products out at every check gives the counts the bounds give.
class ExactCounts : public ::testing::TestWithParam<std::int32_t> {};
TEST_P(ExactCounts, AgreeWithTheBounds) {
    for (std::int32_t n : {5000, 60000}) {
        const Trace bounded = traceRun(n, GetParam(), Schedule::Counter, bestTarget());
        const Trace exact = traceRun(n, GetParam(), Schedule::Counter, bestTarget(), DigitCounts::Exact);
        EXPECT_EQ(exact.checks, bounded.checks) << n;
        EXPECT_TRUE(exact.product == bounded.product) << n;
        EXPECT_EQ(exact.exactCounts, static_cast<std::int64_t>(exact.checks.size())) << n;
    }
}
INSTANTIATE_TEST_SUITE_P(, ExactCounts, ::testing::Values(3, 2),
                         [](const auto& info) { return scheduleName(info.param); });

// A stop right after the counter's largest product before the end, at the first and at the last
// check: the next run on the same memory, as the stopped one left it, shows every check and ends
// with n!.
TEST(Stops, TheNextRunOnTheSameMemoryStartsClean) {
    const std::int32_t n = 200000;
    const Trace want = traceRun(n, 2, Schedule::Counter, bestTarget());
    RunMemory memory(n);
    FactorialRun run;
    // The products before each check, to find the stretch of the largest before the end.
    std::vector<ProductShape> shapes(std::size_t{1} << 18);
    ProductLog log{shapes.data(), static_cast<std::int64_t>(shapes.size()), 0};
    std::vector<std::int64_t> productsBefore;
    memory.workspace.resize(factorialWorkspaceBytes(n, bestTarget()) / 8 + 1);
    startFactorial(run, memory.workspace.data(), memory.number, n, 2, Schedule::Counter, bestTarget());
    run.counter.log = &log;
    ProgressCheck check;
    while (advanceToCheck(run, memory.number, check)) productsBefore.push_back(log.count);
    ASSERT_EQ(productsBefore.size(), want.checks.size());
    ASSERT_LE(log.count, log.capacity);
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
        EXPECT_FALSE(runFactorial(memory, run, n, 2, Schedule::Counter, bestTarget(), stopped, stop)) << stop;
        ASSERT_EQ(stopped.size(), stop);
        EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), want.checks.begin())) << stop;
        Checks again;
        ASSERT_TRUE(runFactorial(memory, run, n, 2, Schedule::Counter, bestTarget(), again));
        EXPECT_EQ(again, want.checks) << stop;
        EXPECT_TRUE(decimal(memory.number) == want.product) << stop;
    }
}

// The entries take up to a limb each more than their product. In an arena with room for the
// final product and one limb more they are merged sooner, and stay in it: the product is the
// reference schedule's, and the limbs past the arena keep what they held.
TEST(Counter, StaysInAnArenaOfTheProductsSize) {
    // n where the tight arena's merges change the products (which they do depends on the leaves).
    for (const std::int32_t n : {2400, 40000}) {
        const Trace want = traceRun(n, 2, Schedule::Reference, bestTarget());
        const auto productLimbs = static_cast<std::int32_t>((want.product.size() + 8) / 9) + 1;
        std::vector<ProductShape> shapes[2] = {std::vector<ProductShape>(1 << 16), std::vector<ProductShape>(1 << 16)};
        for (int tight = 0; tight < 2; ++tight) {
            const std::int32_t arenaLimbs = tight != 0 ? productLimbs : productLimbs + MaxEntries + LeafRoom;
            constexpr Limb Guard = 0xdeadbeefu;
            std::vector<Limb> arena(static_cast<std::size_t>(arenaLimbs) + 16, Guard);
            std::vector<std::uint64_t> workspace(counterWorkspaceBytes(arenaLimbs, bestTarget()) / 8 + 1);
            Counter counter;
            ProductLog log{shapes[tight].data(), static_cast<std::int64_t>(shapes[tight].size()), 0};
            startCounter(counter, workspace.data(), arena.data(), arenaLimbs, 1, bestTarget());
            counter.log = &log;
            Stretches walk = startStretches(n, 2);
            Stretch stretch;
            while (nextStretch(walk, stretch)) pushPasses(counter, stretch.first, stretch.last, 2);
            LimbArray number;
            number.limb = arena.data();
            number.lastIndex = arenaLimbs - 1;
            multiplyOut(counter, number);
            EXPECT_TRUE(decimal(number) == want.product) << n << " tight " << tight;
            EXPECT_TRUE(std::all_of(arena.begin() + arenaLimbs, arena.end(), [](Limb l) { return l == Guard; })) << n;
            ASSERT_LE(log.count, log.capacity);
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
        ASSERT_TRUE(runFactorial(memory, run, n, 3, Schedule::Reference, bestTarget(), checks));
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
