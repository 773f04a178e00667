// aarch64: NEON is part of the architecture, so its target is every CPU's and the fastest.
#include "engine/fast/primes32.h"
#include "engine/fast/tuning.h"
#include "engine/target.h"

ZB_PRIMES32_ENTRIES(neon)

namespace {

using namespace zbfast;

bool always() { return true; }

const TargetRecord Neon = {Target::Neon, "neon", always, &Primes32,
                           {tuning::FourLaneScalarColumns, tuning::VectorColumns, tuning::VectorColumnsProduct},
                           neon::multiply, neon::vectorColumns, neon::recombine, nullptr};

const TargetRecord* const Table[] = {&Neon, &GenericTarget, &Prime64Target};

}  // namespace

std::span<const TargetRecord* const> targets() { return Table; }
