# Cross-compiling for AArch64 Linux with Debian's cross toolchain (g++-aarch64-linux-gnu),
# against the arm64 builds of the libraries from Debian's multiarch packages. Programs and
# tests run under qemu-aarch64, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries come from the host's multiarch folders, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The programs run on the arm64 runtime of the multiarch packages (libc6:arm64 and
# libstdc++6:arm64, which scripts/test-aarch64.sh installs): its loader /lib/ld-linux-aarch64.so.1
# and its libraries under /lib/aarch64-linux-gnu. The cross toolchain's own copy of the C
# library under /usr/aarch64-linux-gnu is for linking only: its loader with the multiarch
# C library is a mismatched pair, and threads hang at creation under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
