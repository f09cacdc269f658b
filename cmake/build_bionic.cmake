# Builds Android 8.0's runtime for AArch64 with the platform kit's bionic-8.0.0_r1/build into
# OUT: the device root OUT/root (linker64, libc, libm, libdl, libc++, liblog). Then what the
# project's device build takes beside it, in OUT/device-build:
#  - crtbegin.o and crtend.o, the crt objects 8.0 links into every executable, from the build's
#    own tree. Its build.ninja makes crtbegin.o, though its default target leaves it out; crtend.S
#    includes bionic's asm_multiarch.h, which the kit's sources leave out, so it is compiled here
#    with the two macros it takes from there, as for arm64 (pointers of 8 bytes).
#  - include-overlay/malloc.h, the header of the build's patched tree: 8.0's own malloc.h stops
#    any clang that has alloc_size, as clang-14 has.
# The kit's build does nothing when all is up to date, and a lock keeps two configures from
# building into OUT at once.
#
#   cmake -DKIT=<kit> -DOUT=<folder> -P build_bionic.cmake
get_filename_component(parent "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(LOCK "${OUT}.lock" GUARD PROCESS TIMEOUT 1800)

execute_process(COMMAND "${KIT}/bionic-8.0.0_r1/build" --out "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${KIT}/bionic-8.0.0_r1/build failed (${status}): see its messages above")
endif()

set(crtbegin "${OUT}/obj/crtbegin_dynamic1/arch-arm64/bionic/crtbegin.o")
execute_process(COMMAND ninja -C "${OUT}/tree" -f "${OUT}/build.ninja" "${crtbegin}"
    OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${crtbegin} did not build (${status})")
endif()

set(made "${OUT}/device-build")
file(WRITE "${made}/include/asm_multiarch.h"
    "/* What bionic's crtend.S takes from asm_multiarch.h, for arm64. */\n"
    "#define ASM_PTR_SIZE(x) .quad x\n"
    "#define ASM_ALIGN_TO_PTR_SIZE .balign 8\n")
execute_process(COMMAND clang-14 --target=aarch64-linux-android -D__ASSEMBLY__ -fPIC
    -I "${made}/include" -c "${OUT}/tree/bionic/libc/arch-common/bionic/crtend.S"
    -o "${made}/crtend.o" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "bionic's crtend.S did not build (${status})")
endif()
file(COPY "${crtbegin}" DESTINATION "${made}")
file(COPY "${OUT}/tree/bionic/libc/include/malloc.h" DESTINATION "${made}/include-overlay")
