#!/usr/bin/env bash
# Builds the whole project and its tests for AArch64 with Debian's cross toolchain and runs
# the suite under qemu-aarch64 through CTest, in build/aarch64. The relay links Android 8.0's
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
# cmake/aarch64-linux-gnu.cmake).
ensure_packages cmake ninja-build python3 g++-aarch64-linux-gnu qemu-user libc6:arm64 \
    libstdc++6:arm64 libgtest-dev:arm64
find_platform_kit
build_platform_log host
build_platform_log aarch64
mapfile -t settings < <(platform_log_settings aarch64)

cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" >/dev/null
cmake --build build/aarch64
ctest --test-dir build/aarch64 --output-on-failure --timeout "$TEST_TIMEOUT" -j"$(nproc)"
