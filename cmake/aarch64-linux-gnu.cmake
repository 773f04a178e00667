# Cross-builds for 64-bit ARM with Debian's cross compiler: the engine, the scripted runners and the
# engine's tests (preset aarch64), or the desktop programs and their .deb against Debian's arm64 Qt
# installed beside the host's (preset aarch64-deb). They run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZB_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZB_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ZB_CROSS_PREFIX}-g++)

# The cross compiler finds the arm64 packages' headers and libraries (GMP, Qt, xcb) in the multiarch
# folders; CMake and pkg-config look for arm64 packages only.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZB_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${ZB_CROSS_PREFIX} /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZB_CROSS_PREFIX}/pkgconfig:/usr/share/pkgconfig)
# Qt's build tools (moc, rcc) are the host's own.
set(QT_HOST_PATH /usr)
# dpkg-buildflags (the hardening flags) and CPack's .deb speak of the arm64 machine.
set(ENV{DEB_HOST_ARCH} arm64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator loads the ARM C library from the cross compiler's folder (GMP from the multiarch one).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${ZB_CROSS_PREFIX})
