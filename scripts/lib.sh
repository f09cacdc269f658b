# Shared by the project's scripts: installing what is missing and building for the host.
# The functions return a failure themselves rather than rely on set -e, which a caller's
# `if` or `||` would turn off inside them.

# Seconds that ctest allows each test. The longest test, the end-to-end burst of 100 000
# entries, gives up on its own a minute before, so that it reports its own failure.
TEST_TIMEOUT=300

# Seconds to wait for another apt-get or dpkg to let go of the package manager's locks.
APT_LOCK_TIMEOUT=600

# apt-get update into "$1", as $2 (sudo or nothing). It does not wait for the package lists'
# lock as install waits for dpkg's, so it is tried again every 5 s while another holds it.
apt_update() {
    local log=$1 sudo=$2 waited=0
    until $sudo apt-get -o DPkg::Lock::Timeout=$APT_LOCK_TIMEOUT update -qq >"$log" 2>&1; do
        grep -q "Could not get lock" "$log" && [ $waited -lt $APT_LOCK_TIMEOUT ] || return 1
        [ $waited -gt 0 ] || echo "waiting for another package manager to finish" >&2
        sleep 5
        waited=$((waited + 5))
    done
}

# Installs the Debian packages among "$@" that are not installed yet; quiet when all are.
# apt-get's own output is shown only when it fails. Another apt-get or dpkg at work is
# waited for, up to APT_LOCK_TIMEOUT seconds.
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
        apt_update "$log" "$sudo" || status=$?
        [ $status -ne 0 ] || APT_UPDATED=1
    fi
    if [ $status -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=$APT_LOCK_TIMEOUT \
            install -y -qq --no-install-recommends "${missing[@]}" >>"$log" 2>&1 || status=$?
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
