# Cross-builds the linux-riscv64 stub (RV64GC, Debian's baseline) with the
# compilers of its row in cmake/architectures.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../architectures.cmake)
sfx_cross_toolchain(linux-riscv64)
