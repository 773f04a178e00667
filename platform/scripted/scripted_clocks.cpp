// Settable clocks for scripted runs: simulated time that moves by a fixed step at every reading.
//
// Script lines (all optional; durations are milliseconds, with up to six decimals, e.g. 0.25):
//
//   clock start YYYY-MM-DD HH:MM:SS.mmm   local date and time of the first reading
//                                         (default 2000-01-01 00:00:00.000)
//   clock tick N                          tick count at the first reading (default 0; wraps at 2^32)
//   clock counter N                       performance counter at the first reading (default 0)
//   clock frequency F                     counter frequency in counts per second (default 10000000)
//   clock frequency none                  the frequency query fails: the system has no counter
//   clock step MS                         simulated time that passes after every reading (default 1)
//   clock jump MS at WHAT K               MS pass just before the K-th reading of WHAT: every clock
//                                         moves (a slow stretch of the run)
//   clock wall MS at WHAT K               the wall clock alone is set by MS (negative: back) just before
//                                         the K-th reading of WHAT; tick count and counter do not move
//   clock trace                           every reading goes into the transcript as "[clock] ..."
//
// WHAT is "reading" (every reading of the local time, tick count and counter, numbered together
// from 1), "local", "tick" or "counter" (readings of that clock alone). The frequency query is no
// reading and lets no time pass. A run with no clock line starts at 2000-01-01 00:00:00.000 and
// moves 1 ms per reading, so the wait for the next second ends after 1001 readings. With step 0
// the time moves only by jump and wall lines. A malformed clock line stops the runner with exit
// code 2 when the first clock is read.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/calendar.h"
#include "platform/scripted/script.h"
#include "platform/scripted/state.h"

namespace platform {
namespace {

using u128 = __uint128_t;

using scripted::ClockEvent;
using scripted::ClockKind;
using scripted::Clocks;
using scripted::NsPerMs;

constexpr std::int64_t NsPerSecond = 1000000000;
Clocks& state = scripted::state().clocks;

[[noreturn]] void badLine(const std::string& line) {
    std::fprintf(stderr, "bad clock line: clock %s\n", line.c_str());
    std::exit(2);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t from = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > from) out.push_back(line.substr(from, i - from));
    }
    return out;
}

bool parseUnsigned(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    u128 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > ~std::uint64_t{0}) return false;
    value = static_cast<std::uint64_t>(v);
    return true;
}

// Milliseconds with an optional sign and up to six decimals, as nanoseconds.
bool parseDuration(const std::string& text, bool allowNegative, std::int64_t& ns) {
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (negative && !allowNegative) return false;
    std::string fraction;
    const std::size_t dot = digits.find('.');
    if (dot != std::string::npos) {
        fraction = digits.substr(dot + 1);
        digits.resize(dot);
        if (fraction.empty() || fraction.size() > 6) return false;
    }
    std::uint64_t whole = 0, part = 0;
    if (!parseUnsigned(digits, whole) || (!fraction.empty() && !parseUnsigned(fraction, part))) return false;
    if (whole > 9000000000000) return false;  // about 285 years
    for (std::size_t i = fraction.size(); i < 6; ++i) part *= 10;
    ns = static_cast<std::int64_t>(whole) * NsPerMs + static_cast<std::int64_t>(part);
    if (negative) ns = -ns;
    return true;
}

bool parseStart(const std::string& date, const std::string& time, std::int64_t& ms) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    char tail = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) return false;
    const int fields = std::sscanf(time.c_str(), "%2d:%2d:%2d.%3d%c", &hour, &minute, &second, &milli, &tail);
    if (fields != 3 && fields != 4) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || milli < 0 ||
        hour < 0 || minute < 0 || second < 0) {
        return false;
    }
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const std::time_t seconds = timegm(&t);
    if (t.tm_mday != day) return false;  // timegm moved a day that the month does not have
    ms = static_cast<std::int64_t>(seconds) * 1000 + milli;
    return true;
}

bool parseKind(const std::string& text, ClockKind& kind) {
    if (text == "reading") kind = ClockKind::Reading;
    else if (text == "local") kind = ClockKind::Local;
    else if (text == "tick") kind = ClockKind::Tick;
    else if (text == "counter") kind = ClockKind::Counter;
    else return false;
    return true;
}

