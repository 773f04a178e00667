# Cross-builds the engine, the scripted runners and the engine's tests for 64-bit ARM with Debian's
# cross compiler; they run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZB_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZB_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ZB_CROSS_PREFIX}-g++)

# The cross compiler finds the arm64 packages' headers and libraries (GMP) in the multiarch folders.
set(CMAKE_FIND_ROOT_PATH /usr/${ZB_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator loads the ARM C library from the cross compiler's folder (GMP from the multiarch one).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${ZB_CROSS_PREFIX})
