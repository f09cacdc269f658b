# Android 8.0's own platform log for a host build: the liblog the programs link (its device
# half, which writes to logd over a socket), linked as a shared library as on the device, and
# the host's logd and logcat and the kit's run-logd, which the tests start. The device build
# (HALVO_ANDROID) links the device's own liblog, from 8.0's runtime: it takes the host's logd,
# logcat and run-logd alone from here.
#
# HALVO_PLATFORM_LOG (the target's liblog: lib/, include/), HALVO_LOGD (logd and logcat for
# this host: bin/) and HALVO_RUN_LOGD (run-logd) may each point at one built elsewhere; each
# one left empty comes from the platform kit (cmake/platform_kit.cmake), whose
# logd-8.0.0_r1/build this build runs. After this file, those three names hold what the build
# uses, given or built; <build tree>/logd links to the logd and logcat it uses, for the scripts
# and for trying them by hand.
#
# The builds are kept in HALVO_PLATFORM_LOG_CACHE, one folder per state of the kit's
# logd-8.0.0_r1/: <cache>/<key>/host (liblog, logd, logcat). The key is a digest of each file
# there: its name, its contents and its modification time. Contents, so that a changed kit
# gets a build of its own whatever times its files carry; times, so that touching a file of the
# kit rebuilds, as make would. The kit's files are configure dependencies, so the first build
# after a file's time changed configures again, under the new key, and builds it; a file
# changed with its old time kept is seen at the next configure (the scripts configure each
# time). A folder, once built, is never built again, so no build tree sees its platform log
# change under it, and trees that share the cache folder (the presets share out/platform-log)
# build the platform log once for each state of the kit.

set(HALVO_PLATFORM_LOG "" CACHE PATH
    "Android 8.0's liblog for the target (lib/, include/); empty: built from the platform kit")
set(HALVO_LOGD "" CACHE PATH
    "Android 8.0's logd and logcat for this host (bin/); empty: built from the platform kit")
set(HALVO_RUN_LOGD "" CACHE FILEPATH
    "The platform kit's run-logd, which starts a logd; empty: the platform kit's")
set(HALVO_PLATFORM_LOG_CACHE "${CMAKE_BINARY_DIR}/platform-log" CACHE PATH
    "Where the platform log built from the kit is kept, one folder per state of the kit")

# Those given must hold what they name.
if(HALVO_PLATFORM_LOG AND NOT EXISTS "${HALVO_PLATFORM_LOG}/lib/liblog.so")
    message(FATAL_ERROR "HALVO_PLATFORM_LOG: no ${HALVO_PLATFORM_LOG}/lib/liblog.so")
endif()
if(HALVO_LOGD AND NOT EXISTS "${HALVO_LOGD}/bin/logd")
    message(FATAL_ERROR "HALVO_LOGD: no ${HALVO_LOGD}/bin/logd")
endif()
if(HALVO_RUN_LOGD AND NOT EXISTS "${HALVO_RUN_LOGD}")
    message(FATAL_ERROR "HALVO_RUN_LOGD: no ${HALVO_RUN_LOGD}")
endif()

# What comes from the kit: the host's build (liblog, logd, logcat).
set(build_host OFF)
if(NOT HALVO_LOGD)
    set(build_host ON)
endif()
if(NOT HALVO_PLATFORM_LOG AND NOT HALVO_ANDROID)
    if(CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "The platform kit builds liblog for this host only: set "
            "HALVO_PLATFORM_LOG to a liblog for this target")
    endif()
    set(build_host ON)
endif()

