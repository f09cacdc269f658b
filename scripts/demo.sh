#!/usr/bin/env bash
# The demo: a simulated co-processor sends log entries, the real hlvlog relays them into the
# platform log (which the host's liblog prints in logcat form), then hlvspi reads and writes
# a register of a simulated SPI device. Stops by itself; Ctrl-C stops it early.
set -euo pipefail
build=${1:-build/host}
work=$(mktemp -d /tmp/halvo-demo.XXXXXX)
pids=()
# Ends every program the demo started and still runs.
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}
cleanup() {
    stop_all
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

socket=$work/halvocomm.sock
echo "== hlvlog: relaying a simulated co-processor's log (platform log, logcat form) =="
"$build/stand_ins/halvocomm/halvo_sim" --socket "$socket" --demo --count 18 --interval-ms 200 \
    >"$work/sim.out" 2>&1 &
pids+=($!)
HALVOCOMM_SOCKET=$socket "$build/log_relay/hlvlog" 2>&1 &
pids+=($!)
sim=${pids[0]}
wait "$sim" || true
sleep 0.3
stop_all
echo
echo "== hlvlog with no co-processor: its own error, after waiting 2 s =="
HALVOCOMM_SOCKET=$work/absent.sock "$build/log_relay/hlvlog" 2>&1 &
pids+=($!)
sleep 2.5
stop_all

echo
echo "== hlvspi on a simulated SPI device (register bank kept in $work/bank) =="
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
