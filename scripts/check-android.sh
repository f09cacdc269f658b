#!/usr/bin/env bash
# Checks what a device takes from this project with the Android 8.0 platform's own pieces, from
# the platform kit at $HALVO_ANDROID_PLATFORM (default: ../shared/android-platform, beside the
# repository or beside the local checkout it was cloned from):
#
#   1. hlvlog and hlvspi built for aarch64-linux-android26 through the project's CMake build,
#      against the kit's bionic, liblog and libc++ at API 26, every symbol resolved
#      (build/android); with ANDROID_NDK set, through that NDK's toolchain file too
#      (build/android-ndk)
#   2. that build refuses a libc or a liblog call newer than API 26 (build/android-probe, from
#      scripts/android-api-probe/)
#   3. Android.bp built as an Android 8.0 tree builds it: that release's Soong properties,
#      headers and flags (gnu++14, no exceptions, no RTTI), hlvlog linked against the
#      stand-in's libhalvocomm.so from step 1 (build/android-tree)
#   4. Android.bp through Android 8.0's own Soong (the kit's soong-analyze), with the vendor's
#      libhalvocomm declared by device/libhalvocomm.bp: at vendor/halvo/hlvlog for a default
#      device and for one with BOARD_VNDK_VERSION := current, and at vendor/halvo/tools/hlvlog
#      under device/parent.bp; each time the modules make gets must be hlvlog and hlvspi (or
#      hlvlog.vendor and hlvspi.vendor), installed to vendor/bin; and device/README.md must
#      show those two files as they are (build/android-soong)
#   5. device/sepolicy compiled with the platform's policy, for user and userdebug builds, and
#      init starting device/hlvlog.rc's service in a domain of its own
#   6. device/config.fs through the platform's generator, and the .rc running the relay as
#      that user and group alone
#
# Installs what is missing. Exits non-zero at the first check that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

find_platform_kit || exit 2
platform=$PLATFORM_KIT
step() { echo "-- $*"; }

# Prints the loader and the libraries a device program needs; fails unless it is Android's.
show_program() {
    local program=$1 interpreter needed
    interpreter=$(readelf -l "$program" | sed -n 's/.*interpreter: \([^]]*\)].*/\1/p')
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    echo "$(basename "$program"): loaded by $interpreter, needs $needed"
    if [ "$interpreter" != /system/bin/linker64 ]; then
        echo "check-android: $program is not a program for Android's linker" >&2
        return 1
    fi
}

# Configures the CMake project in SOURCE into BUILD for the device, with the toolchain options
# that follow.
device_build() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja "$@" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}

step "hlvlog and hlvspi for aarch64-linux-android26"
ensure_packages cmake ninja-build binutils clang-14 lld-14 llvm-14 libc++-14-dev
kit_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-android26.cmake")
cmake --preset android >/dev/null
cmake --build --preset android
show_program build/android/log_relay/hlvlog
show_program build/android/register_tool/hlvspi
if [ -n "${ANDROID_NDK:-}" ]; then
    device_build . build/android-ndk -DHALVOCOMM_LINK_STAND_IN=ON \
        -DCMAKE_TOOLCHAIN_FILE="$ANDROID_NDK/build/cmake/android.toolchain.cmake" \
        -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=26 -DANDROID_STL=c++_shared
    cmake --build build/android-ndk
    show_program build/android-ndk/log_relay/hlvlog
    show_program build/android-ndk/register_tool/hlvspi
fi

step "calls newer than API 26 fail that build"
probe=build/android-probe
device_build scripts/android-api-probe "$probe" "${kit_toolchain[@]}"
# The control builds; each newer call fails, and for that reason.
cmake --build "$probe" --target api26 >"$probe/api26.log" 2>&1 ||
    { cat "$probe/api26.log"; echo "check-android: an API-26 call does not build" >&2; exit 1; }
# "name:function:error", the error being a phrase of the compiler's or the linker's message.
for case in "libc28:getrandom:undeclared identifier|unavailable" \
    "libc28_declared:getrandom:undefined symbol" \
    "liblog30:__android_log_is_loggable:undeclared identifier|unavailable"; do
    IFS=: read -r target function error <<<"$case"
    if cmake --build "$probe" --target "$target" >"$probe/$target.log" 2>&1; then
        echo "check-android: the probe $target built, but calls $function, newer than API 26" >&2
        exit 1
    fi
    message=$(grep -E "error: .*($error)" "$probe/$target.log" | grep -F "$function" | head -n 1)
    if [ -z "$message" ]; then
        cat "$probe/$target.log"
        echo "check-android: the probe $target failed, but not for calling $function" >&2
        exit 1
    fi
    echo "$target: refused: ${message#*error: }"
done

step "Android.bp built as an Android 8.0 tree builds it"
rm -rf build/android-tree
"$platform/check-platform-build" --out "$PWD/build/android-tree" \
    --lib libhalvocomm=stand_ins/halvocomm/include:build/android/libhalvocomm.so .

