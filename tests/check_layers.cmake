# Fails when a folder includes a header of a layer it must not use:
# crypto <- protocol <- client <- app; settings <- app, devservice;
# "zavik/Version.h" for the programs and the settings;
# devservice <- protocol, settings. "zavik/" is the generated version header.
# Run: cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_minimum_required(VERSION 3.22)
set(allowed_crypto crypto)
set(allowed_protocol protocol crypto)
set(allowed_settings settings zavik)
set(allowed_client client protocol)
set(allowed_app app client protocol settings zavik)
set(allowed_devservice devservice protocol settings zavik)
set(layers crypto protocol settings client app devservice)

set(faults "")
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z_]+)/.*" "\\1" used "${line}")
            if(NOT used IN_LIST allowed_${layer})
                file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
                string(APPEND faults "  ${where}: ${line} (${layer} may use: ${allowed_${layer}})\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes across the layers' rules:\n${faults}")
endif()
message(STATUS "Every layer includes only what it may use.")
