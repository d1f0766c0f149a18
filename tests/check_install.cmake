# Installs the build into a scratch prefix and checks the desktop layout.
# cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result})")
endif()
foreach(path bin/zavik bin/zavik-devservice share/applications/zavik.desktop share/metainfo/example.zavik.zavik.metainfo.xml
             share/man/man1/zavik.1.gz share/doc/zavik/copyright share/doc/zavik/changelog.Debian.gz
             share/icons/hicolor/scalable/apps/zavik.svg share/zavik/zavik.conf.example)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "missing after install: ${path}")
    endif()
endforeach()
file(READ "${PREFIX}/share/applications/zavik.desktop" desktop)
if(NOT desktop MATCHES "\nExec=zavik\n" OR NOT desktop MATCHES "\nIcon=zavik\n")
    message(FATAL_ERROR "the desktop entry does not start zavik with its icon")
endif()
execute_process(COMMAND "${PREFIX}/bin/zavik" --version OUTPUT_VARIABLE out RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT out STREQUAL "zavik ${VERSION}\n")
    message(FATAL_ERROR "installed zavik --version printed '${out}' (${result})")
endif()
message(STATUS "install layout ok")
