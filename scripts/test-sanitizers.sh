#!/usr/bin/env bash
# The suite in checked builds, each in a folder of its own:
#   build/asan  everything under AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan  the relay's thread life cycle and end-to-end tests under ThreadSanitizer
# The programs that tests start are built the same way, so their faults show too: any report
# aborts the program, which fails the test that started it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
prepare_host

checked_build() {
    local dir=$1 sanitizers=$2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DHALVO_SANITIZE="$sanitizers" "${HOST_SETTINGS[@]}" >/dev/null
    cmake --build "$dir"
}

# The simulated SPI device is preloaded ahead of the sanitizer runtime that hlvspi loads.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:verify_asan_link_order=0
export UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1
checked_build build/asan address,undefined
ctest --test-dir build/asan --output-on-failure --timeout "$TEST_TIMEOUT" -j"$(nproc)"

export TSAN_OPTIONS=abort_on_error=1:halt_on_error=1:second_deadlock_stack=1
checked_build build/tsan thread
ctest --test-dir build/tsan --output-on-failure --timeout "$TEST_TIMEOUT" -j"$(nproc)" \
    -R 'LogClientTest|RelayEndToEndTest'
