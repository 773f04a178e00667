// aarch64: NEON is part of the architecture, so its transform kernel is every CPU's.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

ZB_NTT_DECLARE(neon)

bool cpuHasSse2() { return false; }
bool cpuHasSse41() { return false; }
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }
bool cpuHasNeon() { return true; }

Kernel baselineKernel() { return Kernel::Neon; }

NttMultiply nttMultiply(Kernel kernel) { return kernel == Kernel::Neon ? neon::multiply : generic::multiply; }
NttRecombine nttRecombine(Kernel kernel) { return kernel == Kernel::Neon ? neon::recombine : generic::recombine; }
LeafPasses leafPasses(Kernel) { return multiplyLeaves; }

}  // namespace zbfast
