// Both builds' limits computed as the run computes them: every progress check's digit count and
// every digit of the result against GMP, on every kernel this CPU runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/factorial.h"
#include "engine/limbs.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"
#include "tests/support/runs.h"

namespace {

std::vector<Kernel> kernels() {
    std::vector<Kernel> all;
    for (Kernel k : {Kernel::Best, Kernel::Neon, Kernel::Avx512, Kernel::Avx2, Kernel::Sse41, Kernel::Sse2, Kernel::Prime64, Kernel::Generic}) {
        if (kernelAvailable(k)) all.push_back(k);
    }
    return all;
}

void checkLimit(std::int32_t n, std::int32_t factors) {
    const std::string want = factorialDigits(static_cast<unsigned long>(n));
    RunMemory memory(n);
    for (Kernel e : kernels()) {
        FactorialRun run;
        Checks checks;
        ASSERT_TRUE(runFactorial(memory, run, n, factors, Schedule::Counter, e, checks));
        EXPECT_TRUE(decimal(memory.number) == want) << kernelName(e);

        // A check after the first pass value at or past 999, 1999, ...: s is the least value of
        // the schedule (first, first + factors, ...) that reaches 1000 k - 1; the product then
        // holds (s + factors - 1)!.
        const std::int32_t first = n % factors + 1;
        const std::int32_t lastPass = n - (n - first) % factors;
        FactorialDigitCounts counts;
        std::size_t k = 0;
        for (std::int32_t threshold = 999; threshold <= lastPass; threshold += 1000, ++k) {
            std::int32_t s = first + (threshold - first + factors - 1) / factors * factors;
            ASSERT_LT(k, checks.size()) << kernelName(e);
            ASSERT_EQ(checks[k].first, s) << kernelName(e) << " check " << k;
            ASSERT_EQ(checks[k].second, counts.of(static_cast<unsigned long>(s + factors - 1)))
                << kernelName(e) << " at s = " << s;
        }
        EXPECT_EQ(checks.size(), k) << kernelName(e);
    }
}

TEST(Limits, TristepMillion) { checkLimit(1000000, 3); }
TEST(Limits, DuostepMillion) { checkLimit(1000000, 2); }
TEST(Limits, DuostepLimit) { checkLimit(2500000, 2); }

}  // namespace
