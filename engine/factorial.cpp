// The passes of a run between progress checks, in the chosen schedule.
#include "engine/factorial.h"

#include <cassert>
#include <cstring>

Stretches startStretches(std::int32_t n, std::int32_t factorsPerPass) {
    Stretches walk;
    walk.n = n;
    walk.factorsPerPass = factorsPerPass;
    walk.next = firstPassValue(n, factorsPerPass);
    return walk;
}

bool nextStretch(Stretches& walk, Stretch& stretch) {
    const std::int32_t s = walk.next, n = walk.n, f = walk.factorsPerPass;
    if (s > n) return false;
    // The stretch ends at the first pass value from s on that reaches the threshold, or at the
    // run's last pass value, whichever comes first.
    const std::int32_t lastPass = s + (n - s) / f * f;
    std::int32_t last = s;
    if (s < walk.threshold) {
        const std::int32_t checkPass = s + (walk.threshold - s + f - 1) / f * f;
        last = checkPass < lastPass ? checkPass : lastPass;
    }
    stretch.first = s;
    stretch.last = last;
    stretch.atCheck = last >= walk.threshold;
    if (stretch.atCheck) walk.threshold += 1000;
    walk.next = last + f;
    return true;
}

std::size_t factorialWorkspaceBytes(std::int32_t n, const TargetRecord& target) {
    return counterWorkspaceBytes(lastIndexFor(n) + 1, target);
}

void startFactorial(FactorialRun& run, void* workspace, LimbArray& number, std::int32_t n, std::int32_t factorsPerPass,
                    Schedule schedule, const TargetRecord& target, DigitCounts counts) {
    assert(number.lastIndex == lastIndexFor(n));
    run.schedule = schedule;
    run.counts = counts;
    run.stretches = startStretches(n, factorsPerPass);
    // The pass kernel needs zeros above the top limb. Both schedules write every page of the
    // number and the workspace here, before the passes: a page's first touch costs a fault, which
    // would otherwise fall in the measured time (some 10 ms of 2,500,000!'s 0.16 s).
    std::memset(number.limb, 0, sizeof(Limb) * (static_cast<std::size_t>(number.lastIndex) + 1));
    if (schedule == Schedule::Counter) std::memset(workspace, 0, factorialWorkspaceBytes(n, target));
    number.topIndex = number.lowIndex = 0;
    startProduct(number, n, factorsPerPass);  // the schedule's first limb, 1 or 2
    if (schedule == Schedule::Counter) {
        startCounter(run.counter, workspace, number.limb, number.lastIndex + 1, number.limb[0], target);
    }
}

bool advanceToCheck(FactorialRun& run, LimbArray& number, ProgressCheck& check) {
    const std::int32_t f = run.stretches.factorsPerPass;
    Stretch stretch;
    while (nextStretch(run.stretches, stretch)) {
        if (run.schedule == Schedule::Reference) {
            for (std::int32_t s = stretch.first; s <= stretch.last; s += f) {
                multiplyByPassMultiplier(number, passMultiplier(s, f));
            }
        } else {
            pushPasses(run.counter, stretch.first, stretch.last, f);
        }
        if (!stretch.atCheck) continue;
        check.passValue = stretch.last;
        check.digits = run.schedule == Schedule::Reference
                           ? exactDigitCount(number)
                           : counterDigits(run.counter, run.counts == DigitCounts::Exact);
        return true;
    }
    return false;
}

void finishFactorial(FactorialRun& run, LimbArray& number) {
    assert(run.stretches.next > run.stretches.n);
    if (run.schedule == Schedule::Counter) multiplyOut(run.counter, number);
}
