// x86-64: the processor's vector features, and the transform kernels built for each of them.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

// The switches below take multiply and recombine from these namespaces; a kernel added here
// without a case in both falls to generic.
ZB_NTT_DECLARE(sse2)
ZB_NTT_DECLARE(sse41)
ZB_NTT_DECLARE(avx2)
ZB_NTT_DECLARE(avx512)
namespace avx512 {
void multiplyLeaves(LeafSet& leaves, const std::uint64_t* multipliers);
}

// Part of x86-64 itself.
bool cpuHasSse2() { return true; }

bool cpuHasSse41() {
    // Fills the data the next line reads, in case a static initialiser asks before the compiler's
    // own constructor has run; repeating it does no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

// GCC's checks include the operating system's state saving (XCR0).
bool cpuHasAvx2() {
    __builtin_cpu_init();
    // BMI2 is a separate feature bit, so AVX2 alone does not qualify.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool cpuHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

bool cpuHasNeon() { return false; }

Kernel baselineKernel() { return Kernel::Sse2; }

// Only maps the value and does not ask the CPU: the caller must have checked cpuHas... first, or
// the returned function may hit an illegal instruction. Neon, Prime64 and Generic all get generic.
NttMultiply nttMultiply(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx512: return avx512::multiply;
    case Kernel::Avx2: return avx2::multiply;
    case Kernel::Sse41: return sse41::multiply;
    case Kernel::Sse2: return sse2::multiply;
    default: return generic::multiply;
    }
}

NttRecombine nttRecombine(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx512: return avx512::recombine;
    case Kernel::Avx2: return avx2::recombine;
    case Kernel::Sse41: return sse41::recombine;
    case Kernel::Sse2: return sse2::recombine;
    default: return generic::recombine;
    }
}

// Only AVX-512 has its own leaf pass; Avx2, for example, gets the shared one.
LeafPasses leafPasses(Kernel kernel) { return kernel == Kernel::Avx512 ? avx512::multiplyLeaves : ::multiplyLeaves; }

}  // namespace zbfast
