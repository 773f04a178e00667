// The transforms over 50-bit primes (AVX-512 IFMA) on their own, against the scalar columns and the
// processor's best 32-bit kernel; skipped where the processor has no IFMA.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fast/ntt_ifma.h"
#include "engine/multiply.h"
#include "tests/support/products.h"

namespace {

class Ifma : public ::testing::Test {
protected:
    static constexpr std::int32_t Longest = 1 << 22;  // every product the transforms reach
    std::vector<std::uint64_t> block;
    zbfast::IfmaContext ctx;

    void SetUp() override {
        if (!zbfast::ifmaAvailable()) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
        block.resize(zbfast::ifmaWorkspaceBytes(Longest) / 8 + 1);
        zbfast::prepareIfma(ctx, block.data(), Longest);
    }
    std::vector<Limb> product(const std::vector<Limb>& a, const std::vector<Limb>& b) {
        std::vector<Limb> out(a.size() + b.size());
        zbfast::ifma::multiply(ctx, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                               static_cast<std::int32_t>(b.size()), out.data());
        return out;
    }
};

std::vector<Limb> columns(const std::vector<Limb>& a, const std::vector<Limb>& b) {
    std::vector<Limb> out(a.size() + b.size());
    multiplyByColumns(out.data(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
    return out;
}

// Every transform length from 16 points to 2^12 at its edges (coefficients at 2^k and one either
// side, limbs odd and even), balanced and lopsided, random and nines: against the columns.
TEST_F(Ifma, AgreesWithColumnsAtEveryLengthEdge) {
    std::mt19937 random(52);
    for (const auto& [na, nb] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {1, 2}, {2, 3}, {1, 40}}) {
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
        ASSERT_EQ(product(a, b), columns(a, b)) << na << " x " << nb;
    }
    for (std::int32_t log = 4; log <= 12; ++log) {
        for (const std::int32_t off : {-3, -2, -1, 0, 1, 2}) {
            const std::int32_t total = (2 << log) + off;  // 2^log coefficients about here
            for (const std::int32_t na : {1, 17, total / 3, total / 2}) {
                const std::int32_t nb = total - na;
                const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
                ASSERT_EQ(product(a, b), columns(a, b)) << na << " x " << nb;
                const std::vector<Limb> ninesA(static_cast<std::size_t>(na), Nines), ninesB(static_cast<std::size_t>(nb), Nines);
                ASSERT_EQ(product(ninesA, ninesB), ninesProduct(na, nb)) << "nines " << na << " x " << nb;
            }
        }
    }
}

// Past the tables' length (the long stages) up to the final product of 2,500,000! and the
// longest the transforms take: nines against their formula; random factors modulo three primes
// and against the best 32-bit kernel.
TEST_F(Ifma, LongTransformsAgreeWithTheOtherKernels) {
    std::mt19937 random(1227);
    const std::int32_t sizes[][2] = {{16384, 16385}, {32768, 32768}, {100000, 31073}, {828285, 828285}, {1 << 21, 1 << 21}};
    std::vector<unsigned char> otherBlock(multiplyWorkspaceBytes(Longest, bestKernel()));
    Multiplier other;
    prepareMultiply(other, otherBlock.data(), Longest, bestKernel());
    for (const auto& size : sizes) {
        const std::int32_t na = size[0], nb = size[1];
        EXPECT_TRUE(product(std::vector<Limb>(static_cast<std::size_t>(na), Nines),
                            std::vector<Limb>(static_cast<std::size_t>(nb), Nines)) == ninesProduct(na, nb))
            << "nines " << na << " x " << nb;
        const std::vector<Limb> a = randomLimbs(na, random), b = randomLimbs(nb, random);
        const std::vector<Limb> got = product(a, b);
        for (const std::uint64_t p : {4294967291ull, 4294967279ull, 2147483647ull}) {
            EXPECT_EQ(residue(got, p), residue(a, p) * residue(b, p) % p) << na << " x " << nb << " mod " << p;
        }
        std::vector<Limb> want(got.size());
        multiplyNumbers(other, want.data(), a.data(), na, b.data(), nb, bestKernel());
        EXPECT_TRUE(got == want) << na << " x " << nb << " against " << kernelName(bestKernel());
    }
}

// The product may be written over its factors, and a workspace of just the bytes asked for holds
// the longest product it is prepared for, nothing written past its end.
TEST_F(Ifma, FitsItsWorkspaceAndMayOverwriteItsFactors) {
    std::mt19937 random(1031);
    constexpr unsigned char Guard = 0xa5;
    for (const std::int32_t longest : {33, 5000, 32769, 65536}) {
        const std::size_t bytes = zbfast::ifmaWorkspaceBytes(longest);
        std::vector<unsigned char> tight(bytes + 4096, Guard);
        std::fill(tight.begin(), tight.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
        zbfast::IfmaContext small;
        zbfast::prepareIfma(small, tight.data(), longest);
        const std::int32_t na = longest / 3, nb = longest - na;
        std::vector<Limb> limbs = randomLimbs(longest, random);  // a, then b
        const std::vector<Limb> want = columns(std::vector<Limb>(limbs.begin(), limbs.begin() + na),
                                               std::vector<Limb>(limbs.begin() + na, limbs.end()));
        zbfast::ifma::multiply(small, limbs.data(), na, limbs.data() + na, nb, limbs.data());
        EXPECT_TRUE(limbs == want) << longest;
        EXPECT_TRUE(std::all_of(tight.begin() + static_cast<std::ptrdiff_t>(bytes), tight.end(),
                                [](unsigned char c) { return c == Guard; }))
            << longest;
    }
}

}  // namespace
