#!/usr/bin/env bash
# Builds the relay's per-message benchmark into build/bench (Release) and runs it: the
# handler against its floor (one bare snprintf of the same line) for a short, a typical and
# a maximal entry, with the ratios and heap allocations per message.
#
#   scripts/bench.sh            a proper run: 10 interleaved repetitions, medians reported
#   scripts/bench.sh --smoke    a brief run; fails only if the handler allocates (or a case
#                               could not be measured), whatever the times
#
# Further arguments go to the benchmark program (e.g. --benchmark_filter=short).
# Installs what is missing (libbenchmark-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

mode=full
if [ "${1:-}" = "--smoke" ]; then
    mode=smoke
    shift
fi

ensure_packages "${HOST_PACKAGES[@]}" libbenchmark-dev
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVO_BENCHMARK=ON >/dev/null
cmake --build build/bench --target log_relay_benchmark
benchmark=build/bench/tests/benchmark/log_relay_benchmark

if [ "$mode" = smoke ]; then
    options=(--benchmark_min_time=0.01)
else
    options=(--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true)
fi
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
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
