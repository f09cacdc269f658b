#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks in .clang-tidy over hlvlog, hlvspi and the host
# stand-ins, with the compile commands of a clang configuration in out/tidy (configured
# only, not built). Every finding is an error; the files with findings are shown with them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

prepare_host
ensure_packages clang-14 clang-tidy-14
cmake --preset tidy >/dev/null
# liblog's headers, which the sources include.
cmake --build out/tidy --target platform_log_from_kit

mapfile -t sources < <(find log_relay register_tool stand_ins -name '*.cpp' | sort)
for source in "${sources[@]}"; do
    if ! grep -qF "\"$PWD/$source\"" out/tidy/compile_commands.json; then
        echo "tidy: $source is not in out/tidy/compile_commands.json: no flags to check it with"
        exit 1
    fi
done

# As many files at a time as there are cores, each one's report in a file of its own.
reports=$(mktemp -d /tmp/halvo-tidy.XXXXXX)
trap 'rm -rf "$reports"' EXIT
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I {} sh -c \
    'clang-tidy-14 -p out/tidy --quiet "$1" >"$2/$(echo "$1" | tr / _)" 2>&1 ||
        echo "$1" >>"$2/failed"' sh {} "$reports"

if [ -s "$reports/failed" ]; then
    while read -r source; do
        echo "== $source"
        grep -v "warnings\? generated\.$" "$reports/$(echo "$source" | tr / _)" || true
    done < <(sort "$reports/failed")
    echo "clang-tidy FAILED: findings in $(wc -l <"$reports/failed") of ${#sources[@]} files"
    exit 1
fi
echo "clang-tidy passed: ${#sources[@]} files, no findings"
