# pico_sdk_import.cmake: finds the Raspberry Pi Pico SDK for this project, written by Korvane. It
# reads PICO_SDK_PATH, PICO_SDK_FETCH_FROM_GIT, PICO_SDK_FETCH_FROM_GIT_PATH and
# PICO_SDK_FETCH_FROM_GIT_TAG from the CMake cache or the environment, fetches the SDK's repository
# with git only when asked and only at a full commit id, and includes the SDK's pico_sdk_init.cmake.
# Include it before project().
#
# This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
# changes and without keeping this notice. It is provided as is, without warranty of any kind.

foreach (setting PICO_SDK_PATH PICO_SDK_FETCH_FROM_GIT PICO_SDK_FETCH_FROM_GIT_PATH
         PICO_SDK_FETCH_FROM_GIT_TAG)
    if (DEFINED ENV{${setting}} AND (NOT ${setting}))
        set(${setting} $ENV{${setting}})
        message("Using ${setting} from the environment ('${${setting}}')")
    endif ()
endforeach ()

set(PICO_SDK_PATH "${PICO_SDK_PATH}" CACHE PATH "Path to the Raspberry Pi Pico SDK")
set(PICO_SDK_FETCH_FROM_GIT "${PICO_SDK_FETCH_FROM_GIT}" CACHE BOOL
    "Fetch the Pico SDK with git when PICO_SDK_PATH isn't set")
set(PICO_SDK_FETCH_FROM_GIT_PATH "${PICO_SDK_FETCH_FROM_GIT_PATH}" CACHE FILEPATH
    "Where a fetched Pico SDK is kept")
set(PICO_SDK_FETCH_FROM_GIT_TAG "${PICO_SDK_FETCH_FROM_GIT_TAG}" CACHE STRING
    "The commit of the Pico SDK release to fetch (its full id)")

if (NOT PICO_SDK_PATH)
    if (NOT PICO_SDK_FETCH_FROM_GIT)
        message(FATAL_ERROR "The Pico SDK wasn't found: set PICO_SDK_PATH to a copy of it, or "
                "PICO_SDK_FETCH_FROM_GIT to ON and PICO_SDK_FETCH_FROM_GIT_TAG to the full commit "
                "id of the release to fetch with git.")
    endif ()
    # A tag or a branch can be moved to other code; a commit id names one tree, so nothing else is
    # fetched.
    string(LENGTH "${PICO_SDK_FETCH_FROM_GIT_TAG}" commit_length)
    if (NOT commit_length EQUAL 40 OR NOT PICO_SDK_FETCH_FROM_GIT_TAG MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "Set PICO_SDK_PATH to a copy of the Pico SDK: it is fetched only at a "
                "full commit id (40 hex digits) in PICO_SDK_FETCH_FROM_GIT_TAG, not at "
                "'${PICO_SDK_FETCH_FROM_GIT_TAG}'.")
    endif ()
    include(FetchContent)
    set(FETCHCONTENT_BASE_DIR_SAVE ${FETCHCONTENT_BASE_DIR})
    if (PICO_SDK_FETCH_FROM_GIT_PATH)
        get_filename_component(FETCHCONTENT_BASE_DIR "${PICO_SDK_FETCH_FROM_GIT_PATH}" ABSOLUTE)
    endif ()
    FetchContent_Declare(pico_sdk
        GIT_REPOSITORY https://github.com/raspberrypi/pico-sdk
        GIT_TAG ${PICO_SDK_FETCH_FROM_GIT_TAG}
        GIT_SUBMODULES_RECURSE FALSE)
    FetchContent_GetProperties(pico_sdk)
    if (NOT pico_sdk_POPULATED)
        message("Fetching the Pico SDK at commit ${PICO_SDK_FETCH_FROM_GIT_TAG} with git")
        FetchContent_Populate(pico_sdk)
    endif ()
    set(PICO_SDK_PATH ${pico_sdk_SOURCE_DIR} CACHE PATH "Path to the Raspberry Pi Pico SDK" FORCE)
    set(FETCHCONTENT_BASE_DIR ${FETCHCONTENT_BASE_DIR_SAVE})
endif ()

get_filename_component(PICO_SDK_PATH "${PICO_SDK_PATH}" REALPATH BASE_DIR "${CMAKE_BINARY_DIR}")
if (NOT EXISTS "${PICO_SDK_PATH}/pico_sdk_init.cmake")
    message(FATAL_ERROR "${PICO_SDK_PATH} isn't the Pico SDK: it has no pico_sdk_init.cmake.")
endif ()
set(PICO_SDK_PATH ${PICO_SDK_PATH} CACHE PATH "Path to the Raspberry Pi Pico SDK" FORCE)
include(${PICO_SDK_PATH}/pico_sdk_init.cmake)
