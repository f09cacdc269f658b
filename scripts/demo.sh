#!/usr/bin/env bash
# The demo: a simulated co-processor sends log entries, the real hlvlog relays them into
# Android 8.0's own logd, and logcat shows them as it does on a device; then hlvspi reads and
# writes a register of a simulated SPI device. Stops by itself; Ctrl-C stops it early.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-out/host}
find_platform_kit
logd_build=$build/logd  # the logd and logcat the build uses (cmake/platform_log.cmake)
logcat=$logd_build/bin/logcat

work=$(mktemp -d /tmp/halvo-demo.XXXXXX)
chmod 755 "$work"  # logd runs as user logd
export ANDROID_LOG_SOCKET_DIR=$work/logd
pids=()
# Ends every program the demo started and still runs.
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}
cleanup() {
    stop_all
    stop_logd "$work/logd" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_logd "$work/logd" "$logd_build"

socket=$work/halvocomm.sock
echo "== hlvlog: a simulated co-processor's log, as logcat -v threadtime shows it =="
"$logcat" -v threadtime -b main,system,radio,crash &
pids+=($!)
# First a message too short to be an entry, framed as on the wire: the relay's own warning.
printf '\x05\x00\x00\x00short' >"$work/short"
"$build/stand_ins/halvocomm/halvo_sim" --socket "$socket" --raw "$work/short" --demo --count 18 \
    --interval-ms 200 >"$work/sim.out" 2>&1 &
sim=$!
pids+=($sim)
HALVOCOMM_SOCKET=$socket "$build/log_relay/hlvlog" &
pids+=($!)
wait "$sim" || true
sleep 0.3
stop_all
"$logcat" -c

echo
echo "== hlvlog with no co-processor: its own error, after waiting 2 s =="
HALVOCOMM_SOCKET=$work/absent.sock "$build/log_relay/hlvlog" &
pids+=($!)
sleep 2.5
"$logcat" -v threadtime -d
stop_all

echo
echo "== hlvspi on a simulated SPI device, its register bank a file of this demo's =="
sim_lib=$(realpath "$build/stand_ins/spidev/libspidev_sim.so")
spi() {
    local status=0
    echo "\$ hlvspi $*"
    LD_PRELOAD=$sim_lib SPIDEV_SIM_BANK=$work/bank "$build/register_tool/hlvspi" "$@" || status=$?
    echo "(exit status $status)"
}
spi 0x1000 0xcafe
spi 0x1000
echo "# the response transfer fails with EIO:"
SPIDEV_SIM_FAIL=response:5 spi 0x1000
echo "# the co-processor ignores the write:"
SPIDEV_SIM_IGNORE_WRITES=1 spi 0x1000 0x5
spi 0x1000zz
