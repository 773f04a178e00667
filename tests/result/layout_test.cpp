// The result file byte for byte: GMP's digits laid out by the test's own reading of the layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/limbs.h"
#include "platform/platform.h"
#include "result/result_file.h"
#include "timing/clocks.h"
#include "timing/formats.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"
#include "tests/support/result_layout.h"
#include "tests/support/timing_texts.h"

namespace {

// Writes result files through a LineWriter onto a platform output file, reads them back as raw
// bytes and compares them with text the tests build themselves. Each test makes a digit string,
// turns it into limbs with numberOf, opens a file through the fixture, and then writes, flushes
// and finishes it before reading, in that order. The fixture's path names the file opened last,
// which is the one read back. Separate tests cover the whole layout, limbs with awkward digits,
// the formatting counter pair and the buffering of lines.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ResultFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers in the name keep test processes running at the same time out of each
        // other's folder, which TearDown deletes whole.
        folder = std::filesystem::temp_directory_path() /
                 ("result-layout-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Opens a fresh file in the test folder and a line writer on it.
    platform::OutputFile* open(const std::string& name, LineWriter& writer) {
        path = folder / name;
        platform::FilePath target{path.string(), path.string()};
        platform::OutputFile* file = platform::createOutputFile(target);
        // ASSERT_NE needs a function returning void, so stopping the test on a null file is left
        // to the callers, and each of them does so.
        EXPECT_NE(file, nullptr);
        startLineWriter(writer, file);
        return file;
    }

    std::filesystem::path folder;
    std::filesystem::path path;
};

// One run told consistently by every clock: 3725 seconds are 1:02:05, taking 14:03:05 to 15:05:10.
// The milliseconds go from 120 to 345, so the ticks advance by 3725225, and the counter by 10000
// for each tick.
RunClocks someClocks() {
    RunClocks clocks;
    clocks.startSeconds = toLocalSeconds(2008, 12, 27, 14, 3, 5);
    clocks.endSeconds = clocks.startSeconds + 3725;
    clocks.startLocal = {2008, 12, 6, 27, 14, 3, 5, 120};
    clocks.endLocal = {2008, 12, 6, 27, 15, 5, 10, 345};
    clocks.startTick = 1000;
    clocks.endTick = 1000 + 3725225;
    clocks.startCounter = 5000;
    clocks.endCounter = 5000 + 37252250000ULL;
    return clocks;
}

TEST_F(ResultFile, EveryByteOfBodyAndTrailerMatchesTheLayout) {
    // The small values sit around limb ends: 12! is 479001600, nine digits and one full limb,
    // while 13! has ten digits and starts a second limb.
    const std::int32_t cases[] = {1, 2, 3, 12, 13, 22, 25, 30, 41, 96, 450, 3532, 100000};
    for (const std::int32_t n : cases) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::string digits = factorialDigits(static_cast<unsigned long>(n));
        const Number g = numberOf(digits, lastIndexFor(n));
        ASSERT_EQ(g.a.lastIndex, lastIndexFor(n)) << "the block the run sizes holds every limb";
        RunClocks clocks = someClocks();
        const std::string timeLines = runTimeLines(clocks);

        LineWriter writer;
        platform::OutputFile* file = open(std::to_string(n) + ".txt", writer);
        ASSERT_NE(file, nullptr);
        writeResultBody(writer, n, g.a, clocks);
        writeResultTrailer(writer, n, g.a, clocks, timeLines);
        ASSERT_TRUE(flushLineWriter(writer));
        ASSERT_TRUE(platform::finishOutputFile(file));
        const std::string text = readWhole(path);

        const std::string body = expectedBody(n, digits);
        // The mismatch below is given no end for text and reads as many bytes as body has, so a
        // shorter text must stop the test here.
        ASSERT_GE(text.size(), body.size());
        // Compared as a prefix first, so a fault shows where it starts rather than as two huge strings.
        const auto mismatch = std::mismatch(body.begin(), body.end(), text.begin());
        ASSERT_EQ(mismatch.first, body.end()) << "first difference at byte " << (mismatch.first - body.begin());

        // The work area line follows from the estimate, not from the actual digit count. An
        // estimate of 100 would give 4 * (100 / 9 + 12) = 4 * 23 = 92 bytes.
        const std::int32_t estimate = estimateDigits(n);
        const std::string expectedStart = "概算桁数 = " + std::to_string(estimate) + " 桁\r\n" +
                                          "実際桁数 = " + std::to_string(digits.size()) + " 桁\r\n" +
                                          "作業領域 = " + std::to_string(4 * (estimate / 9 + 12)) + " bytes\r\n";
        const std::string trailer = text.substr(body.size());
        ASSERT_EQ(trailer.substr(0, expectedStart.size()), expectedStart);

        // The timestamps and times are the timing texts: their shape here, their values in the timing tests.
        std::string rest = trailer.substr(expectedStart.size());
        const std::regex stamps("開始時刻 = " + oracle::TimestampShape + "\r\n" +
                                "終了時刻 = " + oracle::TimestampShape + "\r\n");
        std::smatch m;
        // match_continuous ties the search to the start of rest, so nothing may stand between the
        // size lines and the timestamps.
        ASSERT_TRUE(std::regex_search(rest, m, stamps, std::regex_constants::match_continuous)) << rest;
        // m refers to positions inside rest, so it must not be used after this assignment.
        rest = m.suffix();
        ASSERT_EQ(rest.substr(0, timeLines.size()), timeLines);
        rest = rest.substr(timeLines.size());
        // regex_match has to cover all that is left, so extra bytes at the end of the file fail.
        // The elapsed time may be empty, but its label and line end may not be missing.
        EXPECT_TRUE(std::regex_match(rest, std::regex("\r\n整形出力 = (" + oracle::CounterElapsedShape + ")?\r\n")))
            << rest;
    }
}

