# Fails when a file under SOURCE_DIR includes a folder it may not: every `#include "folder/..."`
# is checked against the layers below.
#
#   platform < core < modules < commands < programs
#
# A file may include its own folder and any folder of a lower layer. The modules may include
# each other only along the edges listed in MODULE_EDGES, which must never run both ways, and
# the programs (the window, the batch tool, the INDI driver) include none of each other. A
# folder missing from the table fails too, so that a new one is placed on purpose.
#
#   cmake -DSOURCE_DIR=src -P cmake/check_include_ranks.cmake

cmake_minimum_required(VERSION 3.20)

set(RANK_platform 0)
set(RANK_core 1)
set(MODULES display files camera processing guiding analysis sim)
foreach(m ${MODULES})
    set(RANK_${m} 2)
endforeach()
set(RANK_commands 3)
set(PROGRAMS app cli indi)
foreach(p ${PROGRAMS})
    set(RANK_${p} 4)
endforeach()

# module>module: the simulated camera plays the camera's part and speaks its requests.
set(MODULE_EDGES "sim>camera")

foreach(edge ${MODULE_EDGES})
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if("${to}>${from}" IN_LIST MODULE_EDGES)
        message(FATAL_ERROR "modules ${from} and ${to} may not include each other both ways")
    endif()
endforeach()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "no source folder ${SOURCE_DIR}")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(problems "")
foreach(f ${files})
    string(REGEX MATCH "^[^/]+" from "${f}")
    if(from STREQUAL f)
        continue()  # a file beside the folders belongs to none of them
    endif()
    if(NOT DEFINED RANK_${from})
        string(APPEND problems "\n  ${f}: folder ${from}/ has no place in the layers")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
        string(REGEX MATCH "^[^/]+" to "${target}")
        if(to STREQUAL from)
            continue()
        endif()
        if(NOT DEFINED RANK_${to})
            string(APPEND problems "\n  ${f} includes ${target}: folder ${to}/ has no place")
        elseif(RANK_${to} GREATER RANK_${from})
            string(APPEND problems "\n  ${f} includes ${target}, a higher layer")
        elseif(RANK_${to} EQUAL RANK_${from} AND NOT "${from}>${to}" IN_LIST MODULE_EDGES)
            string(APPEND problems "\n  ${f} includes ${target}, beside it in the same layer")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "Includes against the layers:${problems}")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to the layers")
