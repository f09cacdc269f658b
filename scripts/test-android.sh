#!/usr/bin/env bash
# Builds the whole project and its suite as for the device, Android 8.0 on AArch64 (the android
# preset: 8.0's headers, flags and libraries), and runs the suite through CTest on 8.0's own
# runtime, the platform kit's bionic build in out/bionic-8.0, under qemu-aarch64, in
# out/android. The tests' logd and logcat are the host's, built from the kit. Each test program
# runs in a mount namespace of its own (scripts/run-on-bionic.sh), so CTest runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# The kit's bionic build's packages, the platform log's, the emulator and GoogleTest's source.
ensure_packages "${BIONIC_PACKAGES[@]}" "${PLATFORM_LOG_PACKAGES[@]}" qemu-user libgtest-dev
find_platform_kit

# The runtime, built again from the kit: nothing to do when it is up to date.
cmake -DKIT="$PLATFORM_KIT" -DOUT="$PWD/out/bionic-8.0" -P cmake/build_bionic.cmake
cmake --preset android >/dev/null
cmake --build --preset android
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo --preserve-env=HALVO_ANDROID_PLATFORM"
$sudo ctest --preset android -j"$(nproc)"