step "Android.bp through Android 8.0's own Soong, libhalvocomm from device/libhalvocomm.bp"
ensure_packages golang-go
soong=$PWD/build/android-soong
# The vendor's folder as device/libhalvocomm.bp names its files (Soong reads no .so), and the
# project as the repository holds it, without its build folders.
rm -rf "$soong/libhalvocomm" "$soong/project"
mkdir -p "$soong/libhalvocomm/lib64" "$soong/project"
cp device/libhalvocomm.bp "$soong/libhalvocomm/Android.bp"
: >"$soong/libhalvocomm/lib64/libhalvocomm.so"
cp -r stand_ins/halvocomm/include "$soong/libhalvocomm/include"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
    tar --null -T - -cf - | tar -C "$soong/project" -xf -

# Runs Soong with the project at tree path AT (and the options that follow) and prints, after
# LABEL, the modules make gets from the project. Fails with Soong's messages when Soong stops
# or never reads the project, when the modules are not EXPECTED, and when one would not install
# as vendor/bin/NAME (NAME less the .vendor of a VNDK variant).
soong_modules() {
    local label=$1 at=$2 expected=$3 log=$soong/analyze.log modules names module file
    shift 3
    if ! "$platform/soong-8.0.0_r1/soong-analyze" --out "$soong/kit" \
        --lib "libhalvocomm=$soong/libhalvocomm" "$@" "$soong/project" --at "$at" >"$log" 2>&1; then
        cat "$log"
        echo "check-android: $label: Android 8.0's Soong did not accept the project (above)" >&2
        return 1
    fi
    # "MODULE INSTALLED_FILE" for each of the project's modules in what Soong writes for make.
    modules=$(awk -v at="$at" '
        /^include \$\(CLEAR_VARS\)/ { keep = 0; module = path = stem = "" }
        /^LOCAL_PATH := / { keep = ($3 == at) }
        /^LOCAL_MODULE := / { module = $3 }
        /^LOCAL_MODULE_PATH := / {
            path = $3
            sub(/^\$\(OUT_DIR\)\/target\/product\/[^\/]*\//, "", path)
        }
        /^LOCAL_MODULE_STEM := / { stem = $3 }
        /^include \$\(BUILD_/ { if (keep) print module, path "/" (stem == "" ? module : stem) }
    ' "$soong/kit/tree/out/soong/Android-halvo_arm64.mk" | LC_ALL=C sort) || return
    names=$(cut -d' ' -f1 <<<"$modules" | paste -sd' ' -)
    echo "$label: make gets ${names// /, }"
    if [ "$names" != "$expected" ]; then
        echo "check-android: $label: Soong hands make '$names', expected '$expected'" >&2
        return 1
    fi
    while read -r module file; do
        if [ "$file" != "vendor/bin/${module%.vendor}" ]; then
            echo "check-android: $label: make would install $module as $file" >&2
            return 1
        fi
    done <<<"$modules"
}

soong_modules "default device" vendor/halvo/hlvlog "hlvlog hlvspi"
soong_modules "VNDK device (BOARD_VNDK_VERSION := current)" vendor/halvo/hlvlog \
    "hlvlog.vendor hlvspi.vendor" --vndk
soong_modules "vendor/halvo/tools/hlvlog with device/parent.bp" vendor/halvo/tools/hlvlog \
    "hlvlog hlvspi" --add vendor/halvo/tools/Android.bp="$PWD/device/parent.bp"
# The guide shows these two files whole: what it tells a device engineer to write is what
# Soong got above.
for file in device/libhalvocomm.bp device/parent.bp; do
    if [[ $(<device/README.md) != *"$(<"$file")"* ]]; then
        echo "check-android: device/README.md does not show $file as it is" >&2
        exit 1
    fi
done

step "SELinux policy: device/sepolicy for user and userdebug builds, device/hlvlog.rc"
for variant in user userdebug; do
    "$platform/check-sepolicy" --variant "$variant" --rc device/hlvlog.rc \
        --out "build/sepolicy/$variant" device/sepolicy
done

step "config.fs: the relay's own user, and the .rc running the relay as it"
aids=$("$platform/check-config-fs" device/config.fs)
echo "$aids"
aid=$(sed -n 's/^AID vendor_hlvlog = \([0-9]*\):.*/\1/p' <<<"$aids")
user=$(awk '$1 == "user" { print $2 }' device/hlvlog.rc)
groups=$(awk '$1 == "group" { $1 = ""; print substr($0, 2) }' device/hlvlog.rc)
if [ -z "$aid" ] || [ "$user" != "oem_$aid" ] || [ "$groups" != "oem_$aid" ]; then
    echo "check-android: device/hlvlog.rc runs as user '$user', groups '$groups';" \
        "expected oem_${aid:-?} for both, from device/config.fs" >&2
    exit 1
fi
echo "hlvlog.rc: user $user, group $groups"
echo "check-android: passed"
