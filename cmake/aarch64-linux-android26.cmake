# Cross-compiling for the device, an Android 8.0 (API level 26) AArch64 target, as an Android 8.0
# tree compiles a device module, without an NDK: Debian's clang 14 and lld with 8.0's own
# headers (bionic's, liblog's, system/core/include and 8.0's libc++ and libc++abi, from the
# platform kit's platform-8.0.0_r1/) and the flags 8.0's Soong gives an arm64 module (the kit's
# soong-8.0.0_r1/arm64-flags.txt), linked against 8.0's own libraries and crt objects as the
# kit's bionic-8.0.0_r1/build makes them. A call that 8.0's libraries lack is undeclared, and
# declared by hand it does not link; what links runs on 8.0's own linker, under qemu-aarch64.
#
# The kit is found as cmake/platform_kit.cmake says: $HALVO_ANDROID_PLATFORM, else
# ../shared/android-platform beside this repository or beside the checkout it was cloned
# from. Its bionic runtime is built into out/bionic-8.0 of this repository when that is
# missing; scripts/test-android.sh builds it again each time, which does nothing when it is up
# to date. CMake's own Android platform support needs an NDK, so this stays a Linux cross
# build; HALVO_ANDROID selects the project's device branch, as ANDROID does with the NDK.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HALVO_ANDROID ON)
set(ANDROID_ABI arm64-v8a)

include(${CMAKE_CURRENT_LIST_DIR}/platform_kit.cmake)
halvo_find_platform_kit(kit looked)
if(NOT kit)
    message(FATAL_ERROR "No Android platform kit at ${looked}: set HALVO_ANDROID_PLATFORM to "
        "its folder")
endif()
set(HALVO_PLATFORM_TREE "${kit}/platform-8.0.0_r1")
set(platform "${HALVO_PLATFORM_TREE}")

# The runtime: the device root for qemu-aarch64 -L, and what the build made on the way.
get_filename_component(repository "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(HALVO_BIONIC "${repository}/out/bionic-8.0")
set(HALVO_BIONIC_ROOT "${HALVO_BIONIC}/root")
set(crtbegin_dynamic "${HALVO_BIONIC}/device-build/crtbegin.o")
set(crtend_android "${HALVO_BIONIC}/device-build/crtend.o")
set(crtbegin_so "${HALVO_BIONIC}/obj/crtbegin_so1/arch-common/bionic/crtbegin_so.o")
set(crtbrand "${HALVO_BIONIC}/obj/crtbrand/arch-common/bionic/crtbrand.o")
set(crtend_so "${HALVO_BIONIC}/obj/crtend_so/arch-common/bionic/crtend_so.o")
# 8.0 links libcompiler_rt-extras and libgcc last into every module. The kit's build uses
# Debian's libgcc.a for AArch64, and compiler-rt's emulated TLS (clang's, for Android) in
# place of the one GCC 4.9's libgcc.a held; hidden from what a library exports, as in the
# kit's libraries.
set(late_libraries "${HALVO_BIONIC}/lib/libcompiler_rt-extras.a"
    "${HALVO_BIONIC}/lib/libcompiler_rt-emutls.a"
    /usr/lib/gcc-cross/aarch64-linux-gnu/12/libgcc.a)
set(needed "${HALVO_BIONIC_ROOT}/system/bin/linker64" "${crtbegin_dynamic}" "${crtend_android}"
    "${crtbegin_so}" "${crtbrand}" "${crtend_so}" ${late_libraries}
    "${HALVO_BIONIC}/device-build/include-overlay/malloc.h")
foreach(lib c m dl c++ log)
    list(APPEND needed "${HALVO_BIONIC_ROOT}/system/lib64/lib${lib}.so")
endforeach()
foreach(file IN LISTS needed)
    if(NOT EXISTS "${file}")
        message(STATUS "Android 8.0's runtime: building it in ${HALVO_BIONIC}")
        execute_process(COMMAND ${CMAKE_COMMAND} -DKIT=${kit} -DOUT=${HALVO_BIONIC}
            -P ${CMAKE_CURRENT_LIST_DIR}/build_bionic.cmake RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "Android 8.0's runtime did not build in ${HALVO_BIONIC}")
        endif()
        break()
    endif()
endforeach()

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
# No API level, as in an 8.0 tree: bionic then declares all that its headers have.
set(CMAKE_C_COMPILER_TARGET aarch64-linux-android)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-android)

