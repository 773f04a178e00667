// x86-64: its targets' records, the fastest first, each with the check that this CPU runs it.
#include "engine/fast/primes32.h"
#include "engine/fast/tuning.h"
#include "engine/target.h"

ZB_PRIMES32_ENTRIES(sse2)
ZB_PRIMES32_ENTRIES(sse41)
ZB_PRIMES32_ENTRIES(avx2)
ZB_PRIMES32_ENTRIES(avx512)
namespace zbfast::avx512 {
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers);
}

namespace {

using namespace zbfast;

// GCC's checks include the operating system's state saving (XCR0).
bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool hasSse41() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

// Part of x86-64 itself.
bool always() { return true; }

// Eight lanes and more: vector columns alone; four: the scalar columns below them.
constexpr ColumnLimits EightLaneColumns = {0, tuning::VectorColumns, tuning::VectorColumnsProduct};
constexpr ColumnLimits FourLaneColumns = {tuning::FourLaneScalarColumns, tuning::VectorColumns,
                                          tuning::VectorColumnsProduct};

const TargetRecord Avx512 = {Target::Avx512, "avx512", hasAvx512, &Primes32, EightLaneColumns,
                             avx512::multiply, avx512::vectorColumns, avx512::recombine, avx512::multiplyLeaves};
const TargetRecord Avx2 = {Target::Avx2, "avx2", hasAvx2, &Primes32, EightLaneColumns,
                           avx2::multiply, avx2::vectorColumns, avx2::recombine, nullptr};
const TargetRecord Sse41 = {Target::Sse41, "sse41", hasSse41, &Primes32, FourLaneColumns,
                            sse41::multiply, sse41::vectorColumns, sse41::recombine, nullptr};
const TargetRecord Sse2 = {Target::Sse2, "sse2", always, &Primes32, FourLaneColumns,
                           sse2::multiply, sse2::vectorColumns, sse2::recombine, nullptr};

// SSE2 is every x86-64 CPU's, so the plain targets after it are never the best.
const TargetRecord* const Table[] = {&Avx512, &Avx2, &Sse41, &Sse2, &GenericTarget, &Prime64Target};

}  // namespace

std::span<const TargetRecord* const> targets() { return Table; }
