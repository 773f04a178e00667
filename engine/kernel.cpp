// Which transform kernels this CPU runs, and their names.
#include "engine/kernel.h"

#include "engine/fast/cpu.h"

// Reports which transform kernels the running CPU can execute, and picks and names one. The
// answers come from the zbfast CPU probes; bestKernel tries the widest x86 vector set first and
// falls back to the baseline zbfast supplies. Values without a probe here, Best among them, count
// as available.
bool kernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Sse2: return zbfast::cpuHasSse2();
    case Kernel::Sse41: return zbfast::cpuHasSse41();
    case Kernel::Avx2: return zbfast::cpuHasAvx2();
    case Kernel::Avx512: return zbfast::cpuHasAvx512();
    case Kernel::Neon: return zbfast::cpuHasNeon();
    default: return true;
    }
}

Kernel bestKernel() {
    // The static is initialised on the first call, so the probes here run once and later calls
    // return the same choice.
    static const Kernel best = kernelAvailable(Kernel::Avx512) ? Kernel::Avx512
                               : kernelAvailable(Kernel::Avx2)  ? Kernel::Avx2
                               : kernelAvailable(Kernel::Sse41) ? Kernel::Sse41
                                                                : zbfast::baselineKernel();
    return best;
}

const char* kernelName(Kernel kernel) {
    switch (kernel) {
    case Kernel::Best: return "best";
    case Kernel::Generic: return "generic";
    case Kernel::Prime64: return "prime64";
    case Kernel::Sse2: return "sse2";
    case Kernel::Sse41: return "sse41";
    case Kernel::Avx2: return "avx2";
    case Kernel::Avx512: return "avx512";
    case Kernel::Neon: return "neon";
    }
    return "?";
}
