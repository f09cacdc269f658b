#!/usr/bin/env bash
# Checks what a device takes from this project with the Android 8.0 platform's own pieces, from
# the platform kit at $HALVO_ANDROID_PLATFORM (default: ../shared/android-platform, beside the
# repository or beside the local checkout it was cloned from):
#
#   1. hlvlog and hlvspi built with the android preset, as an Android 8.0 tree compiles them
#      (8.0's headers and flags), linked against 8.0's own libraries as the kit's bionic build
#      makes them (out/bionic-8.0), every symbol resolved (out/android): each must be a program
#      for /system/bin/linker64; with ANDROID_NDK set, through that NDK's toolchain file too
#      (out/android-ndk). scripts/test-android.sh runs them and the suite on that runtime.
#   2. that build refuses a libc and a liblog call that Android 8.0's libraries lack: its
#      headers do not declare them, and declared by hand they do not link against those
#      libraries (out/android-probe, from scripts/android-api-probe/)
#   3. Android.bp built as an Android 8.0 tree builds it (the kit's check-platform-build): that
#      release's Soong properties, headers and flags (gnu++14, no exceptions, no RTTI), hlvlog
#      linked against the stand-in's libhalvocomm.so from step 1 (out/android-tree)
#   4. Android.bp through Android 8.0's own Soong (the kit's soong-analyze), with the vendor's
#      libhalvocomm declared by device/libhalvocomm.bp: at vendor/halvo/hlvlog for a default
#      device and for one with BOARD_VNDK_VERSION := current, and at vendor/halvo/tools/hlvlog
#      under device/parent.bp; each time the modules make gets must be hlvlog and hlvspi (or
#      hlvlog.vendor and hlvspi.vendor), installed to vendor/bin (out/android-soong)
#   5. the board's and the product's lines (device/board.mk, device/product.mk,
#      device/product_vndk.mk) through Android 8.0's own make (the kit's make-analyze), after
#      Soong, for user and userdebug builds of a default device and of a VNDK device at
#      vendor/halvo/hlvlog, and for a userdebug build at vendor/halvo/tools/hlvlog: what the
#      product installs must be exactly vendor/bin/hlvlog, vendor/etc/init/hlvlog.rc from
#      device/hlvlog.rc and vendor/lib64/libhalvocomm.so, and vendor/bin/hlvspi but on user
#      builds, each from a file the repository has; every file of device/sepolicy and
#      device/config.fs read from the project's own folder; no unknown package name nor a
#      warning of make's but the one named there; and device/README.md must show the .bp and
#      .mk files of device/ and the lines that take the .mk files as they are
#      (out/android-soong)
#   6. device/sepolicy compiled with the platform's policy, for user and userdebug builds, and
#      init starting device/hlvlog.rc's service in a domain of its own
#   7. device/config.fs through the platform's generator, and the .rc running the relay as
#      that user and group alone
#
# With --checkout, instead: the checkout itself as it stands, build folders and all, at
# vendor/halvo/hlvlog in an 8.0 tree with the guide's board and product lines, through 8.0's
# own Soong and make, for a userdebug build of a default device, as step 5 checks the project.
# An Android.mk or Android.bp that the project's commands left where 8.0's build reads it stops
# make or changes what it installs. make-analyze's cache, which must lie outside the project it
# copies, is kept in ${XDG_CACHE_HOME:-~/.cache}/halvo-in-tree/.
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

# Lays out the vendor's library folder in FOLDER as device/libhalvocomm.bp names its files:
# Soong reads no .so, and make only copies it.
vendor_library() {
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder/lib64"
    cp device/libhalvocomm.bp "$folder/Android.bp"
    : >"$folder/lib64/libhalvocomm.so"
    cp -r stand_ins/halvocomm/include "$folder/include"
}

# Writes into FOLDER the lines a device tree writes, as the guide gives them, to take
# device/board.mk and a product file with the project at tree path AT: board.mk,
# product.mk and product_vndk.mk, one line each. make-analyze appends them to its board's
# BoardConfig.mk and its product's makefile.
write_lines() {
    local folder=$1 at=$2 product
    rm -rf "$folder"
    mkdir -p "$folder"
    echo "include $at/device/board.mk" >"$folder/board.mk"
    for product in product product_vndk; do
        echo "\$(call inherit-product, $at/device/$product.mk)" >"$folder/$product.mk"
    done
}

# The one warning of make's allowed: every 8.0 board that does not set BOARD_SEPOLICY_VERS gets
# it from system/sepolicy. Which platform policy version the vendor's policy is written against
# is the board's own choice, not a line of ours.
known_warning="kati warning: ./system/sepolicy/Android.mk:107:"
known_warning+=" BOARD_SEPOLICY_VERS not specified, assuming current platform version"

# Prints make-analyze's output LOG, then "check-android: " and the fact that is wrong.
make_failed() {
    local log=$1
    shift
    cat "$log"
    echo "check-android: $*" >&2
}

