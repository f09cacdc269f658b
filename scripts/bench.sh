#!/usr/bin/env bash
# Builds the relay's benchmarks into build/bench (Release) and runs them:
#  - per message: the handler against its floor (one bare snprintf of the same line) for a
#    short, a typical and a maximal entry, with the ratios and heap allocations per message;
#  - end to end: entries per second that halvo_sim -> hlvlog -> logd carries, against the bare
#    writer (tests/benchmark/bare_writer.cpp: the same lines, written with the relay's own
#    write and retry) straight into the same kind of logd, each into a fresh logd of
#    Android 8.0 whose main buffer holds them all, rounds alternating; and how many were lost.
#
#   scripts/bench.sh            a proper run: 10 interleaved repetitions per message, medians
#                               reported; 5 rounds of 100 000 entries end to end, medians
#   scripts/bench.sh --smoke    a brief run; fails only if the handler allocates (or a case
#                               could not be measured), or an entry is lost end to end,
#                               whatever the times
#
# Further arguments go to the per-message benchmark program (e.g. --benchmark_filter=short).
# Installs what is missing (libbenchmark-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

mode=full
if [ "${1:-}" = "--smoke" ]; then
    mode=smoke
    shift
fi

prepare_host
ensure_packages libbenchmark-dev
cmake --preset bench >/dev/null
cmake --build --preset bench
benchmark=build/bench/tests/benchmark/log_relay_benchmark

if [ "$mode" = smoke ]; then
    options=(--benchmark_min_time=0.01)
else
    options=(--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true)
fi
work=$(mktemp -d /tmp/halvo-bench.XXXXXX)
chmod 755 "$work"  # logd runs as user logd
# Each end-to-end round writes into a fresh logd on this folder, whose main buffer holds every
# entry.
logd_build=build/bench/logd
export ANDROID_LOG_SOCKET_DIR=$work/logd
fresh_logd() {
    start_logd "$ANDROID_LOG_SOCKET_DIR" "$logd_build"
    "$logd_build/bin/logcat" -b main -G 32M
}
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    stop_logd "$ANDROID_LOG_SOCKET_DIR"
    rm -rf "$work"
}
trap cleanup EXIT

output=$work/benchmark.out
status=0
"$benchmark" "${options[@]}" "$@" | tee "$output" || status=$?
if [ "$status" -ne 0 ]; then
    echo "benchmark FAILED (exit $status)"
    exit 1
fi
# The program checks the allocation count of each handler case it ran; make sure all ran.
if [ $# -eq 0 ] && [ "$(grep -cE '^(short|typical|maximal) ' "$output")" -ne 3 ]; then
    echo "benchmark FAILED: not every size was measured"
    exit 1
fi
echo "benchmark passed: the handler made no heap allocation"

# ---- End to end ---------------------------------------------------------------------------

count=100000
rounds=5
if [ "$mode" = smoke ]; then
    count=20000
    rounds=1
fi
last="entry $count of $count"

# Waits, up to two minutes, until the last entry is in main.
wait_for_last() {
    local waited=0
    until "$logd_build/bin/logcat" -b main -v raw -t 1 | grep -q "$last\$"; do
        [ $waited -lt 600 ] || return 0
        sleep 0.2
        waited=$((waited + 1))
    done
}
# "<entries per second> <entries in main> <other lines in main>": the rate as liblog stamped
# the entries, from the first to the last.
measure() {
    "$logd_build/bin/logcat" -b main -v epoch,usec -d | awk '
        /^-/ { next }
        / load +: HALVO / { n++; last = $1; if (n == 1) first = $1; next }
        { other++ }
        END { printf "%.0f %d %d\n", (n > 1 ? (n - 1) / (last - first) : 0), n, other + 0 }'
}
relay_round() {
    fresh_logd
    build/bench/stand_ins/halvocomm/halvo_sim --socket "$work/sock" --count $count \
        --linger-ms 600000 >/dev/null &
    pids=($!)
    HALVOCOMM_SOCKET=$work/sock build/bench/log_relay/hlvlog >/dev/null 2>&1 &
    pids+=($!)
    wait_for_last
    measure
    kill "${pids[@]}"
    wait 2>/dev/null || true
    pids=()
    stop_logd "$ANDROID_LOG_SOCKET_DIR"
}
bare_round() {
    fresh_logd
    build/bench/tests/benchmark/bare_writer $count
    wait_for_last
    measure
    stop_logd "$ANDROID_LOG_SOCKET_DIR"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo
echo "end to end: $count entries back to back into logd, $rounds round(s) each, alternating"
relay_rates=()
bare_rates=()
lost=0
for round in $(seq $rounds); do
    for writer in relay bare; do
        ${writer}_round >"$work/round"
        read -r rate entries other <"$work/round"
        printf "round %d %-6s %7d entries/s  %6d of %d entries in main, %d other lines\n" \
            "$round" "$writer" "$rate" "$entries" $count "$other"
        [ "$entries" -eq $count ] && [ "$other" -eq 0 ] || lost=1
        if [ $writer = relay ]; then relay_rates+=("$rate"); else bare_rates+=("$rate"); fi
    done
done
relay_rate=$(printf '%s\n' "${relay_rates[@]}" | median)
bare_rate=$(printf '%s\n' "${bare_rates[@]}" | median)
ratio=$(awk -v r="$relay_rate" -v b="$bare_rate" 'BEGIN { printf "%.2f", r / b }')
echo "median: halvo_sim -> hlvlog -> logd $relay_rate entries/s," \
    "bare writer -> logd $bare_rate entries/s: ${ratio} of the bare writer (goal: 0.9 or more)"
if [ $lost -ne 0 ]; then
    echo "benchmark FAILED: entries lost end to end, or lines other than the entries (above)"
    exit 1
fi
echo "end to end passed: no entry lost"
