#!/usr/bin/env bash
# Builds the relay's benchmarks into out/bench (Release) and runs them:
#  - per message: the handler against its floor (one bare snprintf of the same line) for a
#    short, a typical and a maximal entry, with the ratios and heap allocations per message;
#  - end to end: entries per second that halvo_sim -> hlvlog -> logd carries, against the bare
#    writer (tests/benchmark/bare_writer.cpp: the same lines, written with the relay's own
#    write and retry) straight into the same kind of logd, each into a fresh logd of
#    Android 8.0 whose main buffer holds them all, rounds alternating; and how many were lost;
#  - memory over a long run: hlvlog's resident memory (VmRSS, VmHWM in /proc/PID/status)
#    before the first entry, after the first MARK entries and at the end of a long run into
#    logd; nothing is allocated per entry, so it must not grow after the first entries.
#
#  - in a stall: how long the handler holds the comm library's thread per line while logd takes
#    nothing (every write answered -EAGAIN), three lines after the first.
#
#   scripts/bench.sh            a proper run: 10 interleaved repetitions per message, medians
#                               reported; 5 rounds of 100 000 entries end to end, medians;
#                               1 000 000 entries for memory, sampled after 100 000; fails if
#                               the hold per line in a stall is over 1.05 s
#   scripts/bench.sh --smoke    a brief run; fails only if the handler allocates (or a case
#                               could not be measured), an entry is lost end to end, or the
#                               relay's memory grows over 200 000 entries after the first
#                               50 000, whatever the times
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
benchmark=out/bench/tests/benchmark/log_relay_benchmark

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
logd_build=out/bench/logd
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
if [ $# -eq 0 ] && [ "$mode" = full ]; then
    hold=$(sed -n 's/^in a stall.*: \([0-9.]*\) s per line.*/\1/p' "$output")
    if [ -z "$hold" ] || awk -v h="$hold" 'BEGIN { exit !(h > 1.05) }'; then
        echo "benchmark FAILED: the hold per line in a stall is ${hold:-not measured}, over 1.05 s"
        exit 1
    fi
fi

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
# "<entries per second> <entries in main> <the relay's start lines and the comm library's>
# <other lines in main>": the rate as liblog stamped the entries, from the first to the last.
measure() {
    "$logd_build/bin/logcat" -b main -v epoch,usec -d | awk '
        /^-/ { next }
        / load +: HALVO / { n++; last = $1; if (n == 1) first = $1; next }
        / LogClient: hlvlog started$/ || / HalvoComm: / { own++; next }
        { other++ }
        END {
            printf "%.0f %d %d %d\n", (n > 1 ? (n - 1) / (last - first) : 0), n, own + 0,
                other + 0
        }'
}
relay_round() {
    fresh_logd
    out/bench/stand_ins/halvocomm/halvo_sim --socket "$work/sock" --count $count \
        --linger-ms 600000 >/dev/null &
    pids=($!)
    HALVOCOMM_SOCKET=$work/sock out/bench/log_relay/hlvlog >/dev/null 2>&1 &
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
    out/bench/tests/benchmark/bare_writer $count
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
        read -r rate entries own other <"$work/round"
        printf "round %d %-6s %7d entries/s  %6d of %d entries in main, %s\n" "$round" "$writer" \
            "$rate" "$entries" $count "$own start and connect line(s), $other other(s)"
        # The relay says once that it started, and the comm library that its client connected.
        own_lines=0
        [ $writer = bare ] || own_lines=2
        [ "$entries" -eq $count ] && [ "$own" -eq $own_lines ] && [ "$other" -eq 0 ] || lost=1
        if [ $writer = relay ]; then relay_rates+=("$rate"); else bare_rates+=("$rate"); fi
    done
done
relay_rate=$(printf '%s\n' "${relay_rates[@]}" | median)
bare_rate=$(printf '%s\n' "${bare_rates[@]}" | median)
ratio=$(awk -v r="$relay_rate" -v b="$bare_rate" 'BEGIN { printf "%.2f", r / b }')
echo "median: halvo_sim -> hlvlog -> logd $relay_rate entries/s," \
    "bare writer -> logd $bare_rate entries/s: ${ratio} of the bare writer (goal: 0.9 or more)"
if [ $lost -ne 0 ]; then
    echo "benchmark FAILED: entries lost end to end, or lines other than the entries, the" \
        "relay's start line and the comm library's line (above)"
    exit 1
fi
echo "end to end passed: no entry lost"

# ---- Memory over a long run ---------------------------------------------------------------

long=1000000
mark=100000
if [ "$mode" = smoke ]; then
    long=200000
    mark=50000
fi
# What the relay may gain after the first MARK entries: a few pages of code or stack that a
# path taken for the first time late (a write refused, the count of lost lines) touches. One
# allocation per entry, of the smallest block malloc gives (32 bytes), would be 4.8 MB by the
# end of the smoke run.
slack_kb=64

# "<VmRSS> <VmHWM>" of process "$1", in kB.
memory_of() {
    awk '$1 == "VmRSS:" { rss = $2 } $1 == "VmHWM:" { hwm = $2 } END { print rss, hwm }' \
        "/proc/$1/status"
}
# The number of the last entry in main, or 0.
last_entry() {
    "$logd_build/bin/logcat" -b main -v raw -t 1 | sed -n 's/.*: entry \([0-9]*\) of .*/\1/p'
}

echo
echo "memory: hlvlog's resident memory over $long entries into logd"
fresh_logd
out/bench/stand_ins/halvocomm/halvo_sim --socket "$work/sock" --wait-for "$work/go" \
    --count $long --linger-ms 600000 >"$work/sim.out" &
pids=($!)
HALVOCOMM_SOCKET=$work/sock out/bench/log_relay/hlvlog >/dev/null 2>&1 &
relay=$!
pids+=($relay)
waited=0
until grep -q "client connected" "$work/sim.out"; do
    [ $waited -lt 100 ] || { echo "memory FAILED: hlvlog did not connect" && exit 1; }
    sleep 0.1
    waited=$((waited + 1))
done
sleep 0.2
read -r start_rss start_hwm < <(memory_of $relay)
touch "$work/go"
# Sampled as the entries reach logd, up to ten minutes.
reached=0
mark_rss=""
for _ in $(seq 3000); do
    kill -0 $relay 2>/dev/null || { echo "memory FAILED: hlvlog ended" && exit 1; }
    entry=$(last_entry)
    [ -z "$entry" ] || [ "$entry" -le $reached ] || reached=$entry
    if [ -z "$mark_rss" ] && [ $reached -ge $mark ]; then
        read -r mark_rss mark_hwm < <(memory_of $relay)
        mark_at=$reached
    fi
    [ $reached -lt $long ] || break
    sleep 0.2
done
read -r end_rss end_hwm < <(memory_of $relay)
kill "${pids[@]}"
wait 2>/dev/null || true
pids=()
stop_logd "$ANDROID_LOG_SOCKET_DIR"
if [ -z "$mark_rss" ] || [ $reached -lt $long ]; then
    echo "memory FAILED: the relay reached entry $reached of $long in ten minutes"
    exit 1
fi
printf "%-30s VmRSS %6d kB   VmHWM %6d kB\n" "start, no entry yet" "$start_rss" "$start_hwm" \
    "after $mark_at entries" "$mark_rss" "$mark_hwm" "end, after $long entries" "$end_rss" \
    "$end_hwm"
if [ $((end_rss - mark_rss)) -gt $slack_kb ] || [ $((end_hwm - mark_hwm)) -gt $slack_kb ]; then
    echo "memory FAILED: the relay's resident memory grew after the first $mark entries" \
        "(by more than $slack_kb kB)"
    exit 1
fi
echo "memory passed: no growth after the first $mark entries"
