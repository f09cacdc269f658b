# Builds Android 8.0's platform log with the platform kit's logd-8.0.0_r1/build into OUT (liblog,
# logd and logcat for this host), unless OUT already holds a whole build. OUT is the folder of
# one state of the kit (see platform_log.cmake), which build trees sharing the cache folder
# share: the first to need it builds it, the others find it built. A lock keeps two of them
# from building it at once.
#
#   cmake -DKIT=<kit> -DOUT=<folder> -P build_platform_log.cmake
get_filename_component(parent "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(LOCK "${OUT}.lock" GUARD PROCESS TIMEOUT 1800)
# Written last, so a build that failed or was stopped halfway is done again.
set(stamp "${OUT}/kit")
if(EXISTS "${stamp}")
    message(STATUS "Android 8.0's platform log: built already in ${OUT}")
    return()
endif()

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${KIT}/logd-8.0.0_r1/build" --out "${OUT}" --no-apt
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${KIT}/logd-8.0.0_r1/build failed (${status}): see its messages above")
endif()
file(WRITE "${stamp}" "${KIT}\n")
