#!/usr/bin/env bash
# Builds the whole project and its tests for AArch64 with Debian's cross toolchain and runs
# the suite under qemu-aarch64 through CTest, in out/aarch64. The relay links Android 8.0's
# liblog built for AArch64 and, under qemu, writes into the host's logd, which the tests start
# and read with the host's logcat.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] && dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64
    APT_UPDATED=
fi
# The programs run on the arm64 runtime of Debian's multiarch packages (see
# cmake/aarch64-linux-gnu.cmake); the tests' logd and logcat are the host's, built from the
# kit as its liblog for AArch64 is (PLATFORM_LOG_PACKAGES and libc6-dev-arm64-cross).
ensure_packages cmake ninja-build python3 "${PLATFORM_LOG_PACKAGES[@]}" g++-aarch64-linux-gnu \
    libc6-dev-arm64-cross qemu-user libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64
find_platform_kit

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64
ctest --preset aarch64 -j"$(nproc)"
