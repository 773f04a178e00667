# The instruction-set targets of the transforms. The processor is read here once (ZB_PROCESSOR:
# x86_64, aarch64 or other, for the engine and the tests alike); ZB_TARGETS lists the targets this
# processor builds, each from engine/fast/ntt_<name>.cpp with ZB_TARGET_FLAGS_<name>, and
# ZB_TARGET_RECORDS is the file of their records.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zb_processor_name)
if(zb_processor_name MATCHES "^(x86_64|amd64|x86-64|x64)$")
  set(ZB_PROCESSOR x86_64)
elseif(zb_processor_name MATCHES "^(aarch64|arm64)$")
  set(ZB_PROCESSOR aarch64)
else()
  set(ZB_PROCESSOR other)
endif()

# Every processor's: plain C++, its loops unrolled (x86-64, 2,500,000! in two factors a pass:
# generic 0.981-0.988 -> 0.963-0.970 s, prime64 0.986-0.987 -> 0.951-0.955 s).
set(ZB_TARGETS generic prime64)
set(ZB_TARGET_FLAGS_generic -funroll-loops)
set(ZB_TARGET_FLAGS_prime64 -funroll-loops)
if(ZB_PROCESSOR STREQUAL "x86_64")
  list(APPEND ZB_TARGETS sse2 sse41 avx2 avx2fma avx512 ifma)
  set(ZB_TARGET_FLAGS_sse2 "")
  set(ZB_TARGET_FLAGS_sse41 -msse4.1)
  set(ZB_TARGET_FLAGS_avx2 -mavx2 -mbmi2)
  set(ZB_TARGET_FLAGS_avx2fma -mavx2 -mbmi2 -mfma)
  set(ZB_TARGET_FLAGS_avx512 -mavx512f -mavx512bw -mavx512dq -mavx512vl -mbmi2 -mprefer-vector-width=512)
  set(ZB_TARGET_FLAGS_ifma -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512ifma -mbmi2 -mprefer-vector-width=512)
  set(ZB_TARGET_RECORDS fast/targets_x86.cpp)
elseif(ZB_PROCESSOR STREQUAL "aarch64")
  list(APPEND ZB_TARGETS neon)
  set(ZB_TARGET_FLAGS_neon "")
  set(ZB_TARGET_RECORDS fast/targets_arm64.cpp)
else()
  set(ZB_TARGET_RECORDS fast/targets_other.cpp)
endif()

# What every target's copy is built with besides its own flags: the transforms rely on the vectoriser.
set(ZB_TARGET_COMMON_FLAGS -O3)
if(WIN32 AND ZB_PROCESSOR STREQUAL "x86_64")
  # mingw-w64 does not align the stack to 32 or 64 bytes: spilled vectors must not need it.
  list(APPEND ZB_TARGET_COMMON_FLAGS -Wa,-muse-unaligned-vector-move)
endif()
