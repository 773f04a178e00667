// The targets every processor builds, and the choice among this build's targets.
#include "engine/target.h"

#include "engine/fast/primes32.h"
#include "engine/fast/primes64.h"
#include "engine/fast/tuning.h"

ZB_PRIMES32_ENTRIES(generic)

namespace {

// Plain C++ needs no processor feature, so a record with this check is never passed over.
bool always() { return true; }

}  // namespace

// Both vector limits must stay 0 while vectorColumns is null: productWay compares them with
// lengths of at least 1, so a product here goes by scalar columns or transforms and the null
// pointer is never called.
const TargetRecord GenericTarget = {Target::Generic, "generic", always, &zbfast::Primes32Montgomery,
                                    {zbfast::tuning::ScalarColumns, 0, 0}, zbfast::generic::multiply, nullptr,
                                    zbfast::generic::recombine, nullptr};
// recombine is null here too, unlike in GenericTarget, so test it before calling.
const TargetRecord Prime64Target = {Target::Prime64, "prime64", always, &zbfast::Primes64,
                                    {zbfast::tuning::ScalarColumns, 0, 0}, zbfast::prime64::multiply, nullptr, nullptr,
                                    nullptr};

// Keeps the table's order, so the first entry, if any, is the record bestTarget returns.
std::vector<const TargetRecord*> availableTargets() {
    std::vector<const TargetRecord*> available;
    for (const TargetRecord* target : targets()) {
        if (target->available()) available.push_back(target);
    }
    return available;
}

// Walks the table anew on each call and stops at the first record whose check passes, so table
// order alone decides the choice.
const TargetRecord& bestTarget() {
    for (const TargetRecord* target : targets()) {
        if (target->available()) return *target;
    }
    return GenericTarget;  // never reached: every table ends in targets every CPU runs
}
