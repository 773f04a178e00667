// Processors other than x86-64 and aarch64: the two plain targets, the faster one first.
#include "engine/target.h"

namespace {

// The plain 32-bit transforms lean on the vectoriser (vector units with the 32-bit low products
// and unsigned minimum they need); where the compiler has no vector unit, the 64-bit primes'
// transforms are the faster (measured on x86-64 with the vectoriser off).
const TargetRecord* const Table[] = {
#if defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VSX__) || defined(__riscv_vector) || \
    defined(__loongarch_sx) || defined(__wasm_simd128__)
    &GenericTarget, &Prime64Target,
#else
    &Prime64Target, &GenericTarget,
#endif
};

}  // namespace

std::span<const TargetRecord* const> targets() { return Table; }
