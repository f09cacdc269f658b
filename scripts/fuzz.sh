#!/usr/bin/env bash
# Builds the libFuzzer target over the relay's message handler into out/fuzz and runs it
# for a bounded time, starting from the seed corpus in tests/fuzz/corpus/.
#
#   scripts/fuzz.sh [SECONDS]     how long to fuzz; default $FUZZ_SECONDS, or 60
#
# Installs what is missing (clang and its sanitizer runtimes). Exits non-zero on any finding
# (crash, sanitizer report, leak, timeout); the input that caused it is kept under
# out/fuzz/findings/ and can be replayed with: out/fuzz/tests/fuzz/log_entry_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

seconds="${1:-${FUZZ_SECONDS:-60}}"
case "$seconds" in
    '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2 && exit 2 ;;
esac

prepare_host
ensure_packages clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzzer=out/fuzz/tests/fuzz/log_entry_fuzzer

# The fuzzer adds the inputs it finds to its corpus folder: give it a copy of the seeds so
# that the repository's corpus stays as committed.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp tests/fuzz/corpus/* "$work/corpus/"
findings=out/fuzz/findings
mkdir -p "$findings"
log=out/fuzz/fuzz.log

echo "fuzzing the log entry handler for ${seconds} s (log: $log)"
start=$SECONDS
status=0
"$fuzzer" "$work/corpus" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
elapsed=$((SECONDS - start))

executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
added="$(sed -n 's/^stat::new_units_added: *//p' "$log")"
coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzzing FAILED (exit $status) after ${elapsed} s, ${executions:-?} executions;" \
        "reproducer under $findings/:"
    ls -t "$findings" | head -n 5
    exit 1
fi
if [ -z "$executions" ] || [ "$executions" -eq 0 ]; then
    tail -n 20 "$log"
    echo "fuzzing FAILED: no executions reported"
    exit 1
fi
echo "fuzzing passed: $executions executions in ${elapsed} s (${rate}/s)," \
    "${added} new inputs, ${coverage:-cov: ?}, no findings"
