# Cross-compiling for the device, an Android 8.0 (API level 26) AArch64 target, without an NDK:
# Debian's clang 14, lld and libc++ headers against the bionic and liblog headers and API-26
# link stubs of the Android platform kit. Any libc or liblog call newer than API 26 is then a
# compile or link error, and nothing links that the device's libraries would not resolve.
#
# The kit is found as cmake/platform_kit.cmake says: $HALVO_ANDROID_PLATFORM, else
# ../shared/android-platform beside this repository or beside the checkout it was cloned
# from. CMake's own Android platform support needs an NDK, so this stays a Linux cross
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
set(CMAKE_SYSROOT "${kit}/sysroot")

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-android26)

# The compiler's own headers and the sysroot's come by default with this target and sysroot;
# the C++ library's headers are Debian's libc++, placed ahead of them for its #include_next.
# The platform's build fortifies libc calls, so this one does too.
set(CMAKE_CXX_FLAGS_INIT "-isystem /usr/lib/llvm-14/include/c++/v1 -D_FORTIFY_SOURCE=2")

# The stubs, and nothing of the host: every symbol must resolve against them.
string(JOIN " " link_flags -fuse-ld=lld -nodefaultlibs
    -Wl,--no-undefined -Wl,--fatal-warnings -Wl,--as-needed)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc++ -lc")
# Threads are bionic's libc; CMake's probe for them fails only on pthread_cancel, which bionic
# does not have.
set(CMAKE_HAVE_LIBC_PTHREAD ON)

set(CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-android/26)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
