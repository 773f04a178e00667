// Processors other than x86-64: no wide transforms, the plain kernel whichever is asked for.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

bool cpuHasSse2() { return false; }
bool cpuHasSse41() { return false; }
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }

Kernel baselineKernel() { return Kernel::Generic; }

NttMultiply nttMultiply(Kernel) { return generic::multiply; }

}  // namespace zbfast
