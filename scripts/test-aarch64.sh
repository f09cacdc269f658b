#!/usr/bin/env bash
# Builds the whole project and its tests for AArch64 with Debian's cross toolchain and runs
# the suite under qemu-aarch64 through CTest, in build/aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] && dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64
    APT_UPDATED=
fi
ensure_packages cmake ninja-build android-liblog-dev g++-aarch64-linux-gnu qemu-user \
    android-liblog:arm64 libgtest-dev:arm64

cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/aarch64
ctest --test-dir build/aarch64 --output-on-failure --timeout "$TEST_TIMEOUT" -j"$(nproc)"
