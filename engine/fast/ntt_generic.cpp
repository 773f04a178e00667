// The transforms of the 32-bit family in plain C++, for any CPU (the vectoriser makes what it can of them).
#define ZB_NTT_NS generic
#include "engine/fast/ntt_body.inc"