# Runs 8.0's make (the kit's make-analyze, after its Soong, with its cache in OUT) for variant
# VARIANT on the project PROJECT at tree path AT, with the board's lines and the product's line
# from the file PRODUCT of write_lines (and the make-analyze options that follow), and prints,
# after LABEL, what the product installs. Fails, naming the fact, when make stops; on an unknown
# package name; on a warning of make's other than the known one; when a file installed from the
# project is not one of PROJECT's; when the installed files are not hlvlog, hlvlog.rc from
# device/hlvlog.rc and libhalvocomm, and hlvspi on userdebug and eng (each module's name ending
# in SUFFIX); and when a file of device/sepolicy or device/config.fs is not read from AT.
make_installs() {
    local label=$1 project=$2 at=$3 out=$4 variant=$5 product=$6 suffix=$7 status=0
    local log=$out/make.log lines=$out/lines expected=() found installs file source files steps
    shift 7
    vendor_library "$out/libhalvocomm"
    write_lines "$lines" "$at"
    "$platform/make-8.0.0_r1/make-analyze" --out "$out" --variant "$variant" \
        --lib "libhalvocomm=$out/libhalvocomm" --board-lines "$lines/board.mk" \
        --product-lines "$lines/$product" "$@" "$project" --at "$at" >"$log" 2>&1 ||
        status=$?
    # When a file the build reads is missing, make-analyze says so after what make installs.
    if [ $status -ne 0 ] && ! grep -q '^missing file: ' "$log"; then
        make_failed "$log" "$label: Android 8.0's make did not pass (above)"
        return 1
    fi
    # "NAME (in PRODUCT_PACKAGES...): 8.0's make installs nothing for it and says nothing"
    found=$(awk 'sub(/^unknown module: /, "") { print; exit }' "$log")
    if [ -n "$found" ]; then
        make_failed "$log" "$label: no module is named $found"
        return 1
    fi
    found=$(awk -v known="$known_warning" \
        '/^kati (warning|says): / && $0 != known { print; exit }' "$log")
    if [ -n "$found" ]; then
        make_failed "$log" "$label: make says: ${found#kati * }"
        return 1
    fi
    installs=$(sed -n 's/^installs: //p' "$log" | LC_ALL=C sort)
    while read -r file _ source; do
        if [[ $source == "$at"/* ]] && [ ! -f "$project/${source#"$at"/}" ]; then
            make_failed "$log" "$label: make installs $file from ${source#"$at"/}," \
                "which is not a file of the project"
            return 1
        fi
    done <<<"$installs"
    expected=("vendor/bin/hlvlog <- hlvlog$suffix")
    [ "$variant" = user ] || expected+=("vendor/bin/hlvspi <- hlvspi$suffix")
    expected+=("vendor/etc/init/hlvlog.rc <- $at/device/hlvlog.rc"
        "vendor/lib64/libhalvocomm.so <- libhalvocomm$suffix")
    # comm -3: a line of make's alone, or a tab and a line expected alone.
    found=$(comm -3 <(echo "$installs") <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) |
        sed -n 1p)
    if [[ $found == $'\t'* ]]; then
        make_failed "$log" "$label: make does not install ${found#$'\t'}"
        return 1
    elif [ -n "$found" ]; then
        make_failed "$log" "$label: make also installs $found"
        return 1
    fi
    for file in device/sepolicy/*; do
        if ! grep -qxF "sepolicy reads: $at/$file" "$log"; then
            make_failed "$log" "$label: the policy build does not read $at/$file" \
                "(BOARD_SEPOLICY_DIRS)"
            return 1
        fi
    done
    if ! grep -qxF "fs_config reads: $at/device/config.fs" "$log"; then
        make_failed "$log" "$label: the fs_config build does not read $at/device/config.fs" \
            "(TARGET_FS_CONFIG_GEN)"
        return 1
    fi
    if [ $status -ne 0 ]; then
        make_failed "$log" "$label: Android 8.0's make did not pass (above)"
        return 1
    fi
    # make names each clean step after the CleanSpec.mk it comes from, its path with _ for /.
    steps=$out/tree/out/target/product/halvo_arm64/clean_steps.mk
    if [ ! -s "$steps" ]; then
        make_failed "$log" "$label: make wrote no list of the clean steps it ran ($steps)"
        return 1
    fi
    found=$(grep -o "[^ ]*${at//\//_}_[^ ]*CleanSpec-mk" "$steps" | sed -n 1p) || true
    if [ -n "$found" ]; then
        make_failed "$log" "$label: make takes the clean steps of $found (a CleanSpec.mk" \
            "under the project) and would run them in the device's build"
        return 1
    fi
    files=$(cut -d' ' -f1 <<<"$installs" | paste -sd' ' -)
    echo "$label: installs ${files// /, }"
}

case "${1:-}" in
    "") ;;
    --checkout)
        step "the checkout as it stands, at vendor/halvo/hlvlog, through Android 8.0's own make"
        ensure_packages golang-go ckati make
        cache=${XDG_CACHE_HOME:-$HOME/.cache}/halvo-in-tree/$(pwd | sha256sum | cut -c1-16)
        make_installs "the checkout, userdebug" "$PWD" vendor/halvo/hlvlog "$cache" userdebug \
            product.mk ""
        echo "check-android: passed"
        exit 0
        ;;
    *)
        echo "usage: scripts/check-android.sh [--checkout]" >&2
        exit 2
        ;;
esac

step "hlvlog and hlvspi for Android 8.0, linked against 8.0's own libraries"
# The kit's bionic build's packages; the preset's tests, configured too, need the platform
# log's and GoogleTest's source.
ensure_packages binutils "${BIONIC_PACKAGES[@]}" "${PLATFORM_LOG_PACKAGES[@]}" libgtest-dev
kit_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-android26.cmake")
cmake --preset android >/dev/null
cmake --build --preset android --target hlvlog hlvspi
show_program out/android/log_relay/hlvlog
show_program out/android/register_tool/hlvspi
if [ -n "${ANDROID_NDK:-}" ]; then
    device_build . out/android-ndk -DHALVOCOMM_LINK_STAND_IN=ON \
        -DCMAKE_TOOLCHAIN_FILE="$ANDROID_NDK/build/cmake/android.toolchain.cmake" \
        -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=26 -DANDROID_STL=c++_shared
    cmake --build out/android-ndk
    show_program out/android-ndk/log_relay/hlvlog
    show_program out/android-ndk/register_tool/hlvspi
fi

step "calls that Android 8.0's libc and liblog lack fail that build"
probe=out/android-probe
device_build scripts/android-api-probe "$probe" "${kit_toolchain[@]}"
# The control builds; each call 8.0 lacks fails, and for that reason.
cmake --build "$probe" --target control >"$probe/control.log" 2>&1 ||
    { cat "$probe/control.log"; echo "check-android: a call 8.0 has does not build" >&2; exit 1; }
# "name:function:error", the error being a phrase of the compiler's or the linker's message.
for case in "libc:getlogin_r:undeclared identifier" \
    "libc_declared:getlogin_r:undefined symbol" \
    "liblog:__android_log_set_minimum_priority:undeclared identifier" \
    "liblog_declared:__android_log_set_minimum_priority:undefined symbol"; do
    IFS=: read -r target function error <<<"$case"
    if cmake --build "$probe" --target "$target" >"$probe/$target.log" 2>&1; then
        echo "check-android: the probe $target built, but calls $function, which 8.0 lacks" >&2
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
rm -rf out/android-tree
"$platform/check-platform-build" --out "$PWD/out/android-tree" \
    --lib libhalvocomm=stand_ins/halvocomm/include:out/android/libhalvocomm.so .

step "Android.bp through Android 8.0's own Soong, libhalvocomm from device/libhalvocomm.bp"
ensure_packages golang-go
soong=$PWD/out/android-soong
# The vendor's folder, and the project as the repository holds it, without its build folders
# (the checkout itself, build folders included, is checked by --checkout).
vendor_library "$soong/libhalvocomm"
rm -rf "$soong/project"
mkdir -p "$soong/project"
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
    if ! "$platform/soong-8.0.0_r1/soong-analyze" --out "$soong/make/soong" \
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
    ' "$soong/make/soong/tree/out/soong/Android-halvo_arm64.mk" | LC_ALL=C sort) || return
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

step "the board's and the product's lines through Android 8.0's own make, after its Soong"
ensure_packages ckati make
for variant in user userdebug; do
    make_installs "default device, $variant" "$soong/project" vendor/halvo/hlvlog \
        "$soong/make" "$variant" product.mk ""
done
for variant in user userdebug; do
    make_installs "VNDK device (BOARD_VNDK_VERSION := current), $variant" "$soong/project" \
        vendor/halvo/hlvlog "$soong/make" "$variant" product_vndk.mk .vendor --vndk
done
make_installs "vendor/halvo/tools/hlvlog with device/parent.bp, userdebug" "$soong/project" \
    vendor/halvo/tools/hlvlog "$soong/make" userdebug product.mk "" \
    --add vendor/halvo/tools/Android.bp="$PWD/device/parent.bp"
# The guide shows these files whole, and the lines that take the .mk files each as a line of
# its own: what it tells a device engineer to write is what Soong and make got above.
for file in device/libhalvocomm.bp device/parent.bp device/board.mk device/product.mk \
    device/product_vndk.mk; do
    if [[ $(<device/README.md) != *"$(<"$file")"* ]]; then
        echo "check-android: device/README.md does not show $file as it is" >&2
        exit 1
    fi
done
write_lines "$soong/lines" vendor/halvo/hlvlog
for file in "$soong/lines"/*.mk; do
    if ! grep -qxF "$(<"$file")" device/README.md; then
        echo "check-android: device/README.md does not show the line '$(<"$file")'" >&2
        exit 1
    fi
done

step "SELinux policy: device/sepolicy for user and userdebug builds, device/hlvlog.rc"
for variant in user userdebug; do
    "$platform/check-sepolicy" --variant "$variant" --rc device/hlvlog.rc \
        --out "out/sepolicy/$variant" device/sepolicy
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
