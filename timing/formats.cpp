// Elapsed-time and timestamp texts made from the run's clock readings.
#include "timing/formats.h"

#include "text/digits.h"

namespace {

constexpr std::uint32_t SecondsPerDay = 86400;

// Only the last two decimal digits survive, so 7 gives "07" and 123 gives "23".
std::string twoDigits(std::uint32_t value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// ".mmm": the last three characters of m + 1000.
std::string millisecondFraction(std::uint32_t milliseconds) {
    // Adding 1000 keeps the leading zeros: 7 becomes "1007", then ".007". The argument must be
    // below 1000.
    return "." + std::to_string(milliseconds + 1000).substr(1);
}

// Day prefix, time of day and millisecond fraction of whole seconds plus milliseconds.
std::string daysClockAndMilliseconds(std::uint32_t seconds, std::uint32_t milliseconds) {
    return dayPrefix(seconds / SecondsPerDay) + clockText(seconds % SecondsPerDay) + millisecondFraction(milliseconds);
}

// Milliseconds are left out here; the caller has to account for them itself.
LocalSeconds secondsOf(const platform::SystemTime& t) {
    return toLocalSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

struct CalendarDate {
    std::int64_t year;
    std::uint32_t month, day;
};

// The Gregorian date of a day number counted from 1970-01-01 (the inverse of toLocalSeconds' days).
CalendarDate dateOfDay(std::int64_t days) {
    days += 719468;  // from 0000-03-01, so that the leap day ends each year
    // An era is 400 years, or 146097 days. Subtracting 146096 first turns truncating division into
    // floor division, so day -1 falls in era -1 and dayOfEra stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // The corrections remove the leap days before dividing by 365. On the last day of an era,
    // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each five-month run from March has 153 days. For dayOfYear
    // 31, 157 / 153 gives month 1, and the next line gives day 31 - 31 + 1 = 1: April 1.
    const std::int64_t marchMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::uint32_t>(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
    const auto month = static_cast<std::uint32_t>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string dayPrefix(std::uint64_t days) {
    if (days == 0) return "";
    return std::to_string(days) + (days > 1 ? "days+" : "day+");
}

std::string clockText(std::uint32_t seconds) {
    const std::uint32_t v = seconds % SecondsPerDay;
    return twoDigits(v / 3600) + ":" + twoDigits(v / 60 % 60) + ":" + twoDigits(v % 60);
}

// Long division in base 2^32: the high word's remainder is carried into the low word. With 1:0 and
// divisor 10, high becomes 0, low 429496729 and the result is 6. The divisor must not be zero.
std::uint32_t divide64By32(std::uint32_t& high, std::uint32_t& low, std::uint32_t divisor) {
    const std::uint32_t highRemainder = high % divisor;
    high /= divisor;
    // highRemainder < divisor, so this quotient fits in 32 bits.
    const std::uint64_t rest = (std::uint64_t{highRemainder} << 32) | low;
    low = static_cast<std::uint32_t>(rest / divisor);
    return static_cast<std::uint32_t>(rest % divisor);
}

// With as many places as frequency has digits, the largest fraction, 1 - 1/frequency, cannot round
// up to a whole second: 998/999 at three places gives 999.
std::int32_t fractionPlaces(std::uint32_t frequency) {
    const auto digits = static_cast<std::int32_t>(std::to_string(frequency).size());
    return digits < 3 ? 3 : digits;
}

std::string counterFraction(std::uint32_t remainder, std::uint32_t frequency, std::int32_t places) {
    std::string digits;
    // Needs remainder < frequency, which r %= frequency then preserves, so each quotient is a
    // single digit. The 64 bits leave room for r * 10.
    std::uint64_t r = remainder;
    // One digit more than is shown, for the rounding.
    for (std::int32_t i = 0; i <= places; ++i) {
        r *= 10;
        digits += static_cast<char>('0' + r / frequency);
        r %= frequency;
    }
    return roundDigits(digits, places);
}

std::string formatElapsedByDate(LocalSeconds start, LocalSeconds end) {
    // Unsigned subtraction avoids signed overflow and works across 1970: from -10 to 5 is 15
    // seconds.
    const std::uint32_t d = static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(start);
    return dayPrefix(d / SecondsPerDay) + clockText(d % SecondsPerDay);
}

std::string formatElapsedByLocalTime(const platform::SystemTime& start, const platform::SystemTime& end) {
    std::uint32_t s = static_cast<std::uint32_t>(secondsOf(end)) - static_cast<std::uint32_t>(secondsOf(start));
    std::int32_t m = std::int32_t{end.milliseconds} - std::int32_t{start.milliseconds};
    // Borrows one second when the end's milliseconds are the smaller. From 10:00:00.900 to
    // 10:00:02.100, 2 s and -800 ms become 1 s and 200 ms.
    if (m < 0) {
        m += 1000;
        --s;
    }
    return daysClockAndMilliseconds(s, static_cast<std::uint32_t>(m));
}

std::string formatElapsedByTicks(std::uint32_t start, std::uint32_t end) {
    const std::uint32_t d = end - start;  // a count that wrapped during the run still gives the true interval
    // 90061234 ms splits into 90061 s and 234 ms, giving "1day+01:01:01.234".
    return daysClockAndMilliseconds(d / 1000, d % 1000);
}

std::string formatElapsedByCounter(std::uint64_t start, std::uint64_t end) {
    std::uint64_t countsPerSecond = 0;
    if (!platform::queryPerformanceFrequency(countsPerSecond)) return "";
    const auto frequency = static_cast<std::uint32_t>(countsPerSecond);
    // A frequency whose low half is zero cannot divide; it is treated as no counter.
    if (frequency == 0) return "";

    const std::uint64_t d = end - start;
    std::uint32_t high = static_cast<std::uint32_t>(d >> 32);
    std::uint32_t low = static_cast<std::uint32_t>(d);
    // Leaves whole seconds in high:low and returns the counts short of a second. At 10000000
    // counts per second, 25000000 counts give 2 s and remainder 5000000, shown as
    // "00:00:02.50000000".
    const std::uint32_t remainder = divide64By32(high, low, frequency);
    const std::int32_t places = fractionPlaces(frequency);
    const std::string fraction = counterFraction(remainder, frequency, places);
    // Reuses the same pair, so it must follow the division by frequency; afterwards high:low holds
    // days.
    const std::uint32_t timeOfDay = divide64By32(high, low, SecondsPerDay);
    const std::uint64_t days = (std::uint64_t{high} << 32) | low;
    return dayPrefix(days) + clockText(timeOfDay) + "." + fraction;
}

std::string elapsedSoFar(const RunClocks& clocks) { return formatElapsedByDate(clocks.startSeconds, nowLocalSeconds()); }

std::string formatTimestamp(LocalSeconds t) {
    // Floor division keeps times before 1970 on their own day.
    std::int64_t days = t / static_cast<std::int64_t>(SecondsPerDay);
    std::int64_t rest = t % static_cast<std::int64_t>(SecondsPerDay);
    // For t = -1, division truncates to day 0 and rest -1; the adjustment gives day -1 and rest
    // 86399, printed as "69/12/31(WE) 23:59:59".
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    const CalendarDate date = dateOfDay(days);
    // The second + 7 and % 7 keep the index within 0 to 6 for negative days.
    const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    const std::string weekdays = "SUMOTUWETHFRSA";
    const auto year = static_cast<std::uint32_t>((date.year % 100 + 100) % 100);
    return twoDigits(year) + "/" + twoDigits(date.month) + "/" + twoDigits(date.day) + "(" +
           weekdays.substr(static_cast<std::size_t>(2 * weekday), 2) + ") " +
           clockText(static_cast<std::uint32_t>(rest));
}

std::string runTimeLines(const RunClocks& clocks) {
    // Each line pairs two readings of one clock, so both reads must come first. Without a counter,
    // the last line keeps its label and has no time.
    return "所要時間 = " + formatElapsedByDate(clocks.startSeconds, clocks.endSeconds) + " (by Date)\r\n" +
           "ＬＴ時間 = " + formatElapsedByLocalTime(clocks.startLocal, clocks.endLocal) + " (by LocalTime)\r\n" +
           "ＥＭ時間 = " + formatElapsedByTicks(clocks.startTick, clocks.endTick) + " (by ElapsedMilliseconds)\r\n" +
           "ＱＰ時間 = " + formatElapsedByCounter(clocks.startCounter, clocks.endCounter) +
           " (by QueryPerformance)\r\n";
}

std::string formatTimeLine(const RunClocks& clocks) {
    // Uses its own pair of counter readings, apart from the run's, and adds no line ending.
    return "整形出力 = " + formatElapsedByCounter(clocks.formatStartCounter, clocks.formatEndCounter);
}
