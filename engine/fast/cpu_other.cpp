// Processors other than x86-64: no wide transforms, the plain kernels for every Stretch engine.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }

NttKernels nttKernels(Engine) { return {generic::prepareFactor, generic::multiplyBlock}; }

}  // namespace zbfast
