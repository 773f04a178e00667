// Which transform kernels this CPU runs, and their names.
#include "engine/kernel.h"

#include "engine/fast/cpu.h"

bool kernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx2: return zbfast::cpuHasAvx2();
    case Kernel::Avx512: return zbfast::cpuHasAvx512();
    default: return true;
    }
}

Kernel bestKernel() {
    static const Kernel best = kernelAvailable(Kernel::Avx512) ? Kernel::Avx512
                               : kernelAvailable(Kernel::Avx2) ? Kernel::Avx2
                                                               : Kernel::Generic;
    return best;
}

const char* kernelName(Kernel kernel) {
    switch (kernel) {
    case Kernel::Best: return "best";
    case Kernel::Generic: return "generic";
    case Kernel::Avx2: return "avx2";
    case Kernel::Avx512: return "avx512";
    }
    return "?";
}
