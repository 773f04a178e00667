// x86-64: its targets' records, the fastest first, each with the check that this CPU runs it.
#include "engine/fast/primes32.h"
#include "engine/fast/primes50.h"
#include "engine/fast/tuning.h"
#include "engine/target.h"

ZB_PRIMES32_ENTRIES(sse2)
ZB_PRIMES32_ENTRIES(sse41)
ZB_PRIMES32_ENTRIES(avx2)
ZB_PRIMES32_ENTRIES(avx512)
ZB_PRIMES50_ENTRIES(avx2fma)
namespace zbfast::avx512 {
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers);
}
namespace zbfast::avx2 {
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers);
}
// The IFMA target's family and entry points (engine/fast/ntt_ifma.cpp).
namespace zbfast {
extern const PrimeFamily PrimesIfma;
namespace ifma {
void multiply(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, std::int32_t length,
              Limb* out);
void vectorColumns(void* tables, const Limb* a, std::int32_t na, const Limb* b, std::int32_t nb, Limb* out);
}  // namespace ifma
}  // namespace zbfast

namespace {

using namespace zbfast;

// GCC's checks include the operating system's state saving (XCR0).
bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

// AVX-512 IFMA's 52-bit multiply-adds, with what the AVX-512 target needs (its columns and leaves).
bool hasIfma() { return hasAvx512() && __builtin_cpu_supports("avx512ifma"); }

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool hasAvx2Fma() { return hasAvx2() && __builtin_cpu_supports("fma"); }

bool hasSse41() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

// Part of x86-64 itself.
bool always() { return true; }

// Eight lanes and more: vector columns alone (16 lanes to a longer whole product); four: the scalar
// columns below them.
constexpr ColumnLimits EightLaneColumns = {0, tuning::VectorColumns, tuning::VectorColumnsProduct};
constexpr ColumnLimits Avx512Columns = {0, tuning::VectorColumns, tuning::Avx512VectorColumnsProduct};
constexpr ColumnLimits IfmaColumns = {0, tuning::IfmaVectorColumns, tuning::IfmaVectorColumnsProduct};
constexpr ColumnLimits FourLaneColumns = {tuning::FourLaneScalarColumns, tuning::VectorColumns,
                                          tuning::VectorColumnsProduct};

const TargetRecord Avx512 = {Target::Avx512, "avx512", hasAvx512, &Primes32, Avx512Columns,
                             avx512::multiply, avx512::vectorColumns, avx512::recombine, avx512::multiplyLeaves};
const TargetRecord Ifma = {Target::Ifma, "ifma", hasIfma, &PrimesIfma, IfmaColumns,
                           ifma::multiply, ifma::vectorColumns, nullptr, avx512::multiplyLeaves};
const TargetRecord Avx2Fma = {Target::Avx2Fma, "avx2fma", hasAvx2Fma, &Primes50, EightLaneColumns,
                              avx2fma::multiply, avx2fma::vectorColumns, nullptr, avx2::multiplyLeaves};
const TargetRecord Avx2 = {Target::Avx2, "avx2", hasAvx2, &Primes32, EightLaneColumns,
                           avx2::multiply, avx2::vectorColumns, avx2::recombine, avx2::multiplyLeaves};
const TargetRecord Sse41 = {Target::Sse41, "sse41", hasSse41, &Primes32, FourLaneColumns,
                            sse41::multiply, sse41::vectorColumns, sse41::recombine, nullptr};
const TargetRecord Sse2 = {Target::Sse2, "sse2", always, &Primes32Montgomery, FourLaneColumns,
                           sse2::multiply, sse2::vectorColumns, sse2::recombine, nullptr};

// SSE2 is every x86-64 CPU's, so the plain targets after it are never the best.
// IFMA before AVX-512: 2,500,000! in two factors a pass 0.125-0.127 s against 0.149-0.151,
// 1,000,000! in three 0.041 against 0.049 (interleaved, one core).
const TargetRecord* const Table[] = {&Ifma, &Avx512, &Avx2Fma, &Avx2, &Sse41, &Sse2, &GenericTarget, &Prime64Target};

}  // namespace

std::span<const TargetRecord* const> targets() { return Table; }
