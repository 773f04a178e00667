// The scripted backend's one state value: the script, the window and the answers taken, the clocks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scripted {

constexpr std::int64_t NsPerMs = 1000000;

// What a clock line's event counts: every reading, or the readings of one clock.
enum class ClockKind { Reading, Local, Tick, Counter };

// A jump of every clock, or a setting of the wall clock alone, before the index-th reading of kind.
struct ClockEvent {
    bool wallOnly = false;
    std::int64_t ns = 0;
    ClockKind kind = ClockKind::Reading;
    long index = 0;
};

struct Clocks {
    bool ready = false;  // the clock lines read
    std::int64_t startMs = 946684800000;  // 2000-01-01 00:00:00.000 as milliseconds since 1970
    std::uint32_t tick = 0;
    std::uint64_t counter = 0;
    std::uint64_t frequency = 10000000;
    bool hasFrequency = true;
    std::int64_t stepNs = NsPerMs;
    bool trace = false;
    std::vector<ClockEvent> events;
    // Simulated time since the first reading, and how far the wall clock has been set apart from it.
    std::uint64_t elapsedNs = 0;
    std::int64_t wallNs = 0;
    long readings = 0, localReadings = 0, tickReadings = 0, counterReadings = 0;
};

struct Window {
    bool open = false;
    std::string title;
    std::string areaText;  // the text area's text, beneath which a status line shows
};

struct State {
    // The arguments of each command's lines, in script order (both input forms as "input").
    std::map<std::string, std::vector<std::string>, std::less<>> lines;
    Window window;
    std::size_t inputsTaken = 0, boxesTaken = 0, savesTaken = 0;  // answers used of each kind
    long polls = 0, allocations = 0;
    Clocks clocks;
};

// The one value, for the whole run of the program.
State& state();

}  // namespace scripted
