// Both builds' limits computed as the run computes them: every progress check's digit count and
// every digit of the result against GMP, on every target this CPU runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/factorial.h"
#include "engine/limbs.h"
#include "engine/target.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"
#include "tests/support/runs.h"

// A target as GoogleTest prints a parameter: by its name.
void PrintTo(const TargetRecord* target, std::ostream* out) { *out << target->name; }

namespace {

// Each limit on each target, named by it.
class Limits : public ::testing::TestWithParam<const TargetRecord*> {
protected:
    void check(std::int32_t n, std::int32_t factors) const;
};

void Limits::check(std::int32_t n, std::int32_t factors) const {
    const std::string want = factorialDigits(static_cast<unsigned long>(n));
    RunMemory memory(n);
    FactorialRun run;
    Checks checks;
    ASSERT_TRUE(runFactorial(memory, run, n, factors, Schedule::Counter, *GetParam(), checks));
    EXPECT_TRUE(decimal(memory.number) == want);

    // A check after the first pass value at or past 999, 1999, ...: s is the least value of
    // the schedule (first, first + factors, ...) that reaches 1000 k - 1; the product then
    // holds (s + factors - 1)!.
    const std::int32_t first = n % factors + 1;
    const std::int32_t lastPass = n - (n - first) % factors;
    FactorialDigitCounts counts;
    std::size_t k = 0;
    for (std::int32_t threshold = 999; threshold <= lastPass; threshold += 1000, ++k) {
        std::int32_t s = first + (threshold - first + factors - 1) / factors * factors;
        ASSERT_LT(k, checks.size());
        ASSERT_EQ(checks[k].first, s) << "check " << k;
        ASSERT_EQ(checks[k].second, counts.of(static_cast<unsigned long>(s + factors - 1))) << "at s = " << s;
    }
    EXPECT_EQ(checks.size(), k);
}

TEST_P(Limits, TristepMillion) { check(1000000, 3); }
TEST_P(Limits, DuostepMillion) { check(1000000, 2); }
TEST_P(Limits, DuostepLimit) { check(2500000, 2); }
INSTANTIATE_TEST_SUITE_P(, Limits, ::testing::ValuesIn(availableTargets()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
