// The console's retained lines, the answer rule and the build's texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "builds/builds.h"
#include "console/console.h"
#include "program/answer.h"
#include "program/program.h"
#include "tests/support/answer_rule.h"

namespace {

// Ends every line with a CR, the last one too, as the retained text is expected to be: lines({"a",
// "b"}) gives "a\rb\r".
std::string lines(std::initializer_list<const char*> each) {
    std::string text;
    for (const char* line : each) (text += line) += '\r';
    return text;
}

TEST(Console, RetainedLines) {
    struct Case {
        const char* what;
        std::vector<std::string> prints;
        std::string text;
        int count;
    };
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("line " + std::to_string(i));
    // The cases fix what ends a line: a CR, alone or with an LF after it, while a lone LF stays
    // inside its line. A line end that closes a print opens no further empty line, yet an empty
    // print counts as a line.
    const Case cases[] = {
        {"twelve prints keep the last nine", twelve,
         lines({"line 4", "line 5", "line 6", "line 7", "line 8", "line 9", "line 10", "line 11", "line 12"}), 9},
        {"CR LF lines give no empty fifth line", {"a\r\nb\r\nc\r\nd\r\n"}, lines({"a", "b", "c", "d"}), 4},
        {"an empty text is one empty line", {"x", "", "y"}, lines({"x", "", "y"}), 3},
        {"a lone CR and a lone LF", {"a\rb", "c\nd"}, lines({"a", "b", "c\nd"}), 3},
        {"an empty line between two CRs", {"a\r\rb\r"}, lines({"a", "", "b"}), 3},
        {"a CR LF block drops as lines", {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", "9\r\n10\r\n"},
         lines({"2", "3", "4", "5", "6", "7", "8", "9", "10"}), 9},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so the prints of one case add up but nothing carries over
        // to the next.
        ConsoleState state;
        for (const std::string& p : c.prints) appendConsoleLines(state, p);
        EXPECT_EQ(state.text, c.text) << c.what;
        EXPECT_EQ(state.lineCount, c.count) << c.what;
    }
}

TEST(Console, StatusLineIsShownButNotRetained) {
    // The console is shared by the whole program, so the test empties it first and does not depend
    // on what ran before.
    consoleClear();
    for (int i = 1; i <= 9; ++i) consolePrint("l" + std::to_string(i));
    consoleShowStatus("status one");
    consoleShowStatus("status two");
    EXPECT_EQ(console.lineCount, 9);
    // The count alone would not tell: nine is also the most that is kept, so a retained status
    // line could have pushed out l1 unnoticed.
    EXPECT_EQ(console.text.find("status"), std::string::npos);
    consolePrint("l10");
    // The tenth print drops l1 alone; had the two status lines been retained, l2 and l3 would be
    // gone as well.
    EXPECT_EQ(console.text, lines({"l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"}));
    consoleClear();
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(console.lineCount, 0);
}

TEST(Answer, AcceptedAndRejected) {
    struct Case {
        std::string answer;
        // The value expected under a limit of 1000000 and under one of 2500000; -1 means the
        // answer is rejected.
        std::int32_t tristep, duostep;
    };
    // Leading zeros pass up to nine characters in all, so "000000007" is 7 and one more zero
    // rejects it. Zero itself is taken as a single "0" but not as "00". The limit itself is still
    // accepted.
    const Case cases[] = {
        {"0", 0, 0},          {"00", -1, -1},       {"0000", -1, -1},     {"007", 7, 7},
        {"000000007", 7, 7},  {"0000000007", -1, -1}, {"1", 1, 1},        {"1000000", 1000000, 1000000},
        {"1000001", -1, 1000001}, {"2500000", -1, 2500000}, {"2500001", -1, -1}, {"999999999", -1, -1},
        {" 5", -1, -1},       {"5 ", -1, -1},       {"+5", -1, -1},       {"-5", -1, -1},
        {"5.0", -1, -1},      {"1e3", -1, -1},      {"１２", -1, -1},     {"12\r", -1, -1},
        {std::string("1\0", 2), -1, -1}, {"0x10", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAnswer(c.answer, 1000000), c.tristep) << c.answer;
        EXPECT_EQ(parseAnswer(c.answer, 2500000), c.duostep) << c.answer;
        // The shared rule that the random answers are held to must give the same.
        EXPECT_EQ(ruleAnswer(c.answer, 1000000), c.tristep) << c.answer;
        EXPECT_EQ(ruleAnswer(c.answer, 2500000), c.duostep) << c.answer;
    }
}

TEST(Answer, RandomAnswersFollowTheRule) {
    // A fixed seed gives the same answers on every run, so a failure can be repeated.
    std::mt19937 random(20081227);
    const std::string alphabet = std::string("0123456789 +-.e\x81\x82\x5c", 19) + std::string(1, '\0');
    for (int i = 0; i < 200000; ++i) {
        // Lengths run from 1 to 12, on both sides of the nine-character bound; the empty answer is
        // not tried here.
        std::string answer(1 + random() % 12, ' ');
        for (char& c : answer) {
            c = (random() % 4 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        // About a third of the answers become one digit repeated 1 to 10 times, since mixed bytes
        // would seldom give long runs of digits or several zeros.
        if (random() % 3 == 0) answer.assign(1 + random() % 10, static_cast<char>('0' + random() % 10));
        // Stops at the first difference instead of reporting up to 200000 of them.
        ASSERT_EQ(parseAnswer(answer, 2500000), ruleAnswer(answer, 2500000)) << answer;
    }
}

TEST(BuildTexts, BannerAndPrompt) {
    for (const BuildSettings& build : {Tristep, Duostep}) {
        const bool tri = build.FactorsPerPass == 3;
        const std::string sep = "  " + std::string(45, '-');
        const std::string banner = bannerText(build.VersionText);
        // The banner shows the version text in capitals, though the build holds it as "Zerbant".
        EXPECT_EQ(banner, std::string("\r  ") + (tri ? "ZERBANT v1.03s" : "ZERBANT v1.03") + "\r" + sep + "\r" +
                              std::string(34, ' ') + "2008.12.27\r" + sep);
        // The widths as the banner itself has them: five lines, separators of 47 bytes, the date line of 44.
        std::vector<std::size_t> widths;
        std::size_t begin = 0;
        while (true) {
            const std::size_t cr = banner.find('\r', begin);
            widths.push_back((cr == std::string::npos ? banner.size() : cr) - begin);
            // The piece after the last CR is counted before leaving, because the banner does not
            // end with a CR.
            if (cr == std::string::npos) break;
            begin = cr + 1;
        }
        EXPECT_EQ(widths, (std::vector<std::size_t>{0, tri ? 16u : 15u, 47, 44, 47}));
        EXPECT_EQ(inputPrompt(build.InputLimit),
                  tri ? "ｎの値を入力してください (整数ｎ：0-1000000)" : "ｎの値を入力してください (整数ｎ：0-2500000)");
        EXPECT_EQ(build.VersionText, tri ? "Zerbant v1.03s" : "Zerbant v1.03");
        EXPECT_EQ(build.InputLimit, tri ? 1000000 : 2500000);
    }
}

}  // namespace
