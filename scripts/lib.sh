# Shared by the project's scripts: installing what is missing and building for the host.
# The functions return a failure themselves rather than rely on set -e, which a caller's
# `if` or `||` would turn off inside them.

# Seconds that ctest allows each test. The longest test, the end-to-end burst of 100 000
# entries, gives up on its own a minute before, so that it reports its own failure.
TEST_TIMEOUT=300

# Installs the Debian packages among "$@" that are not installed yet; quiet when all are.
# apt-get's own output is shown only when it fails.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing: ${missing[*]}"
    local log status=0
    log=$(mktemp /tmp/halvo-apt.XXXXXX) || return
    if [ -z "${APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq >"$log" 2>&1 || status=$?
        [ $status -ne 0 ] || APT_UPDATED=1
    fi
    if [ $status -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >>"$log" 2>&1 || status=$?
    fi
    [ $status -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return $status
}

HOST_PACKAGES=(cmake ninja-build g++ libgtest-dev android-liblog-dev valgrind)

# Configures and builds the project for this machine into build/host.
build_host() {
    ensure_packages "${HOST_PACKAGES[@]}" || return
    cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return
    cmake --build build/host
}
