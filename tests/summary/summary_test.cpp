// The summary line and the rounding of digit strings, checked against GMP's digits of n!.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/limbs.h"
#include "result/summary.h"
#include "text/digits.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"

namespace {

// The number of a digit string with three zero limbs above its top one, as a run's block has room.
Number withRoom(const std::string& digits) {
    return numberOf(digits, static_cast<std::int32_t>((digits.size() + 8) / 9) + 2);
}

// The expected summary made with integer arithmetic on the whole digit string.
std::string expectedSummary(const std::string& digits) {
    if (digits.size() <= 43) return digits;
    mpz_t lead;
    mpz_init_set_str(lead, digits.substr(0, 25).c_str(), 10);
    mpz_add_ui(lead, lead, 5);
    mpz_fdiv_q_ui(lead, lead, 10);
    char text[40];
    mpz_get_str(text, 10, lead);
    mpz_clear(lead);
    const std::string r = text;
    if (r.size() == 25) return "1." + std::string(23, '0') + " x 10^" + std::to_string(digits.size());
    return r.substr(0, 1) + "." + r.substr(1) + " x 10^" + std::to_string(digits.size() - 1);
}

TEST(RoundDigits, Table) {
    struct Case {
        const char* s;
        std::int32_t k;
        const char* result;
    };
    const Case cases[] = {
        {"12345", 3, "123"}, {"12351", 3, "124"}, {"1249", 2, "12"},   {"125", 2, "13"},
        {"19950", 3, "200"}, {"99950", 3, "1000"}, {"99", 1, "10"},     {"123", 5, "123"},
        {"12", 2, "12"},     {"9", 1, "9"},        {"94", 1, "9"},       {"95", 1, "10"},
        {"0995", 3, "100"},  {"1999", 3, "200"},   {"9994", 3, "999"},  {"199999", 5, "20000"},
        {"99999999999999999999999950", 24, "1000000000000000000000000"},
        {"0000000009999999", 7, "0000000"},  // a counter fraction of a tiny remainder
        {"99999979", 7, "9999998"},
    };
    for (const Case& c : cases) EXPECT_EQ(roundDigits(c.s, c.k), c.result) << c.s << " " << c.k;
}

TEST(ResultSummary, FactorialsAgainstGmp) {
    for (const unsigned long n : {1ul, 2ul, 3ul, 12ul, 13ul, 22ul, 25ul, 36ul, 37ul, 100ul, 1000ul, 25000ul}) {
        const std::string digits = factorialDigits(n);
        const Number number = withRoom(digits);
        EXPECT_EQ(resultSummary(number.a), expectedSummary(digits)) << n;
    }
}

TEST(ResultSummary, ConstructedValuesAtTheEdges) {
    const std::string nines(24, '9');
    const std::pair<std::string, const char*> cases[] = {
        {nines + "5" + std::string(20, '0'), "1.00000000000000000000000 x 10^45"},
        {nines + "4" + std::string(20, '9'), "9.99999999999999999999999 x 10^44"},
        {nines + std::string(19, '9'), "9999999999999999999999999999999999999999999"},  // 43 digits: whole
        {"1" + std::string(43, '0'), "1.00000000000000000000000 x 10^43"},
        {"1" + std::string(60, '0') + "1", "1.00000000000000000000000 x 10^61"},  // zero limbs below the top
        {"123456789" + std::string(45, '0'), "1.23456789000000000000000 x 10^53"},
    };
    for (const auto& [digits, text] : cases) {
        const Number number = withRoom(digits);
        EXPECT_EQ(resultSummary(number.a), text) << digits;
        EXPECT_EQ(expectedSummary(digits), text) << digits;
    }
}

}  // namespace
