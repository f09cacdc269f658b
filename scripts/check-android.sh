#!/usr/bin/env bash
# Checks what a device takes from this project with the Android 8.0 platform's own pieces, from
# the platform kit at $HALVO_ANDROID_PLATFORM (default: ../shared/android-platform, beside the
# repository or beside the local checkout it was cloned from):
#
#   1. hlvlog and hlvspi built for aarch64-linux-android26 through the project's CMake build,
#      against bionic, liblog and libc++ at API 26, every symbol resolved (build/android); with
#      ANDROID_NDK set, through that NDK's toolchain file instead (build/android-ndk)
#   2. that build refuses a libc or a liblog call newer than API 26 (build/android-probe)
#   3. device/sepolicy compiled with the platform's policy, for user and userdebug builds, and
#      init starting device/hlvlog.rc's service in a domain of its own
#   4. device/config.fs through the platform's generator, and the .rc running the relay as
#      that user and group alone
#
# Installs what is missing. Exits non-zero at the first check that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# The kit beside this repository, or, in a clone of a local checkout, beside that checkout.
platform=${HALVO_ANDROID_PLATFORM:-../shared/android-platform}
origin=$(git remote get-url origin 2>/dev/null || true)
if [ -z "${HALVO_ANDROID_PLATFORM:-}" ] && [ ! -d "$platform" ] && [ -d "$origin" ]; then
    platform=$origin/../shared/android-platform
fi
if [ ! -d "$platform/sysroot" ]; then
    echo "check-android: no Android platform kit at $platform (set HALVO_ANDROID_PLATFORM)" >&2
    exit 2
fi
platform=$(realpath "$platform")
export HALVO_ANDROID_PLATFORM=$platform
step() { echo "-- $*"; }

step "hlvlog and hlvspi for aarch64-linux-android26"
ensure_packages cmake ninja-build binutils
if [ -n "${ANDROID_NDK:-}" ]; then
    build=build/android-ndk
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ANDROID_NDK/build/cmake/android.toolchain.cmake"
        -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=26 -DANDROID_STL=c++_shared)
else
    ensure_packages clang-14 lld-14 libc++-14-dev
    build=build/android
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-android26.cmake")
fi
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVOCOMM_LINK_STAND_IN=ON >/dev/null
cmake --build "$build"
for program in "$build/log_relay/hlvlog" "$build/register_tool/hlvspi"; do
    interpreter=$(readelf -l "$program" | sed -n 's/.*interpreter: \([^]]*\)].*/\1/p')
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    echo "$(basename "$program"): loaded by $interpreter, needs $needed"
    if [ "$interpreter" != /system/bin/linker64 ]; then
        echo "check-android: $program is not a program for Android's linker" >&2
        exit 1
    fi
done

step "calls newer than API 26 fail that build"
probe=build/android-probe
mkdir -p "$probe"
cat >"$probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.18)
project(api_probe LANGUAGES CXX)
find_library(PLATFORM_LOG_LIBRARY log REQUIRED)
foreach(probe api26 libc28 libc28_declared liblog30)
    add_executable(${probe} probe.cpp)
    target_compile_definitions(${probe} PRIVATE PROBE_${probe})
    target_compile_options(${probe} PRIVATE -Wall -Wextra -Werror)
    target_link_libraries(${probe} PRIVATE ${PLATFORM_LOG_LIBRARY})
endforeach()
EOF
cat >"$probe/probe.cpp" <<'EOF'
#include <android/log.h>
#include <stddef.h>
#include <sys/types.h>

#if defined(PROBE_libc28_declared)
extern "C" ssize_t getrandom(void*, size_t, unsigned int);  // by hand, past the header's check
#else
#include <sys/random.h>
#endif

int main() {
    char buffer[4];
    (void)buffer;
#if defined(PROBE_api26)
    return __android_log_buf_write(LOG_ID_MAIN, ANDROID_LOG_INFO, "probe", "api 26");
#elif defined(PROBE_libc28) || defined(PROBE_libc28_declared)
    return static_cast<int>(getrandom(buffer, sizeof(buffer), 0));
#elif defined(PROBE_liblog30)
    return __android_log_is_loggable(ANDROID_LOG_INFO, "probe", ANDROID_LOG_INFO);
#endif
}
EOF
cmake -S "$probe" -B "$probe/build" -G Ninja "${toolchain[@]}" >/dev/null
# The control builds; each newer call fails, and for that reason.
cmake --build "$probe/build" --target api26 >"$probe/api26.log" 2>&1 ||
    { cat "$probe/api26.log"; echo "check-android: an API-26 call does not build" >&2; exit 1; }
# "name:function:error", the error being a phrase of the compiler's or the linker's message.
for case in "libc28:getrandom:undeclared identifier|unavailable" \
    "libc28_declared:getrandom:undefined symbol" \
    "liblog30:__android_log_is_loggable:undeclared identifier|unavailable"; do
    IFS=: read -r target function error <<<"$case"
    if cmake --build "$probe/build" --target "$target" >"$probe/$target.log" 2>&1; then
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

step "SELinux policy: device/sepolicy for user and userdebug builds, device/hlvlog.rc"
# The kit's copy of the platform policy holds a few of AOSP's symbolic links as plain files
# naming their target (reqd_mask/security_classes holds "../private/security_classes"), which
# the policy compiler cannot read. The check runs on a copy with those links restored.
kit=build/android-platform
rm -rf "$kit"
mkdir -p "$kit"
cp -R "$platform/check-sepolicy" "$platform/lib" "$platform/sepolicy-8.0.0_r1" "$kit/"
chmod -R u+w "$kit"
find "$kit/sepolicy-8.0.0_r1" -type f -size -256c | while read -r file; do
    target=$(cat "$file")
    if [[ $target == ../*/* ]] && [ -f "$(dirname "$file")/$target" ]; then
        ln -sf "$target" "$file"
    fi
done
for variant in user userdebug; do
    "$kit/check-sepolicy" --variant "$variant" --rc device/hlvlog.rc \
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
