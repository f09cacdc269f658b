# Shared by the project's scripts: installing what is missing and building for the host.
# The functions return a failure themselves rather than rely on set -e, which a caller's
# `if` or `||` would turn off inside them.

# Every folder the scripts and the presets build in is in out/. Android 8.0's make reads every
# Android.mk and every CleanSpec.mk of a device tree but those below a folder that has one
# itself, and runs each clean step it has not run before; its own build leaves an empty one of
# each at the top of the tree's out/ for that reason. So does this, so that a checkout inside a
# device tree keeps the trees the checks lay out here away from the device's build.
mkdir -p out
for makefile in Android.mk CleanSpec.mk; do
    [ -e "out/$makefile" ] || echo "# Nothing: Android's make reads no $makefile below" \
        "a folder that has one." >"out/$makefile"
done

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

# What the platform kit's build of Android 8.0's liblog, logd and logcat for this host needs:
# CMake runs it with --no-apt, which installs nothing. And what a host build needs.
PLATFORM_LOG_PACKAGES=(clang-14 patch libcap-dev libpcre3-dev python3)
HOST_PACKAGES=(cmake ninja-build g++ libgtest-dev valgrind python3 "${PLATFORM_LOG_PACKAGES[@]}")

# What the platform kit's build of Android 8.0's runtime for AArch64 needs
# (cmake/build_bionic.cmake runs it). It installs what is missing itself, but not while another
# apt-get runs.
BIONIC_PACKAGES=(cmake clang-14 lld-14 llvm-14 ninja-build python3 patch libgcc-12-dev-arm64-cross)

# The Android platform kit: $HALVO_ANDROID_PLATFORM, else ../shared/android-platform beside
# this repository or, in a clone of a local checkout, beside that checkout. Sets PLATFORM_KIT
# to its absolute path; without a kit, says in one line where it looked and returns 1.
find_platform_kit() {
    local places=() place origin
    if [ -n "${HALVO_ANDROID_PLATFORM:-}" ]; then
        places=("$HALVO_ANDROID_PLATFORM")
    else
        places=("$PWD/../shared/android-platform")
        origin=$(git remote get-url origin 2>/dev/null || true)
        [ ! -d "$origin" ] || places+=("$origin/../shared/android-platform")
    fi
    for place in "${places[@]}"; do
        if [ -d "$place/sysroot" ] && [ -d "$place/logd-8.0.0_r1" ]; then
            PLATFORM_KIT=$(realpath "$place")
            export HALVO_ANDROID_PLATFORM=$PLATFORM_KIT
            return 0
        fi
    done
    local looked=""
    for place in "${places[@]}"; do looked+="${looked:+ or }$(realpath -m "$place")"; done
    echo "no Android platform kit at $looked: set HALVO_ANDROID_PLATFORM to its folder" >&2
    return 1
}

# Starts Android 8.0's logd on the socket folder "$1", the logd of the folder "$2" (its
# bin/logd; a build tree's link "logd" names the one it uses, see cmake/platform_log.cmake),
# with the kit's run-logd, as root (through sudo otherwise): logd runs as user logd, which
# must be able to enter the socket folder's parent. Clients find it with
# ANDROID_LOG_SOCKET_DIR="$1".
start_logd() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo "$PLATFORM_KIT/logd-8.0.0_r1/run-logd" --logd "$2/bin/logd" --dir "$1" >/dev/null
}

# Stops the logd that start_logd started on "$1", if one runs there.
stop_logd() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    [ ! -e "$1/logd.pid" ] || $sudo "$PLATFORM_KIT/logd-8.0.0_r1/run-logd" --dir "$1" --stop
}

# Installs what a host build needs, the platform kit's build included, and finds the kit (for
# CMake too: find_platform_kit exports HALVO_ANDROID_PLATFORM).
prepare_host() {
    ensure_packages "${HOST_PACKAGES[@]}" || return
    find_platform_kit
}
