// The run's clock readings and every elapsed-time and timestamp text, against fixed cases and
// independent arithmetic (128-bit division, the C library's calendar).
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>

#include "tests/support/timing_texts.h"
#include "tests/timing/fake_clocks.h"
#include "timing/clocks.h"
#include "timing/formats.h"

namespace {

// Checks the clock readings of a run and the texts made from them, with the clocks of
// tests/timing/fake_clocks.cpp in place of real ones. A test scripts the readings, calls the
// timing code, and compares the texts, the fields of RunClocks or the log of reads. Tables hold
// the edge cases with their expected texts, while sweeps compare many values with the C library's
// calendar or with 128-bit division. The clock state is global and outlives a test, so the fixture
// resets it before each one.
class Timing : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// Seconds since 1970 of a UTC calendar date, from the C library.
std::int64_t libraryTimegm(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
#ifdef _WIN32
    return _mkgmtime(&t);
#else
    // Reads the fields as UTC, where mktime would apply the time zone of the machine that runs the
    // test.
    return timegm(&t);
#endif
}

TEST_F(Timing, ToLocalSecondsMatchesTheLibraryCalendarOnEveryDay) {
    const std::int64_t last = 2147483647;
    int checked = 0;
    for (std::int64_t t = 0; t <= last; t += 86400) {
        const std::tm day = oracle::libraryGmtime(t);
        // A different time of day on each date, so every field takes many values.
        const int hour = checked % 24, minute = (checked * 7) % 60, second = (checked * 13) % 60;
        const std::int64_t expected = libraryTimegm(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, hour, minute, second);
        // The sweep ends inside the last day. Day 24855 is 2038-01-19 and gets the hour 24855 % 24
        // = 15, which is past 03:14:07, the last second that 32 signed bits hold.
        if (expected > last) break;
        ASSERT_EQ(toLocalSeconds(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, hour, minute, second), expected)
            << day.tm_year + 1900 << "-" << day.tm_mon + 1 << "-" << day.tm_mday;
        ++checked;
    }
    // Guards against a sweep that ends early and so passes without checking much; a full one
    // checks 24855 days.
    EXPECT_GT(checked, 24000);
    EXPECT_EQ(toLocalSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(toLocalSeconds(2038, 1, 19, 3, 14, 7), 2147483647);
}

TEST_F(Timing, NowLocalSecondsDropsTheMilliseconds) {
    // With 999 ms, rounding instead of dropping would give 12:00:01.
    fake::localTimes = {fake::at(2008, 12, 27, 12, 0, 0, 999)};
    EXPECT_EQ(nowLocalSeconds(), toLocalSeconds(2008, 12, 27, 12, 0, 0));
    EXPECT_EQ(fake::log, std::vector<std::string>{"local"});
}

// The first reading is the reference, and the wait ends on the first later one that differs from
// it in anything but the milliseconds. The number of log entries shows where it stopped.
TEST_F(Timing, SecondBoundaryWaitEndsOnTheFirstChangedReadingEitherWay) {
    struct Case {
        const char* name;
        std::vector<platform::SystemTime> readings;
        std::size_t readingsTaken;
    };
    // In the forward case the readings at .301 and .999 are still the same second, so the fourth
    // ends the wait and the fifth stays unread. In the other two cases the seconds field is 0 in
    // both the reference and the reading that ends the wait, so comparing that field alone would
    // miss the change of hour or day.
    const Case cases[] = {
        {"forward",
         {fake::at(2008, 12, 27, 12, 0, 0, 300), fake::at(2008, 12, 27, 12, 0, 0, 301),
          fake::at(2008, 12, 27, 12, 0, 0, 999), fake::at(2008, 12, 27, 12, 0, 1, 0), fake::at(2008, 12, 27, 12, 0, 2, 0)},
         4},
        {"set back",
         {fake::at(2008, 12, 27, 12, 0, 0, 300), fake::at(2008, 12, 27, 11, 0, 0, 300), fake::at(2008, 12, 27, 11, 0, 1, 0)},
         2},
        {"milliseconds alone do not end it",
         {fake::at(2008, 12, 27, 12, 0, 0, 0), fake::at(2008, 12, 27, 12, 0, 0, 500), fake::at(2008, 12, 28, 12, 0, 0, 0),
          fake::at(2008, 12, 29, 0, 0, 0, 0)},
         3},
    };
    for (const Case& c : cases) {
        // Puts the script back to its first reading and empties the log, which would otherwise
        // still hold the previous case's reads.
        fake::reset();
        fake::localTimes = c.readings;
        waitForSecondBoundary();
        EXPECT_EQ(fake::log, std::vector<std::string>(c.readingsTaken, "local")) << c.name;
    }
}

TEST_F(Timing, StartAndEndReadingsComeInTheirFixedOrders) {
    // Two different local readings show which of them lands in which field.
    const platform::SystemTime first = fake::at(2008, 12, 27, 14, 3, 5, 1);
    const platform::SystemTime second = fake::at(2008, 12, 27, 14, 3, 6, 2);
    RunClocks clocks;

    fake::localTimes = {first, second};
    fake::tick = 77;
    fake::counter = 123456789012345;
    readStartClocks(clocks);
    EXPECT_EQ(fake::log, (std::vector<std::string>{"local", "local", "tick", "counter"}));
    // At the start the first local reading becomes startSeconds and the second startLocal. At the
    // end it is the other way round: the first becomes endLocal and the second endSeconds.
    EXPECT_EQ(clocks.startSeconds, toLocalSeconds(2008, 12, 27, 14, 3, 5));
    EXPECT_EQ(clocks.startLocal.second, 6);
    EXPECT_EQ(clocks.startLocal.milliseconds, 2);
    EXPECT_EQ(clocks.startTick, 77u);
    EXPECT_EQ(clocks.startCounter, 123456789012345u);

    // Only the clocks are reset. The RunClocks object is kept, so that the check below can show
    // that reading the end leaves the start alone.
    fake::reset();
    fake::localTimes = {first, second};
    // Above 2147483647, so a tick count kept in a signed 32-bit value would not compare equal.
    fake::tick = 4000000000u;
    fake::counter = 5;
    readEndClocks(clocks);
    EXPECT_EQ(fake::log, (std::vector<std::string>{"counter", "tick", "local", "local"}));
    EXPECT_EQ(clocks.endCounter, 5u);
    EXPECT_EQ(clocks.endTick, 4000000000u);
    EXPECT_EQ(clocks.endLocal.second, 5);
    EXPECT_EQ(clocks.endLocal.milliseconds, 1);
    EXPECT_EQ(clocks.endSeconds, toLocalSeconds(2008, 12, 27, 14, 3, 6));
    // The start readings stay as they were.
    EXPECT_EQ(clocks.startCounter, 123456789012345u);

    fake::reset();
    fake::counter = 10;
    readFormatStart(clocks);
    fake::counter = 20;
    readFormatEnd(clocks);
    EXPECT_EQ(fake::log, (std::vector<std::string>{"counter", "counter"}));
    EXPECT_EQ(clocks.formatStartCounter, 10u);
    EXPECT_EQ(clocks.formatEndCounter, 20u);
}

TEST_F(Timing, DayPrefixAndClockText) {
    EXPECT_EQ(dayPrefix(0), "");
    EXPECT_EQ(dayPrefix(1), "1day+");
    EXPECT_EQ(dayPrefix(2), "2days+");
    EXPECT_EQ(dayPrefix(4294967295u), "4294967295days+");
    // The most whole days that a 64-bit count of seconds can hold: (2^64 - 1) / 86400, rounded
    // down.
    EXPECT_EQ(dayPrefix(213503982334601u), "213503982334601days+");
    EXPECT_EQ(clockText(0), "00:00:00");
    EXPECT_EQ(clockText(3723), "01:02:03");
    EXPECT_EQ(clockText(86399), "23:59:59");
    // Whole days are left out of the clock text: 90000 - 86400 = 3600 seconds, one hour.
    EXPECT_EQ(clockText(90000), "01:00:00");
}

TEST_F(Timing, ElapsedByDate) {
    struct Case {
        LocalSeconds start, end;
        const char* text;
    };
    // The difference is taken modulo 2^32. From 1000 to 999 it is 4294967295 seconds, which is
    // 49710 days and 23295 seconds, or 06:28:15. From 2147483600 to -2147483600 it is 96 seconds.
    const Case cases[] = {
        {1000, 1059, "00:00:59"},
        {0, 93784, "1day+02:03:04"},
        {0, 200000, "2days+07:33:20"},
        {5, 5, "00:00:00"},
        {0, 86399, "23:59:59"},
        {0, 86400, "1day+00:00:00"},
        {0, 172800, "2days+00:00:00"},
        {1000, 999, "49710days+06:28:15"},  // wall clock set back by a second
        {2147483600, -2147483600, "00:01:36"},  // a difference across the sign of the 32-bit value
    };
    for (const Case& c : cases) EXPECT_EQ(formatElapsedByDate(c.start, c.end), c.text) << c.start << " " << c.end;
}

TEST_F(Timing, ElapsedByLocalTime) {
    struct Case {
        platform::SystemTime start, end;
        const char* text;
    };
    // Seconds and milliseconds are subtracted apart, with a borrow when the milliseconds fall
    // below zero. From 5.900 to 7.100 that is 2 s and -800 ms, so 1.200. With the clock set back
    // from 1.600 to 0.500, -1 s and -100 ms become -2 s and 900 ms, and -2 modulo 2^32 gives the
    // 49710 days and 06:28:14.900.
    const Case cases[] = {
        {fake::at(2008, 12, 27, 14, 3, 5, 900), fake::at(2008, 12, 27, 14, 3, 7, 100), "00:00:01.200"},  // borrow
        {fake::at(2008, 12, 27, 23, 59, 59, 750), fake::at(2008, 12, 28, 0, 0, 1, 250), "00:00:01.500"},  // midnight
        {fake::at(1999, 12, 31, 23, 59, 59, 999), fake::at(2000, 1, 1, 0, 0, 0, 0), "00:00:00.001"},
        {fake::at(2000, 2, 28, 12, 0, 0, 7), fake::at(2000, 3, 1, 12, 0, 0, 7), "2days+00:00:00.000"},  // leap day
        {fake::at(2001, 2, 28, 12, 0, 0, 7), fake::at(2001, 3, 1, 12, 0, 0, 7), "1day+00:00:00.000"},
        {fake::at(2008, 12, 27, 12, 0, 1, 0), fake::at(2008, 12, 27, 12, 0, 0, 500), "49710days+06:28:15.500"},
        {fake::at(2008, 12, 27, 12, 0, 1, 600), fake::at(2008, 12, 27, 12, 0, 0, 500), "49710days+06:28:14.900"},
        {fake::at(2008, 12, 27, 12, 0, 0, 0), fake::at(2008, 12, 28, 13, 1, 1, 7), "1day+01:01:01.007"},
    };
    for (const Case& c : cases) {
        platform::SystemTime end = c.end;
        end.dayOfWeek = 6;  // ignored: only the date and time count
        EXPECT_EQ(formatElapsedByLocalTime(c.start, end), c.text) << c.text;
    }
}

TEST_F(Timing, ElapsedByTicks) {
    struct Case {
        std::uint32_t start, end;
        const char* text;
    };
    // Ticks are milliseconds in 32 unsigned bits, and the subtraction carries across one wrap:
    // from 4294967000 there are 296 to the wrap and 704 after it, 1000 in all. A longest
    // difference of 4294967295 ms is 49 days and 17:02:47.295, so longer runs cannot be told from
    // shorter ones here.
    const Case cases[] = {
        {0, 3723004, "01:02:03.004"},
        {4294967000u, 704, "00:00:01.000"},  // the count wrapped during the run
        {0, 4294967295u, "49days+17:02:47.295"},
        {1, 0, "49days+17:02:47.295"},
        {123, 123, "00:00:00.000"},
        {0, 86400000, "1day+00:00:00.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatElapsedByTicks(c.start, c.end), c.text) << c.start << " " << c.end;
}

TEST_F(Timing, FractionPlaces) {
    // The places are the number of decimal digits in the frequency, but at least 3: 999 and 50
    // give 3, 1000 gives 4, 10000000 gives 8.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {1, 3}, {50, 3}, {999, 3}, {1000, 4}, {3579545, 7}, {10000000, 8}, {2992560000u, 10}, {4294967295u, 10},
    };
    for (const auto& [f, places] : cases) EXPECT_EQ(fractionPlaces(f), places) << f;
}

TEST_F(Timing, Divide64By32AgainstNativeDivision) {
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {~std::uint64_t{0}, 1}, {~std::uint64_t{0}, 4294967295u}, {~std::uint64_t{0}, 86400},
        {12345678901, 10000000}, {4294967296, 3}, {0, 7}, {4294967295, 4294967295u},
    };
    for (const auto& [value, divisor] : cases) {
        // divide64By32 takes the dividend in two halves and overwrites them with the quotient's
        // halves, so each case splits its value anew. The remainder is the return value.
        std::uint32_t high = static_cast<std::uint32_t>(value >> 32), low = static_cast<std::uint32_t>(value);
        const std::uint32_t remainder = divide64By32(high, low, divisor);
        EXPECT_EQ(remainder, value % divisor) << value << " / " << divisor;
        EXPECT_EQ((static_cast<std::uint64_t>(high) << 32) | low, value / divisor) << value << " / " << divisor;
    }
}

TEST_F(Timing, ElapsedByCounterExamples) {
    struct Case {
        std::uint64_t frequency, start, end;
        const char* text;
    };
    // The fraction is rounded half up at its last place: 4414219 counts at 3579545 leave 834674,
    // which is 0.23317879... of a second and so .2331788, where cutting off would give .2331787.
    // Rounding cannot carry into the seconds, because f is less than 10^places: the largest
    // remainder, f - 1, stays more than one unit of the last place below a whole second.
    const Case cases[] = {
        {3579545, 0, 4414219, "00:00:01.2331788"},
        {3579545, 0, 3579544, "00:00:00.9999997"},  // remainder f - 1 never rounds into the seconds
        {3579545, 0, 322379192018, "1day+01:01:01.5000001"},
        {10000000, 0, 12345678901, "00:20:34.56789010"},
        {10000000, 0, 0, "00:00:00.00000000"},
        {10000000, ~std::uint64_t{0} - 4, 5, "00:00:00.00000100"},  // the counter wrapped
        {1000, 0, 1234, "00:00:01.2340"},
        {50, 0, 123, "00:00:02.460"},
        {50, 0, 49, "00:00:00.980"},
        {2992560000u, 0, 2992560000ull * 3 + 2992559999u, "00:00:03.9999999997"},
        {2992560000u, 0, 1, "00:00:00.0000000003"},
        {4294967295u, 0, 4294967295ull * 2 + 4294967294u, "00:00:02.9999999998"},
        {1, 0, ~std::uint64_t{0}, "213503982334601days+07:00:15.000"},
    };
    for (const Case& c : cases) {
        // formatElapsedByCounter is given only the two counts; the frequency reaches it through
        // the fake clock.
        fake::frequency = c.frequency;
        EXPECT_EQ(formatElapsedByCounter(c.start, c.end), c.text) << c.frequency << " " << c.end;
    }
}

TEST_F(Timing, ElapsedByCounterAgreesWithWideArithmetic) {
    // A fixed seed gives the same cases in each run, so a failure can be repeated.
    std::mt19937_64 random(20081227);
    for (int i = 0; i < 20000; ++i) {
        // Frequencies of every size, differences from a few counts to the whole 64 bits.
        const std::uint32_t f = static_cast<std::uint32_t>(random() >> (32 + random() % 32)) | 1u;
        const std::uint64_t d = random() >> (random() % 64);
        fake::frequency = f;
        // With a random start, start + d may pass 2^64 and wrap; the unsigned difference is still
        // d.
        const std::uint64_t start = random();
        ASSERT_EQ(formatElapsedByCounter(start, start + d), oracle::counterElapsed(d, f)) << d << " / " << f;
    }
}

TEST_F(Timing, NoCounterGivesEmptyCounterTexts) {
    fake::hasFrequency = false;
    EXPECT_EQ(formatElapsedByCounter(0, 12345), "");
    RunClocks clocks;
    // At the fake clock's usual 10000000 counts a second these would be one full second, so an
    // empty text shows that the missing frequency was noticed.
    clocks.endCounter = 10000000;
    clocks.formatEndCounter = 10000000;
    const std::string lines = runTimeLines(clocks);
    // The line itself stays, with its label and its source; only the time between the two spaces
    // is empty.
    EXPECT_NE(lines.find("ＱＰ時間 =  (by QueryPerformance)\r\n"), std::string::npos) << lines;
    EXPECT_EQ(formatTimeLine(clocks), "整形出力 = ");
}

TEST_F(Timing, RunTimeLinesAndFormatTimeLine) {
    fake::frequency = 3579545;
    RunClocks clocks;
    // The run crosses midnight and lasts about five seconds by each clock, but with a different
    // fraction for local time, ticks and counter, so a line fed from the wrong clock would show.
    clocks.startSeconds = toLocalSeconds(2008, 12, 27, 23, 59, 58);
    clocks.endSeconds = toLocalSeconds(2008, 12, 28, 0, 0, 3);
    clocks.startLocal = fake::at(2008, 12, 27, 23, 59, 58, 10);
    clocks.endLocal = fake::at(2008, 12, 28, 0, 0, 3, 26);
    // The tick count wraps during the run: 1296 ms up to 2^32 and 3719 after it make 5015.
    clocks.startTick = 4294966000u;
    clocks.endTick = 3719;
    clocks.startCounter = 1000;
    // Five seconds and 55423 counts, and 55423 / 3579545 = 0.01548325..., which rounds to
    // .0154833.
    clocks.endCounter = 1000 + 5 * 3579545 + 55423;
    clocks.formatStartCounter = 7;
    clocks.formatEndCounter = 7 + 4414219;
    EXPECT_EQ(runTimeLines(clocks),
              "所要時間 = 00:00:05 (by Date)\r\n"
              "ＬＴ時間 = 00:00:05.016 (by LocalTime)\r\n"
              "ＥＭ時間 = 00:00:05.015 (by ElapsedMilliseconds)\r\n"
              "ＱＰ時間 = 00:00:05.0154833 (by QueryPerformance)\r\n");
    EXPECT_EQ(formatTimeLine(clocks), "整形出力 = 00:00:01.2331788");
}

TEST_F(Timing, ElapsedSoFarReadsTheLocalClockEachTime) {
    RunClocks clocks;
    clocks.startSeconds = toLocalSeconds(2008, 12, 27, 0, 0, 0);
    // The first reading is 59.999 seconds after the start, and its milliseconds are dropped, not
    // rounded up to a minute.
    fake::localTimes = {fake::at(2008, 12, 27, 0, 0, 59, 999), fake::at(2008, 12, 28, 2, 3, 4, 0)};
    EXPECT_EQ(elapsedSoFar(clocks), "00:00:59");
    EXPECT_EQ(elapsedSoFar(clocks), "1day+02:03:04");
    EXPECT_EQ(fake::log, (std::vector<std::string>{"local", "local"}));
}

TEST_F(Timing, TimestampExamples) {
    // The year is cut to two digits, so 1999 gives 99 and one second later 2000 gives 00. The last
    // case is the largest signed 32-bit value.
    const std::pair<LocalSeconds, const char*> cases[] = {
        {0, "70/01/01(TH) 00:00:00"},
        {1230386585, "08/12/27(SA) 14:03:05"},
        {946684799, "99/12/31(FR) 23:59:59"},
        {946684800, "00/01/01(SA) 00:00:00"},
        {2147483647, "38/01/19(TU) 03:14:07"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(formatTimestamp(t), text) << t;
}

TEST_F(Timing, TimestampsMatchTheLibraryCalendar) {
    // 20011 shares no factor with the 86400 seconds of a day, so the steps fall on ever different
    // times of day.
    for (std::int64_t t = 0; t <= 2147483647; t += 20011) {
        const std::tm c = oracle::libraryGmtime(t);
        const std::string text = formatTimestamp(static_cast<LocalSeconds>(t));
        ASSERT_EQ(text, oracle::timestampText(t)) << t;
        // Eight characters of date, four of weekday in its brackets, a space and eight of time
        // make 21.
        ASSERT_EQ(text.size(), 21u);
        // The inverse of toLocalSeconds.
        ASSERT_EQ(toLocalSeconds(c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec), t);
    }
}

}  // namespace
