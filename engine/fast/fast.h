// The fast multiplication paths behind multiplyPasses: per-pass kernels and fused stretches.
#pragma once

#include <cstdint>

#include "engine/limbs.h"

namespace zbfast {

// Which way multiplyPasses works. Best picks from the CPU at run time; the others force one path
// (tests and benchmarks compare them with the reference).
enum class Engine {
    Best,            // fused stretches with the widest transform the CPU runs, multiplyLimbs when small
    Reference,       // multiplyLimbs pass by pass
    Portable,        // the interleaved-chain kernel pass by pass
    StretchGeneric,  // every stretch fused, plain x86-64 transform
    StretchAvx2,     // every stretch fused, AVX2 transform
    StretchAvx512,   // every stretch fused, AVX-512 transform
};
void forceEngine(Engine engine);
Engine forcedEngine();
// Whether this CPU can run the path.
bool engineAvailable(Engine engine);
// The fused transform that Best uses on this CPU.
Engine bestStretchEngine();
const char* engineName(Engine engine);

// dst[0..n) = (src[0..n) x multiplier) mod B^n, returns the carry out (< multiplier).
// dst may be src. Needs n >= 1, multiplier < 10^18, every limb < 10^9.
std::uint64_t mulLimbsPortable(Limb* dst, const Limb* src, std::int32_t n, std::uint64_t multiplier);

// One pass with the portable kernel: the same zero skip, growth and indices as multiplyLimbs.
void passPortable(LimbArray& number, std::uint64_t multiplier);

}  // namespace zbfast
