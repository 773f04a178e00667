// Processors other than x86-64 and aarch64: the plain 32-bit or the 64-bit primes' kernel.
#include "engine/fast/cpu.h"
#include "engine/fast/ntt.h"

namespace zbfast {

bool cpuHasSse2() { return false; }
bool cpuHasSse41() { return false; }
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }
bool cpuHasNeon() { return false; }

// The plain 32-bit transforms lean on the vectoriser (vector units with the 32-bit low products
// and unsigned minimum they need); where the compiler has no vector unit, the 64-bit primes'
// transforms are the faster (measured on x86-64 with the vectoriser off).
Kernel baselineKernel() {
#if defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VSX__) || defined(__riscv_vector) || \
    defined(__loongarch_sx) || defined(__wasm_simd128__)
    return Kernel::Generic;
#else
    return Kernel::Prime64;
#endif
}

NttMultiply nttMultiply(Kernel) { return generic::multiply; }
NttRecombine nttRecombine(Kernel) { return generic::recombine; }
LeafPasses leafPasses(Kernel) { return multiplyLeaves; }

}  // namespace zbfast