# 8.0's flags for an arm64 device module, less the ones that are a module's own choice
# (-fno-exceptions, -fno-rtti and -std: build_as_platform_tree gives the programs 8.0's) or the
# build type's (-O2 -g -DNDEBUG: RelWithDebInfo). -mno-outline-atomics is clang-14's: it would
# call libgcc's atomics helpers, which read glibc's getauxval; 8.0's clang inlined atomics.
string(JOIN " " common_flags
    -Wno-multichar -fno-strict-aliasing -fstack-protector-strong -ffunction-sections
    -fdata-sections -funwind-tables -Wa,--noexecstack -Werror=format-security
    -D_FORTIFY_SOURCE=2 -fno-short-enums -no-canonical-prefixes -Werror=pointer-to-int-cast
    -Werror=int-to-pointer-cast -Werror=implicit-function-declaration -Wstrict-aliasing=2
    -DANDROID -fmessage-length=0 -W -Wall -Wno-unused -Winit-self -Wpointer-arith -UDEBUG
    -D__compiler_offsetof=__builtin_offsetof -Werror=int-conversion -Wno-reserved-id-macro
    -Wno-format-pedantic -Wno-unused-command-line-argument -Wno-expansion-to-defined
    -Werror=return-type -Werror=non-virtual-dtor -Werror=address -Werror=sequence-point
    -Werror=date-time -nostdlibinc -DANDROID_STRICT -D_USING_LIBCXX
    -Werror=address-of-temporary -mno-outline-atomics)
# The headers, in 8.0's order: libc++'s (a dependency's exported folders, ahead of bionic's
# for its wrappers of the C headers), system/core/include, then bionic's, with malloc.h as the
# kit's bionic build patched it for clang-14.
string(JOIN " " system_includes
    -I${platform}/system/core/include
    -isystem ${platform}/bionic/libc/arch-arm64/include
    -isystem ${HALVO_BIONIC}/device-build/include-overlay
    -isystem ${platform}/bionic/libc/include
    -isystem ${platform}/bionic/libc/kernel/uapi
    -isystem ${platform}/bionic/libc/kernel/uapi/asm-arm64
    -isystem ${platform}/bionic/libc/kernel/android/uapi)
string(JOIN " " cxx_flags -nostdinc++
    -I${platform}/external/libcxx/include -I${platform}/external/libcxxabi/include
    -Wsign-promo -Wno-inconsistent-missing-override -Wno-null-dereference
    -fvisibility-inlines-hidden)
set(CMAKE_C_FLAGS_INIT "${common_flags} ${system_includes}")
set(CMAKE_CXX_FLAGS_INIT "${common_flags} ${cxx_flags} ${system_includes}")
# Executables are PIEs, libraries PIC, as 8.0 builds them.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The link: 8.0's flags, against the runtime's own libraries and nothing of the host. Every
# symbol must resolve; each executable is for /system/bin/linker64.
string(JOIN " " link_flags -fuse-ld=lld -nostdlib -Wl,--no-undefined -Wl,-z,noexecstack
    -Wl,-z,relro -Wl,-z,now -Wl,--build-id=md5 -Wl,--warn-shared-textrel -Wl,--fatal-warnings
    -Wl,-maarch64linux -Wl,--hash-style=gnu -Wl,--fix-cortex-a53-843419 -Wl,--icf=safe
    -Wl,--no-undefined-version -Wl,--gc-sections -L${HALVO_BIONIC_ROOT}/system/lib64)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${link_flags} -pie -Bdynamic -Wl,-z,nocopyreloc -Wl,-dynamic-linker,/system/bin/linker64")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
list(JOIN late_libraries " " late)
string(APPEND late " -Wl,--exclude-libs,libcompiler_rt-extras.a"
    " -Wl,--exclude-libs,libcompiler_rt-emutls.a -Wl,--exclude-libs,libgcc.a")
foreach(lang C CXX)
    set(CMAKE_${lang}_LINK_EXECUTABLE "<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> \
<LINK_FLAGS> ${crtbegin_dynamic} ${crtbrand} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${late} \
${crtend_android}")
    set(CMAKE_${lang}_CREATE_SHARED_LIBRARY "<CMAKE_${lang}_COMPILER> \
<CMAKE_SHARED_LIBRARY_${lang}_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> \
<CMAKE_SHARED_LIBRARY_CREATE_${lang}_FLAGS> <SONAME_FLAG><TARGET_SONAME> ${crtbegin_so} \
${crtbrand} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${late} ${crtend_so}")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES "-lc -lm -ldl")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc++ -lc -lm -ldl")
# Threads are bionic's libc; CMake's probe for them fails only on pthread_cancel, which bionic
# does not have.
set(CMAKE_HAVE_LIBC_PTHREAD ON)

# find_library(log) finds the runtime's liblog.
set(CMAKE_FIND_ROOT_PATH "${HALVO_BIONIC_ROOT}")
set(CMAKE_LIBRARY_PATH /system/lib64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run on that runtime under qemu-aarch64, in a mount namespace with a /dev/socket of
# their own (scripts/run-on-bionic.sh), finding the build's own libraries (libhalvocomm.so).
set(CMAKE_CROSSCOMPILING_EMULATOR "${repository}/scripts/run-on-bionic.sh"
    "${HALVO_BIONIC_ROOT}" "${CMAKE_BINARY_DIR}/namespace" -E
    "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}")
