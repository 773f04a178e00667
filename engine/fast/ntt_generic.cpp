// The transform kernels built for any x86-64 (or other) CPU.
#define ZB_NTT_NS generic
#include "engine/fast/ntt_impl.inc"
