# Cross-builds the linux-arm64 stub with the compilers of its row in
# cmake/architectures.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../architectures.cmake)
sfx_cross_toolchain(linux-arm64)
