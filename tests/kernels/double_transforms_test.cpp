// The transforms in doubles against the columns, the nines' formula and residues, at every edge of their lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/fast/ntt_double.h"
#include "engine/multiply.h"

namespace {

constexpr Limb Nines = 999999999;
constexpr std::int32_t Longest = 1 << 22;

bool fmaAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

zbfast::DoubleContext& context() {
    static std::vector<std::uint64_t> block;
    static zbfast::DoubleContext ctx;
    if (block.empty()) {
        block.resize(zbfast::doubleWorkspaceBytes(Longest) / 8 + 1);
        zbfast::prepareDouble(ctx, block.data(), Longest);
    }
    return ctx;
}

std::vector<Limb> doubles(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    zbfast::dfma::multiply(context(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                           static_cast<std::int32_t>(b.size()), out.data());
    return out;
}

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

std::vector<Limb> randomLimbs(std::int32_t count, std::mt19937& random) {
    std::vector<Limb> limbs(static_cast<std::size_t>(count));
    for (Limb& l : limbs) l = random() % LimbBase;
    if (limbs.back() == 0) limbs.back() = 1;
    return limbs;
}

// (B^a - 1)(B^b - 1) for a <= b: 1, a - 1 zeros, b - a nines, 999999998, a - 1 nines.
std::vector<Limb> ninesProduct(std::int32_t a, std::int32_t b) {
    std::vector<Limb> limbs;
    limbs.push_back(1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), 0);
    limbs.insert(limbs.end(), static_cast<std::size_t>(b - a), Nines);
    limbs.push_back(Nines - 1);
    limbs.insert(limbs.end(), static_cast<std::size_t>(a - 1), Nines);
    return limbs;
}

// The value modulo p, from the top limb down.
std::uint64_t residue(const std::vector<Limb>& limbs, std::uint64_t p) {
    std::uint64_t r = 0;
    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
        r = static_cast<std::uint64_t>((static_cast<__uint128_t>(r) * LimbBase + *it) % p);
    }
    return r;
}

// Products whose coefficients (two limbs to a point) number one below, at and one above each
// power of two up to 2^13 points: every table level, the radix-2 stage of odd lengths, the
// shortest transform; both factors of either parity, one of them a single limb; random limbs,
// nines, and zeros at the low end as a factorial has them.
TEST(DoubleTransforms, AgreeWithColumnsAtLengthEdges) {
    if (!fmaAvailable()) GTEST_SKIP() << "no AVX2 with FMA";
    std::mt19937 random(2008);
    for (std::int32_t log = 3; log <= 13; ++log) {
        for (const std::int32_t off : {-1, 0, 1}) {
            const std::int32_t coefficients = (1 << log) + off;
            // na + nb limbs with ceil(na / 2) + ceil(nb / 2) - 1 coefficients.
            for (const std::int32_t limbs : {2 * coefficients, 2 * coefficients + 1}) {
                for (const std::int32_t na : {1, 2, limbs / 3, limbs / 2, limbs / 2 + 1}) {
                    const std::int32_t nb = limbs - na;
                    std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
                    ASSERT_EQ(doubles(a, b), columns(a, b)) << na << " x " << nb;
                    ASSERT_EQ(doubles(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                                      std::vector<Limb>(static_cast<std::size_t>(nb), Nines)),
                              ninesProduct(na < nb ? na : nb, na < nb ? nb : na))
                        << "nines " << na << " x " << nb;
                    for (std::int32_t i = 0; i < na / 2; ++i) a[static_cast<std::size_t>(i)] = 0;
                    for (std::int32_t i = 0; i < nb / 3; ++i) b[static_cast<std::size_t>(i)] = Nines;
                    ASSERT_EQ(doubles(a, b), columns(a, b)) << "zeros " << na << " x " << nb;
                }
            }
        }
    }
}

// The long levels (roots made from two rows), lengths up to the longest product prepared for:
// nines against their formula, random factors against their residues modulo three primes near
// 2^61 (a wrong limb changes each).
TEST(DoubleTransforms, LongProductsAgreeWithResidues) {
    if (!fmaAvailable()) GTEST_SKIP() << "no AVX2 with FMA";
    std::mt19937 random(1227);
    const std::uint64_t primes[] = {2305843009213693951ull, 2305843009213693921ull, 2305843009213693907ull};
    for (std::int32_t log = 14; log <= 21; ++log) {
        const std::int32_t limbs = log == 21 ? Longest : (2 << log) + 3;
        for (const std::int32_t na : {limbs / 2, limbs / 5}) {
            const std::int32_t nb = limbs - na;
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

}  // namespace
