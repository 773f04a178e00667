// Runs of n! for tests, through the calls the program makes: the memory, each progress check, the end.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/factorial.h"
#include "engine/limbs.h"
#include "engine/target.h"

// The number and the workspace of runs of one n; the workspace grows to what a run's target needs.
struct RunMemory {
    LimbArray number;
    std::vector<std::uint64_t> workspace;
    explicit RunMemory(std::int32_t n) { sizeLimbArray(number, n); }
    ~RunMemory() { releaseLimbArray(number); }
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;
};

using Checks = std::vector<std::pair<std::int32_t, std::int32_t>>;  // pass value, digit count

// Runs n! in memory, noting every check in checks, and stops at the stopAt-th check (0: never).
// True when the run was carried to the end; memory.number then holds n!.
inline bool runFactorial(RunMemory& memory, FactorialRun& run, std::int32_t n, std::int32_t factors, Schedule schedule,
                         const TargetRecord& target, Checks& checks, std::size_t stopAt = 0,
                         DigitCounts counts = DigitCounts::Bounded) {
    const std::size_t words = (factorialWorkspaceBytes(n, target) + 7) / 8;
    if (memory.workspace.size() < words) memory.workspace.resize(words);
    startFactorial(run, memory.workspace.data(), memory.number, n, factors, schedule, target, counts);
    ProgressCheck check;
    while (advanceToCheck(run, memory.number, check)) {
        checks.emplace_back(check.passValue, check.digits);
        if (checks.size() == stopAt) return false;
    }
    finishFactorial(run, memory.number);
    return true;
}
