#!/usr/bin/env bash
# The real hlvlog under valgrind memcheck, fed valid and malformed messages by the simulator
# and writing into a logd of its own: every entry must be relayed or dropped as usual, with no
# memory error reported.
#   relay_under_valgrind.sh HLVLOG HALVO_SIM RUN_LOGD LOGD_BUILD
set -euo pipefail
hlvlog=$1
sim=$2
run_logd=$3
logd_build=$4
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
work=$(mktemp -d /tmp/halvo-valgrind.XXXXXX)
chmod 755 "$work"  # logd runs as user logd
export ANDROID_LOG_SOCKET_DIR=$work/logd
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ ! -e "$work/logd/logd.pid" ] || $sudo "$run_logd" --dir "$work/logd" --stop || true
    rm -rf "$work"
}
trap cleanup EXIT
$sudo "$run_logd" --logd "$logd_build/bin/logd" --dir "$work/logd" >/dev/null
logcat() { "$logd_build/bin/logcat" -b main -v threadtime -d; }

"$sim" --socket "$work/sock" --malformed --count 200 --linger-ms 60000 >"$work/sim.out" 2>&1 &
pids+=($!)
HALVOCOMM_SOCKET=$work/sock valgrind --tool=memcheck \
    --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --log-file="$work/valgrind.log" "$hlvlog" &
relay=$!
pids+=($relay)

# The relay's start line, the comm library's line as the relay connects, 9 malformed
# messages, 9 entries after them, 200 numbered entries.
expected=220
for _ in $(seq 600); do
    [ "$(logcat | grep -vc '^--------- ')" -ge $expected ] && break
    sleep 0.1
done
# Let valgrind finish the process as a signal would, so it writes its summary.
kill -TERM "$relay" 2>/dev/null || true
wait "$relay" 2>/dev/null || true

logcat | grep -v '^--------- ' >"$work/log" || true
status=0
lines=$(wc -l <"$work/log")
if [ "$lines" -ne $expected ]; then
    echo "FAIL: $lines platform log lines, expected $expected"
    status=1
fi
drops=$(grep -c " W LogClient: dropped malformed log entry" "$work/log" || true)
if [ "$drops" -ne 8 ]; then
    echo "FAIL: $drops dropped messages, expected 8"
    status=1
fi
if ! grep -q " I load    : HALVO .*: entry 200 of 200$" "$work/log"; then
    echo "FAIL: the last entry was not relayed"
    status=1
fi
if ! grep -q "ERROR SUMMARY: 0 errors" "$work/valgrind.log"; then
    echo "FAIL: valgrind reported errors"
    status=1
fi
if [ $status -ne 0 ]; then
    cat "$work/valgrind.log"
    tail -n 20 "$work/log"
    exit 1
fi
grep "ERROR SUMMARY" "$work/valgrind.log"
echo "relayed $lines lines under valgrind memcheck"
