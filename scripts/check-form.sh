#!/usr/bin/env bash
# The documents' links and the code's form, without a build:
#  - links: every relative link and #anchor in the Markdown files git tracks resolves, within
#    a file and into another (device/README.md#buffers-and-priorities, ../README.md#testing),
#    with remark-validate-links, whose anchors are GitHub's. Web links are not fetched.
#  - clang-format: every C++ file git tracks is as clang-format 14 writes it with .clang-format.
# One line per check when it passes; the places found when it fails, and a non-zero exit when
# either does. Installs what is missing: clang-format 14, Node.js and npm from Debian, and the
# link check's npm packages, pinned by scripts/doc-tools/package-lock.json, into
# out/doc-tools (again only when the lock file changes; to change a version, edit
# package.json there and run `npm install --package-lock-only` in that folder).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

ensure_packages clang-format-14
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 18 ]; then
    echo "the link check needs Node.js 18 or later; this is $(node --version)" >&2
    exit 1
fi

# The lock file the packages in out/doc-tools were installed from, kept once npm ci is done:
# an install cut short leaves none, and is made again.
tools=$PWD/out/doc-tools
if ! cmp -s scripts/doc-tools/package-lock.json "$tools/installed-lock.json" ||
    [ ! -x "$tools/node_modules/.bin/remark" ]; then
    echo "installing the link check's npm packages into out/doc-tools"
    rm -rf "$tools"
    mkdir -p "$tools"
    cp scripts/doc-tools/package.json scripts/doc-tools/package-lock.json "$tools/"
    if ! log=$(cd "$tools" && npm ci --ignore-scripts --no-audit --no-fund 2>&1); then
        echo "$log" >&2
        echo "npm ci in out/doc-tools failed" >&2
        exit 1
    fi
    cp scripts/doc-tools/package-lock.json "$tools/installed-lock.json"
fi

failed=0

# remark reports each link it cannot resolve as a warning, with the file, line and column, and
# --frail makes warnings fail. --no-config and --no-ignore: no settings from files of the
# tree's. repository:false: web links to a repository are not taken for local files.
mapfile -t documents < <(git ls-files '*.md')
if "$tools/node_modules/.bin/remark" --no-config --no-ignore --no-color --quiet --frail \
    --no-stdout --use "$tools/node_modules/remark-validate-links/index.js=repository:false" \
    "${documents[@]}" 2>&1; then
    echo "links: every relative link and anchor in ${#documents[@]} Markdown files resolves"
else
    echo "links FAILED: the links above do not resolve"
    failed=1
fi

# Each place that differs from what clang-format writes, as FILE:LINE:COLUMN.
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if clang-format-14 --dry-run --Werror "${sources[@]}" 2>&1; then
    echo "clang-format: ${#sources[@]} C++ files as clang-format 14 writes them"
else
    echo "clang-format FAILED: the files above differ from what clang-format 14 writes;" \
        "clang-format-14 -i FILE writes them so"
    failed=1
fi

exit $failed
