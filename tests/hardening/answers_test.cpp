// Random and very long answers against the answer rule, and the warning box of every rejection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "program/answer.h"
#include "tests/support/answer_rule.h"

namespace {

// Answers of the kinds that break parsers: digit runs near the limits and the nine-byte edge,
// code page 932 lead bytes without their trail byte, NUL bytes, signs, spaces, line ends.
class AnswerMaker {
public:
    explicit AnswerMaker(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        switch (pick(8)) {
            case 0: return digitRun();
            case 1: return withLeadByte(digitRun());
            case 2: return withNul(digitRun());
            case 3: return std::to_string(nearLimit());
            case 4: return leadingZeros(std::to_string(nearLimit()));
            default: return mixed();
        }
    }

private:
    std::uint32_t pick(std::uint32_t count) { return random_() % count; }

    std::string digitRun() {
        std::string s(1 + pick(11), '0');
        for (char& c : s) c = static_cast<char>('0' + pick(10));
        return s;
    }
    std::int64_t nearLimit() {
        const std::int64_t limits[] = {0, 1, 1000000, 2500000, 999999999, 1000000000};
        return std::max<std::int64_t>(0, limits[pick(6)] + static_cast<std::int64_t>(pick(5)) - 2);
    }
    std::string leadingZeros(std::string s) { return std::string(pick(9), '0') + s; }
    char leadByte() {
        const std::uint32_t b = pick(2) ? 0x81 + pick(0x9F - 0x81 + 1) : 0xE0 + pick(0xFC - 0xE0 + 1);
        return static_cast<char>(b);
    }
    std::string withLeadByte(std::string s) {
        // Most often at the very end, where a two-byte reader would step past the text.
        const std::size_t at = pick(3) ? s.size() : pick(static_cast<std::uint32_t>(s.size()) + 1);
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), leadByte());
        return s;
    }
    std::string withNul(std::string s) {
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(static_cast<std::uint32_t>(s.size()) + 1)), '\0');
        return s;
    }
    std::string mixed() {
        static const char palette[] = {'0', '1', '5', '9', ' ', '+', '-', '.', 'e', 'x', '\r', '\n', '\t', '\0',
                                       '\x81', '\x82', '\x4F', '\x5C', '\x7F', '\xA0', '\xFD', '\xFF'};
        std::string s(pick(13), ' ');
        for (char& c : s) c = pick(4) ? palette[pick(sizeof palette)] : static_cast<char>(pick(256));
        return s;
    }

    std::mt19937 random_;
};

TEST(RandomAnswers, MillionsFollowTheRuleInBothBuilds) {
    AnswerMaker maker(20081227);
    std::int64_t accepted = 0;
    for (int i = 0; i < 3000000; ++i) {
        const std::string answer = maker.next();
        const std::int32_t tri = parseAnswer(answer, 1000000);
        ASSERT_EQ(tri, ruleAnswer(answer, 1000000)) << testing::PrintToString(answer);
        ASSERT_EQ(parseAnswer(answer, 2500000), ruleAnswer(answer, 2500000)) << testing::PrintToString(answer);
        accepted += tri >= 0;
    }
    // The generator must reach both outcomes often, or the comparison proves little.
    EXPECT_GT(accepted, 300000);
    EXPECT_LT(accepted, 2700000);
}

TEST(RandomAnswers, VeryLongAnswersAreRejectedWhole) {
    const std::size_t big = 100 * 1024;
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"digits", std::string(big, '7')},
        {"zeros then a seven", std::string(big, '0') + "7"},
        {"a valid n then NULs", "25" + std::string(big, '\0')},
        {"NULs then a valid n", std::string(big, '\0') + "25"},
        {"lead bytes without trail bytes", std::string(big, '\x81')},
        {"a valid n then a lead byte run", "1000" + std::string(big, '\xFC')},
        {"a valid n then spaces", "1000" + std::string(big, ' ')},
        {"full-width digits in code page 932", [] {
             std::string s;
             while (s.size() < big) s += "\x82\x50\x82\x51\x82\x52";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ruleAnswer(c.answer, 2500000), -1) << c.what;
        EXPECT_EQ(parseAnswer(c.answer, 1000000), -1) << c.what;
        EXPECT_EQ(parseAnswer(c.answer, 2500000), -1) << c.what;
    }
}

// validateInput through the scripted backend: every rejection shows the one warning box, an
// accepted answer shows none. The backend writes its transcript to standard output.
TEST(RandomAnswers, EveryRejectionShowsTheWarningOnce) {
    constexpr std::int32_t InputLimit = 2500000;
    char path[] = "/tmp/hardening-boxes-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);

    AnswerMaker maker(19);
    std::vector<bool> rejected;
    std::vector<std::int32_t> wrong;
    for (int i = 0; i < 100000; ++i) {
        std::string answer = maker.next();
        if (i % 1000 == 0) answer += std::string(100 * 1024, '\x81');
        if (answer.empty()) continue;  // the program ends on an empty answer before it validates
        const std::int32_t n = validateInput(answer, InputLimit);
        if (n != ruleAnswer(answer, InputLimit)) wrong.push_back(i);
        rejected.push_back(n < 0);
        std::printf("[answer]\n");
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    unlink(path);
    EXPECT_TRUE(wrong.empty()) << "first wrong answer: " << wrong.front();

    // The transcript is UTF-8: the warning text as the scripted backend records it.
    const std::string warning = "[box] title=\"Error!\" icon=warning buttons=ok text=\"0-" +
                                std::to_string(InputLimit) + " \u306e\u6574\u6570\u5024\u3092\u5165\u529b\u3057"
                                "\u3066\u304f\u3060\u3055\u3044\u3002\" -> ok";
    std::size_t at = 0;
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        if (rejected[i]) {
            ASSERT_LT(at, lines.size());
            ASSERT_EQ(lines[at++], warning) << "answer " << i;
        }
        ASSERT_LT(at, lines.size());
        ASSERT_EQ(lines[at++], "[answer]") << "answer " << i;
    }
    EXPECT_EQ(at, lines.size());
}

}  // namespace