if(build_host OR NOT HALVO_RUN_LOGD)
    include(${CMAKE_CURRENT_LIST_DIR}/platform_kit.cmake)
    halvo_find_platform_kit(kit looked)

    # The Debian packages the kit's build needs, looked for as it looks for them ("package:
    # program" or "package:file"): it runs with --no-apt, which only names what is missing.
    set(needed "")
    if(build_host)
        list(APPEND needed clang-14:clang-14 patch:patch python3:python3
            libcap-dev:/usr/include/sys/capability.h libpcre3-dev:/usr/include/pcrecpp.h)
    endif()
    set(missing "")
    foreach(pair IN LISTS needed)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 package)
        list(GET pair 1 what)
        if(IS_ABSOLUTE "${what}")
            set(found "${what}")
            if(NOT EXISTS "${what}")
                set(found "")
            endif()
        else()
            find_program(found ${what} PATHS ENV PATH NO_DEFAULT_PATH NO_CACHE)
        endif()
        if(NOT found)
            list(APPEND missing ${package})
        endif()
        unset(found)
    endforeach()

    if(NOT kit OR missing)
        set(problem "")
        if(NOT kit)
            string(APPEND problem "no Android platform kit at ${looked}: set "
                "HALVO_ANDROID_PLATFORM to its folder")
        endif()
        if(missing)
            if(problem)
                string(APPEND problem "; and ")
            endif()
            list(JOIN missing " " missing)
            string(APPEND problem "the kit's build needs Debian packages that are missing: "
                "apt-get install ${missing}")
        endif()
        message(FATAL_ERROR "Cannot build Android 8.0's platform log: ${problem}. Or point "
            "HALVO_PLATFORM_LOG, HALVO_LOGD and HALVO_RUN_LOGD at one built elsewhere.")
    endif()
    set(kit_logd "${kit}/logd-8.0.0_r1")
    if(NOT HALVO_RUN_LOGD)
        set(HALVO_RUN_LOGD "${kit_logd}/run-logd")
    endif()
endif()

if(build_host)
    # The state of the kit's logd-8.0.0_r1/, and the kit's files as configure dependencies.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${kit_logd}/*")
    list(SORT entries)
    set(state "")
    foreach(entry IN LISTS entries)
        if(NOT IS_DIRECTORY "${entry}")
            file(RELATIVE_PATH name "${kit_logd}" "${entry}")
            file(TIMESTAMP "${entry}" time "%s" UTC)
            file(SHA256 "${entry}" contents)
            string(APPEND state "${name} ${time} ${contents}\n")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${kit_logd}" ${entries})
    string(SHA256 key "${state}")
    string(SUBSTRING "${key}" 0 16 key)
    set(kit_build "${HALVO_PLATFORM_LOG_CACHE}/${key}")

    set(outputs "")
    if(build_host)
        set(host_outputs "${kit_build}/host/lib/liblog.so" "${kit_build}/host/bin/logd"
            "${kit_build}/host/bin/logcat")
        add_custom_command(OUTPUT ${host_outputs}
            COMMAND ${CMAKE_COMMAND} -DKIT=${kit} -DOUT=${kit_build}/host
                -P ${CMAKE_CURRENT_LIST_DIR}/build_platform_log.cmake
            DEPENDS ${CMAKE_CURRENT_LIST_DIR}/build_platform_log.cmake
            COMMENT "Android 8.0's platform log (host) from ${kit_logd}: ${kit_build}/host"
            VERBATIM)
        list(APPEND outputs ${host_outputs})
        if(NOT HALVO_LOGD)
            set(HALVO_LOGD "${kit_build}/host")
        endif()
        if(NOT HALVO_PLATFORM_LOG)
            set(HALVO_PLATFORM_LOG "${kit_build}/host")
        endif()
    endif()
    add_custom_target(platform_log_from_kit ALL DEPENDS ${outputs})
endif()

file(CREATE_LINK "${HALVO_LOGD}" "${CMAKE_BINARY_DIR}/logd" SYMBOLIC)
if(HALVO_ANDROID)
    return()
endif()

add_library(platform_log_headers INTERFACE)
target_include_directories(platform_log_headers SYSTEM INTERFACE ${HALVO_PLATFORM_LOG}/include)
add_library(platform_log SHARED IMPORTED)
set_target_properties(platform_log PROPERTIES
    IMPORTED_LOCATION ${HALVO_PLATFORM_LOG}/lib/liblog.so
    INTERFACE_LINK_LIBRARIES platform_log_headers)
if(TARGET platform_log_from_kit)
    # Whatever includes liblog's headers or links it waits for the kit's build.
    add_dependencies(platform_log_headers platform_log_from_kit)
    add_dependencies(platform_log platform_log_from_kit)
endif()
