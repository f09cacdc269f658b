# Finds the Android platform kit as scripts/lib.sh's find_platform_kit does: the folder in the
# environment variable HALVO_ANDROID_PLATFORM, else ../shared/android-platform beside this
# repository or, in a clone of a local checkout, beside that checkout (git's origin). A kit is
# a folder holding sysroot/ and logd-8.0.0_r1/.
#
#   halvo_find_platform_kit(KIT LOOKED)
#
# Sets KIT to the kit's absolute path, or to "" with LOOKED saying where it looked
# ("A or B").
function(halvo_find_platform_kit kit_var looked_var)
    get_filename_component(repository "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    if(DEFINED ENV{HALVO_ANDROID_PLATFORM} AND NOT "$ENV{HALVO_ANDROID_PLATFORM}" STREQUAL "")
        set(places "$ENV{HALVO_ANDROID_PLATFORM}")
    else()
        set(places "${repository}/../shared/android-platform")
        execute_process(COMMAND git remote get-url origin WORKING_DIRECTORY "${repository}"
            OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
            RESULT_VARIABLE status)
        if(status EQUAL 0 AND NOT origin STREQUAL "")
            get_filename_component(origin "${origin}" ABSOLUTE BASE_DIR "${repository}")
            if(IS_DIRECTORY "${origin}")
                list(APPEND places "${origin}/../shared/android-platform")
            endif()
        endif()
    endif()
    set(looked "")
    foreach(place IN LISTS places)
        get_filename_component(place "${place}" REALPATH BASE_DIR "${repository}")
        if(IS_DIRECTORY "${place}/sysroot" AND IS_DIRECTORY "${place}/logd-8.0.0_r1")
            set(${kit_var} "${place}" PARENT_SCOPE)
            return()
        endif()
        list(APPEND looked "${place}")
    endforeach()
    # A clone of a clone beside the first looks in one place twice.
    list(REMOVE_DUPLICATES looked)
    list(JOIN looked " or " looked)
    set(${kit_var} "" PARENT_SCOPE)
    set(${looked_var} "${looked}" PARENT_SCOPE)
endfunction()
