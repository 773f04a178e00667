// The transform kernels built with AVX-512 F/BW/DQ/VL, run only where the CPU has them.
#define ZB_NTT_NS avx512
#include "engine/fast/ntt_impl.inc"
