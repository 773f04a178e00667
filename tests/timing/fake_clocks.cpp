// A test's own clocks and memory: the only platform operations the timing texts reach.
#include "tests/timing/fake_clocks.h"

#include <cstdlib>
#include <stdexcept>

namespace fake {

// Answers the platform's clock calls from variables that a test sets, and notes each clock call in
// log so that the order of reads can be checked. The local clock plays localTimes as a script, one
// reading a call. All of this state is global, so a test begins with reset() and then sets its own
// readings.
std::vector<platform::SystemTime> localTimes;
std::uint32_t tick = 0;
std::uint64_t counter = 0;
std::uint64_t frequency = 10000000;
bool hasFrequency = true;
std::vector<std::string> log;
namespace {
std::size_t nextLocal = 0;
std::size_t pastTheEnd = 0;
}

void reset() {
    localTimes = {at(2000, 1, 1, 0, 0, 0)};
    // The place in the script outlives an assignment to localTimes; without this a new script
    // would start in its middle.
    nextLocal = 0;
    pastTheEnd = 0;
    tick = 0;
    counter = 0;
    frequency = 10000000;
    hasFrequency = true;
    log.clear();
}

platform::SystemTime at(int year, int month, int day, int hour, int minute, int second, int ms) {
    platform::SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

}  // namespace fake

namespace platform {

SystemTime getLocalTime() {
    fake::log.push_back("local");
    // Needs at least one reading in localTimes. The index stops on the last one, and pastTheEnd
    // counts the reads made there.
    const SystemTime t = fake::localTimes[fake::nextLocal];
    if (fake::nextLocal + 1 < fake::localTimes.size()) ++fake::nextLocal;
    // A wait that ignores the readings it was given would otherwise spin for ever.
    else if (++fake::pastTheEnd > 100000) throw std::runtime_error("the local clock was read past its script");
    return t;
}

std::uint32_t getTickCount() {
    fake::log.push_back("tick");
    return fake::tick;
}

std::uint64_t queryPerformanceCounter() {
    fake::log.push_back("counter");
    return fake::counter;
}

bool queryPerformanceFrequency(std::uint64_t& countsPerSecond) {
    fake::log.push_back("frequency");
    // Without a frequency the caller's variable stays as it was, so only the return value tells.
    if (fake::hasFrequency) countsPerSecond = fake::frequency;
    return fake::hasFrequency;
}

void* allocateZeroed(std::size_t bytes) { return std::calloc(bytes, 1); }
void release(void* block) { std::free(block); }

}  // namespace platform
