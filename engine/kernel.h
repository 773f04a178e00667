// The transform kernels: the instruction sets a product's transforms can run on.
#pragma once

// Best takes the fastest this CPU runs; the others force one (tests and benchmarks compare them).
enum class Kernel {
    Best,
    Generic,  // plain C++, three 30-bit primes as the 32-bit vector kernels
    Prime64,  // plain C++, three 62-bit primes with 128-bit products, two limbs a point: no vector unit needed
    Sse2,     // every x86-64 CPU
    Sse41,
    Avx2,
    Avx512,
    Neon,     // every aarch64 CPU
};
// Whether this CPU can run the kernel.
bool kernelAvailable(Kernel kernel);
// The kernel that Best stands for on this CPU (never Best itself).
Kernel bestKernel();
const char* kernelName(Kernel kernel);
