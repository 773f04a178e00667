// The transform kernels built with AVX2, run only where the CPU has it.
#define ZB_NTT_NS avx2
#include "engine/fast/ntt_impl.inc"
