#!/usr/bin/env bash
# Coverage of hlvlog's and hlvspi's code under the whole suite, with clang's source-based
# coverage, in out/coverage: prints line and branch coverage per file of log_relay/ and
# register_tool/, writes an HTML report to out/coverage/html/index.html, and fails when any
# line of those files did not run (the lines are named). Branches are shown, not required.
#
# The programs the tests start count too: each binary keeps its counters in a profile file of
# its own (%m: one per binary, shared by all its runs), updated as the program runs (%c), so
# that hlvlog, which the tests end with a signal, keeps its counts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

prepare_host
ensure_packages clang-14 llvm-14 libclang-rt-14-dev
build=out/coverage
# The preset coverage builds with -gdwarf-4: valgrind 3.19 cannot read clang 14's default
# DWARF 5, and the suite runs hlvlog under it. Its test preset sets LLVM_PROFILE_FILE to
# $build/profiles/%m%c.profraw.
cmake --preset coverage >/dev/null
cmake --build --preset coverage

profiles=$PWD/$build/profiles
rm -rf "$profiles" "$build/html"
mkdir -p "$profiles"
ctest --preset coverage -j"$(nproc)"

# Every binary built with the programs' code: the programs and the tests that link the relay.
objects=(log_relay/hlvlog register_tool/hlvspi tests/log_relay/log_entry_test
    tests/log_relay/log_client_test)
object_args=("$build/${objects[0]}")
for object in "${objects[@]:1}"; do object_args+=(-object "$build/$object"); done
sources=("$PWD/log_relay" "$PWD/register_tool")
llvm-profdata-14 merge -sparse -o "$build/suite.profdata" "$profiles"/*.profraw
cov_args=("${object_args[@]}" -instr-profile="$build/suite.profdata")
llvm-cov-14 show "${cov_args[@]}" -format=html -output-dir="$build/html" -show-branches=count \
    -show-line-counts-or-regions "${sources[@]}"
lcov=$build/suite.lcov
llvm-cov-14 export "${cov_args[@]}" -format=lcov "${sources[@]}" >"$lcov"

# Per file: lines run of its lines, branch sides taken of its sides; then each line not run.
awk -v root="$PWD/" '
    function percent(hit, found) { return found > 0 ? sprintf("%.1f%%", 100 * hit / found) : "-" }
    function row(name, lh, lf, bh, bf) {
        printf "%-26s %4d/%-4d %6s   %4d/%-4d %6s\n", name, lh, lf, percent(lh, lf), bh, bf,
            percent(bh, bf)
    }
    BEGIN { printf "%-27s%-19s%s\n", "file", "lines", "branches" }
    /^SF:/ { file = substr($0, 4); sub("^" root, "", file) }
    /^DA:/ { split(substr($0, 4), da, ","); if (da[2] == 0) missed[++n] = file ":" da[1] }
    /^LF:/ { lf = substr($0, 4) + 0 }
    /^LH:/ { lh = substr($0, 4) + 0 }
    /^BRF:/ { bf = substr($0, 5) + 0 }
    /^BRH:/ { bh = substr($0, 5) + 0 }
    /^end_of_record/ { row(file, lh, lf, bh, bf); LF += lf; LH += lh; BF += bf; BH += bh }
    END {
        row("total", LH, LF, BH, BF)
        for (i = 1; i <= n; i++) print "not run: " missed[i]
    }' "$lcov"
echo "HTML report: $build/html/index.html"

status=0
if grep -q '^DA:[0-9]*,0$' "$lcov"; then
    echo "coverage FAILED: lines of log_relay/ or register_tool/ that no test runs (above)"
    status=1
fi
# A source with no counts at all, in no binary above or with its program's counts lost, is
# missing from the report rather than shown as not run.
for source in log_relay/*.cpp register_tool/*.cpp; do
    if ! grep -qxF "SF:$PWD/$source" "$lcov"; then
        echo "coverage FAILED: no counts for $source"
        status=1
    fi
done
exit $status