TEST_F(ResultFile, LimbsAtTheEdgesOfTheirDigitsComeOutWhole) {
    // Limbs of leading zeros, nines and powers of ten at each digit, in random order over many
    // batches of limbs and lines, against the layout's oracle.
    const char* const edges[] = {"000000000", "000000001", "000000009", "000000010", "000000099", "000000100",
                                 "000009999", "000010000", "000099999", "000100000", "099999999", "100000000",
                                 "100000001", "199999999", "900000000", "999999999", "909090909", "123456789"};
    // The fixed seed gives the same sequence of limbs on every run, so a failure can be repeated.
    std::mt19937 random(1906);
    constexpr std::int32_t n = 20000;  // the header's n; its limbs hold the digits below
    // The single leading digit is the top limb on its own, and every nine-digit piece added after
    // it fills exactly one limb. The loop stops below the estimated digit count for n, which keeps
    // the number within the block sized for n.
    std::string digits = "7";
    while (digits.size() + 9 < static_cast<std::size_t>(estimateDigits(n))) digits += edges[random() % std::size(edges)];
    const Number g = numberOf(digits, lastIndexFor(n));
    RunClocks clocks = someClocks();
    LineWriter writer;
    platform::OutputFile* file = open("edges.txt", writer);
    ASSERT_NE(file, nullptr);
    writeResultBody(writer, n, g.a, clocks);
    ASSERT_TRUE(flushLineWriter(writer));
    ASSERT_TRUE(platform::finishOutputFile(file));
    const std::string body = expectedBody(n, digits);
    const std::string text = readWhole(path);
    // With both ends given, a text that is too short shows up as a difference at its end.
    const auto mismatch = std::mismatch(body.begin(), body.end(), text.begin(), text.end());
    EXPECT_EQ(mismatch.first, body.end()) << "first difference at byte " << (mismatch.first - body.begin());
}

TEST_F(ResultFile, FormattingCounterIsReadAroundTheDigitsOnly) {
    // The pair is read by the body alone; the trailer only reports it.
    const std::string digits = factorialDigits(450);
    const Number g = numberOf(digits, lastIndexFor(450));
    RunClocks clocks = someClocks();
    // Both counters get the same marker value, so the checks after the body can tell that the
    // start was really overwritten.
    clocks.formatStartCounter = clocks.formatEndCounter = 0xFFFFFFFFFFFFULL;
    LineWriter writer;
    platform::OutputFile* file = open("pair.txt", writer);
    ASSERT_NE(file, nullptr);
    writeResultBody(writer, 450, g.a, clocks);
    const RunClocks afterBody = clocks;
    EXPECT_NE(afterBody.formatStartCounter, 0xFFFFFFFFFFFFULL);
    // Equal values are allowed, since the counter need not advance during so short a piece of
    // work.
    EXPECT_GE(afterBody.formatEndCounter, afterBody.formatStartCounter);
    writeResultTrailer(writer, 450, g.a, clocks, runTimeLines(clocks));
    EXPECT_EQ(clocks.formatStartCounter, afterBody.formatStartCounter);
    EXPECT_EQ(clocks.formatEndCounter, afterBody.formatEndCounter);
    ASSERT_TRUE(flushLineWriter(writer));
    ASSERT_TRUE(platform::finishOutputFile(file));
}

TEST_F(ResultFile, LineWriterKeepsOrderAcrossBufferEndsAndOversizedLines) {
    // Lines of many sizes, one far larger than any write buffer, must come out whole and in order.
    std::vector<std::string> lines;
    // Lengths run from 0 to 96 and letters from a to z. As 97 and 26 share no factor, a pair of
    // length and letter returns only after 2522 lines, so swapped or lost neighbours change the
    // bytes.
    for (int i = 0; i < 200000; ++i) lines.push_back(std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26));
    // This line is 9437184 bytes long and comes after 1000 short ones, so earlier lines must still
    // come out ahead of it.
    lines.insert(lines.begin() + 1000, std::string(9 << 20, 'x'));
    lines.push_back("");
    LineWriter writer;
    platform::OutputFile* file = open("lines.txt", writer);
    ASSERT_NE(file, nullptr);
    std::string expected;
    for (const std::string& line : lines) {
        writeLine(writer, line);
        expected += line + "\r\n";
    }
    ASSERT_TRUE(flushLineWriter(writer));
    ASSERT_TRUE(platform::finishOutputFile(file));
    // A plain truth check keeps a failure from printing two strings of about 19 MB each.
    EXPECT_TRUE(readWhole(path) == expected);
}

}  // namespace
