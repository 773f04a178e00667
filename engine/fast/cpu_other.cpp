// Processors other than x86-64: no wide transforms, the plain kernels for every transform engine.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }

NttMultiply nttMultiply(Engine) { return generic::multiply; }

}  // namespace zbfast
