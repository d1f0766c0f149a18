# Sourced by the build scripts: how many jobs a build and CTest run, from
# CMAKE_BUILD_PARALLEL_LEVEL (CMake's own variable) or else every CPU.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}"
