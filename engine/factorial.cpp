// The one loop of a run's passes: stretches between progress checks, in the chosen schedule.
#include "engine/factorial.h"

#include "engine/counter.h"

namespace {

// The pass value of the stretch's last pass: the first pass value from s on that reaches the
// progress threshold, or the last pass value of the run, whichever comes first.
std::int32_t stretchEnd(std::int32_t s, std::int32_t n, std::int32_t threshold, std::int32_t factorsPerPass) {
    const std::int32_t lastPass = s + (n - s) / factorsPerPass * factorsPerPass;
    if (s >= threshold) return s;
    const std::int32_t checkPass = s + (threshold - s + factorsPerPass - 1) / factorsPerPass * factorsPerPass;
    return checkPass < lastPass ? checkPass : lastPass;
}

}  // namespace

bool prepareFactorial(std::int32_t n, std::int32_t, Kernel kernel) { return prepareCounter(n, kernel); }

void releaseFactorial() { releaseCounter(); }

bool forEachStretch(std::int32_t n, std::int32_t factorsPerPass, const Stretch& each) {
    std::int32_t s = firstPassValue(n, factorsPerPass);
    std::int32_t threshold = 999;
    while (s <= n) {
        const std::int32_t last = stretchEnd(s, n, threshold, factorsPerPass);
        const bool check = last >= threshold;
        if (check) threshold += 1000;
        if (!each(s, last, check)) return false;
        s = last + factorsPerPass;
    }
    return true;
}

bool computeFactorial(LimbArray& number, std::int32_t n, std::int32_t factorsPerPass, Schedule schedule, Kernel kernel,
                      const ProgressCheck& atCheck, DigitCounts counts) {
    startProduct(number, n, factorsPerPass);  // the schedule's first limb, 1 or 2
    if (schedule == Schedule::Reference) {
        return forEachStretch(n, factorsPerPass, [&](std::int32_t first, std::int32_t last, bool check) {
            for (std::int32_t s = first; s <= last; s += factorsPerPass) {
                multiplyByPassMultiplier(number, passMultiplier(s, factorsPerPass));
            }
            return !check || atCheck(last, exactDigitCount(number));
        });
    }
    if (kernel == Kernel::Best) kernel = bestKernel();
    const bool exact = counts == DigitCounts::Exact;
    startCounter(number.limb[0]);
    const bool done = forEachStretch(n, factorsPerPass, [&](std::int32_t first, std::int32_t last, bool check) {
        pushPasses(first, last, factorsPerPass, kernel);
        return !check || atCheck(last, counterDigits(kernel, exact));
    });
    if (!done) {
        startCounter(1);  // a stopped run's partial products are dropped
        return false;
    }
    multiplyOut(number, kernel);
    return true;
}
