#!/usr/bin/env bash
# The suite in checked builds, each in a folder of its own:
#   out/asan  everything under AddressSanitizer and UndefinedBehaviorSanitizer
#   out/tsan  the relay's thread life cycle and end-to-end tests under ThreadSanitizer
# The programs that tests start are built the same way, so their faults show too: any report
# aborts the program, which fails the test that started it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
prepare_host

# The presets asan and tsan: their test presets set the sanitizers' options (any report aborts
# the program; ASAN_OPTIONS's verify_asan_link_order=0 because the simulated SPI device is
# preloaded ahead of the sanitizer runtime that hlvspi loads) and tsan's choice of tests.
for preset in asan tsan; do
    cmake --preset $preset >/dev/null
    cmake --build --preset $preset
    ctest --preset $preset -j"$(nproc)"
done
