// The transforms in doubles against the columns, the nines' formula and
// residues, at every edge of their lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/fast/primes50.h"
#include "engine/multiply.h"
#include "engine/target.h"
#include "tests/support/products.h"

// A target as GoogleTest prints a parameter: by its name.
void PrintTo(const TargetRecord* target, std::ostream* out) { *out << target->name; }

namespace {

constexpr std::int32_t Longest = 1 << 22;

// The family's targets this CPU runs (none on processors that build none).
std::vector<const TargetRecord*> familyTargets() {
    std::vector<const TargetRecord*> family;
    for (const TargetRecord* target : availableTargets()) {
        if (target->primes == &zbfast::Primes50) family.push_back(target);
    }
    return family;
}

class Shapes : public ::testing::TestWithParam<const TargetRecord*> {
protected:
    // Products up to the longest the family takes, by transforms whatever their shape (the
    // columns are tested with the other products of each target).
    std::vector<Limb> doubles(const std::vector<Limb>& a, const std::vector<Limb>& b) {
        static std::vector<std::uint64_t> block;
        static Multiplier multiplier;
        const TargetRecord& target = *GetParam();
        if (block.empty()) {
            block.resize(multiplyWorkspaceBytes(Longest, target) / 8 + 1);
            prepareMultiply(multiplier, block.data(), Longest, target);
        }
        const auto na = static_cast<std::int32_t>(a.size()), nb = static_cast<std::int32_t>(b.size());
        std::vector<Limb> out(a.size() + b.size());
        target.multiply(multiplier.transforms.tables, a.data(), na, b.data(), nb, target.primes->transformLength(na, nb),
                        out.data());
        return out;
    }
};
std::string targetName(const ::testing::TestParamInfo<const TargetRecord*>& info) { return info.param->name; }

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

// A product of the given shape whose transforms have coefficients points, its
// shorter factor about a third of it (or a single limb), the longer one short
// of its last point by short limbs.
struct Sizes {
    std::int32_t na = 0, nb = 0;
};
Sizes sizesFor(std::int32_t limbs, std::int32_t coefficients, bool single, std::int32_t shortBy) {
    const std::int32_t pointsA = single ? 1 : (coefficients + 1) / 3;
    const std::int32_t na = single ? 1 : limbs * pointsA;
    return {na, limbs * (coefficients + 1 - pointsA) - shortBy};
}

// Products whose coefficients number one below, at and one above each power of
// two up to 2^13 points and each 5 x 2^(k-2) (the folded lengths), in both
// shapes (three primes over two limbs a point, four over three, where the
// product takes that shape): every table level, the radix-2 stage of odd
// lengths, the shortest transforms; factors of every length modulo the limbs of
// a point, one of them a single limb; random limbs, nines, and zeros at the low
// end as a factorial has them.
TEST_P(Shapes, AgreeWithColumnsAtLengthEdges) {
    std::mt19937 random(2008);
    std::set<std::pair<std::int32_t, bool>> taken;  // limbs to a point, folded
    for (const std::int32_t limbs : {2, 3}) {
        for (std::int32_t log = 3; log <= 13; ++log) {
            for (const std::int32_t edge : {1 << log, 5 << (log - 2)}) {
                for (const std::int32_t off : {-1, 0, 1}) {
                    for (const bool single : {false, true}) {
                        for (std::int32_t shortBy = 0; shortBy < limbs; ++shortBy) {
                            const Sizes s = sizesFor(limbs, edge + off, single, shortBy);
                            const zbfast::Prime50Shape shape = zbfast::prime50Shape(s.na, s.nb);
                            if (shape.limbs != limbs || s.nb < 1) continue;
                            ASSERT_EQ(shape.coefficients, edge + off);
                            taken.insert({limbs, shape.folded});
                            std::vector<Limb> a = randomLimbs(s.na, random), b = randomLimbs(s.nb, random);
                            ASSERT_EQ(doubles(a, b), columns(a, b)) << s.na << " x " << s.nb;
                            ASSERT_EQ(doubles(std::vector<Limb>(static_cast<std::size_t>(s.na), Nines),
                                              std::vector<Limb>(static_cast<std::size_t>(s.nb), Nines)),
                                      ninesProduct(s.na < s.nb ? s.na : s.nb, s.na < s.nb ? s.nb : s.na))
                                << "nines " << s.na << " x " << s.nb;
                            for (std::int32_t i = 0; i < s.na / 2; ++i) a[static_cast<std::size_t>(i)] = 0;
                            for (std::int32_t i = 0; i < s.nb / 3; ++i) b[static_cast<std::size_t>(i)] = Nines;
                            ASSERT_EQ(doubles(a, b), columns(a, b)) << "zeros " << s.na << " x " << s.nb;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(taken.size(), 4u) << "each shape, folded and not";
}

// The long levels and twists (roots made from two rows) in both shapes, folded and not, up to the
// longest product prepared for: nines against their formula, random factors against their
// residues modulo three primes near 2^61 (a wrong limb changes each).
TEST_P(Shapes, LongProductsAgreeWithResidues) {
    std::mt19937 random(1227);
    const std::uint64_t primes[] = {2305843009213693951ull, 2305843009213693921ull, 2305843009213693907ull};
    std::set<std::pair<std::int32_t, bool>> taken;
    for (std::int32_t log = 14; log <= 21; ++log) {
        // A power of two of coefficients over two limbs and over three, 5 x 2^(log - 2) over each.
        const std::int64_t totals[] = {(2ll << log) - 3, 3ll << log, 5ll << (log - 1), 15ll << (log - 2)};
        for (const std::int64_t total : totals) {
            if (total > Longest) continue;
            for (const std::int64_t na64 : {total / 2, total / 5}) {
                const auto na = static_cast<std::int32_t>(na64), nb = static_cast<std::int32_t>(total - na64);
                const zbfast::Prime50Shape shape = zbfast::prime50Shape(na, nb);
                taken.insert({shape.limbs, shape.folded});
                const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
                const std::vector<Limb> product = doubles(a, b);
                for (const std::uint64_t p : primes) {
                    const auto want = static_cast<__uint128_t>(residue(a, p)) * residue(b, p) % p;
                    ASSERT_EQ(residue(product, p), static_cast<std::uint64_t>(want)) << na << " x " << nb;
                }
                ASSERT_EQ(doubles(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                                  std::vector<Limb>(static_cast<std::size_t>(nb), Nines)),
                          ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                    << "nines " << na << " x " << nb;
            }
        }
    }
    EXPECT_EQ(taken.size(), 4u) << "each shape, folded and not";
}

// The products that take the most of a workspace of exactly workspaceBytes(longest) (a block of
// that size, so that the sanitizers see any access past it): for every shape the products of up to
// longest limbs take, the split with the most coefficients (lopsided, a factor of a few limbs) and
// the balanced one of that size, and the columns' longest copy; at and just past the lengths where
// the shapes change, and about 1,000,000!'s arena. Each against its residues, as above.
TEST_P(Shapes, LongestProductsFitAnExactWorkspace) {
    std::mt19937 random(3011);
    const std::uint64_t primes[] = {2305843009213693951ull, 2305843009213693921ull, 2305843009213693907ull};
    const TargetRecord& target = *GetParam();
    const auto check = [&](const std::vector<Limb>& a, const std::vector<Limb>& b, const std::vector<Limb>& product) {
        for (const std::uint64_t p : primes) {
            const auto want = static_cast<__uint128_t>(residue(a, p)) * residue(b, p) % p;
            ASSERT_EQ(residue(product, p), static_cast<std::uint64_t>(want)) << a.size() << " x " << b.size();
        }
    };
    for (const std::int32_t longest : {81920, 81922, 98304, 98307, 131072, 131075, 618413}) {
        const std::size_t bytes = multiplyWorkspaceBytes(longest, target);
        const std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]());
        Multiplier multiplier;
        prepareMultiply(multiplier, block.get(), longest, target);
        // By shape (primes, length, folded): the split of the most coefficients, the first found
        // from the longest down.
        std::map<std::tuple<std::int32_t, std::int32_t, bool>, std::pair<Sizes, std::int32_t>> most;
        for (std::int32_t n = longest; n >= 2; --n) {
            for (std::int32_t na = 1; na <= 6 && na < n; ++na) {
                const zbfast::Prime50Shape shape = zbfast::prime50Shape(na, n - na);
                auto& [sizes, coefficients] = most[{shape.primes, shape.length, shape.folded}];
                if (shape.coefficients > coefficients) {
                    sizes = {na, n - na};
                    coefficients = shape.coefficients;
                }
            }
        }
        for (const auto& [shape, worst] : most) {
            const std::int32_t n = worst.first.na + worst.first.nb;
            for (const Sizes s : {worst.first, Sizes{n / 2, n - n / 2}}) {
                const std::vector<Limb> a = randomLimbs(s.na, random), b = randomLimbs(s.nb, random);
                std::vector<Limb> product(static_cast<std::size_t>(n));
                target.multiply(multiplier.transforms.tables, a.data(), s.na, b.data(), s.nb,
                                target.primes->transformLength(s.na, s.nb), product.data());
                check(a, b, product);
            }
        }
        const std::int32_t na = longest / 2 < zbfast::Prime50ColumnShorter ? longest / 2 : zbfast::Prime50ColumnShorter;
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(longest - na, random);
        std::vector<Limb> product(static_cast<std::size_t>(longest));
        target.vectorColumns(multiplier.transforms.tables, a.data(), na, b.data(), longest - na, product.data());
        check(a, b, product);
    }
}

INSTANTIATE_TEST_SUITE_P(, Shapes, ::testing::ValuesIn(familyTargets()), targetName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Shapes);

}  // namespace