void parseLine(const std::string& line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) badLine(line);
    const std::string& what = w[0];
    std::uint64_t number = 0;
    if (what == "start" && w.size() == 3) {
        if (!parseStart(w[1], w[2], state.startMs)) badLine(line);
    } else if (what == "tick" && w.size() == 2) {
        if (!parseUnsigned(w[1], number) || number > 0xFFFFFFFFu) badLine(line);
        state.tick = static_cast<std::uint32_t>(number);
    } else if (what == "counter" && w.size() == 2) {
        if (!parseUnsigned(w[1], state.counter)) badLine(line);
    } else if (what == "frequency" && w.size() == 2) {
        state.hasFrequency = w[1] != "none";
        if (state.hasFrequency && !parseUnsigned(w[1], state.frequency)) badLine(line);
    } else if (what == "step" && w.size() == 2) {
        if (!parseDuration(w[1], false, state.stepNs)) badLine(line);
    } else if ((what == "jump" || what == "wall") && w.size() == 5 && w[2] == "at") {
        ClockEvent e;
        e.wallOnly = what == "wall";
        if (!parseDuration(w[1], e.wallOnly, e.ns) || !parseKind(w[3], e.kind) || !parseUnsigned(w[4], number) ||
            number == 0) {
            badLine(line);
        }
        e.index = static_cast<long>(number);
        state.events.push_back(e);
    } else if (what == "trace" && w.size() == 1) {
        state.trace = true;
    } else {
        badLine(line);
    }
}

Clocks& clocks() {
    if (!state.ready) {
        state.ready = true;
        for (const std::string& line : scripted::scriptLines("clock")) parseLine(line);
    }
    return state;
}

// Counts one reading of a clock and lets pass what the script puts before it.
void beginReading(ClockKind kind) {
    Clocks& c = clocks();
    ++c.readings;
    long& own = kind == ClockKind::Local ? c.localReadings : kind == ClockKind::Tick ? c.tickReadings : c.counterReadings;
    ++own;
    for (const ClockEvent& e : c.events) {
        const bool due = e.kind == ClockKind::Reading ? e.index == c.readings : e.kind == kind && e.index == own;
        if (!due) continue;
        if (e.wallOnly) c.wallNs += e.ns;
        else c.elapsedNs += static_cast<std::uint64_t>(e.ns);
    }
}

void endReading(const std::string& shown) {
    Clocks& c = clocks();
    if (c.trace) scripted::record("[clock] #" + std::to_string(c.readings) + " " + shown);
    c.elapsedNs += static_cast<std::uint64_t>(c.stepNs);
}

std::string digits(long value, int width) {
    const std::string text = std::to_string(value);
    const std::size_t size = static_cast<std::size_t>(width);
    return text.size() >= size ? text : std::string(size - text.size(), '0') + text;
}

}  // namespace

SystemTime getLocalTime() {
    beginReading(ClockKind::Local);
    const Clocks& c = clocks();
    // Floor division: a wall clock set back before 1970 is open, but must not crash the runner.
    const std::int64_t ns = static_cast<std::int64_t>(c.elapsedNs) + c.wallNs;
    std::int64_t ms = c.startMs + (ns >= 0 ? ns / NsPerMs : -((-ns + NsPerMs - 1) / NsPerMs));
    std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm t{};
    gmtime_r(&whole, &t);
    const SystemTime st = systemTimeOf(t, static_cast<long>(ms - seconds * 1000));
    endReading("local " + digits(st.year, 4) + "-" + digits(st.month, 2) + "-" + digits(st.day, 2) + " " +
               digits(st.hour, 2) + ":" + digits(st.minute, 2) + ":" + digits(st.second, 2) + "." +
               digits(st.milliseconds, 3));
    return st;
}

std::uint32_t getTickCount() {
    beginReading(ClockKind::Tick);
    const Clocks& c = clocks();
    const std::uint32_t tick = c.tick + static_cast<std::uint32_t>(c.elapsedNs / NsPerMs);
    endReading("tick " + std::to_string(tick));
    return tick;
}

std::uint64_t queryPerformanceCounter() {
    beginReading(ClockKind::Counter);
    const Clocks& c = clocks();
    // Counts are whole: the counter shows the last count reached, as a real one does.
    const u128 counts = static_cast<u128>(c.elapsedNs) * c.frequency / NsPerSecond;
    const std::uint64_t value = c.counter + static_cast<std::uint64_t>(counts);
    endReading("counter " + std::to_string(value));
    return value;
}

bool queryPerformanceFrequency(std::uint64_t& countsPerSecond) {
    const Clocks& c = clocks();
    if (c.trace) scripted::record(c.hasFrequency ? "[clock] frequency " + std::to_string(c.frequency) : "[clock] frequency -> none");
    if (!c.hasFrequency) return false;
    countsPerSecond = c.frequency;
    return true;
}

}  // namespace platform
