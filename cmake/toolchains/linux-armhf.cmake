# Cross-builds the linux-armhf stub with the compilers of its row in
# cmake/architectures.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../architectures.cmake)
sfx_cross_toolchain(linux-armhf)
# ARMv7 with hard float; Thumb-2 code is about a third smaller than ARM code.
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
