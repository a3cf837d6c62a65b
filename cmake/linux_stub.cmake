# The stub-only build (-DSFX_STUB_ONLY=ON): one Linux stub, sfx-stub, for the
# architecture of its compiler. The outer build runs one such build for each
# Linux stub (cmake/linux_stubs.cmake), each in a build directory of its own
# with the cross compiler of its architecture (cmake/toolchains/). Included
# from CMakeLists.txt after the settings both builds share (C++17, warnings,
# SFX_CORE_FLAGS, SFX_LINUX_STUB_LIMIT, sfx_core_library); BUILD_TESTING and
# SFX_SANITIZE are off here, and nothing but the core and the Linux platform
# is built.

# The stub's code is linked whole (-flto) and need not be position-
# independent; arm64 code within one megabyte of its data reaches it with
# one instruction (the tiny model).
list(APPEND SFX_CORE_FLAGS -Oz -fno-pie -flto -fomit-frame-pointer -fno-ident)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64")
  # The data in one section, not one a variable: code that reaches several
  # variables then takes their addresses from one anchor. Nothing is lost
  # to the linker's collection: the link-time optimiser drops unused data.
  list(APPEND SFX_CORE_FLAGS -mcmodel=tiny -fno-data-sections)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86")
  # Nothing in the stub needs more than the 4-byte stack alignment.
  list(APPEND SFX_CORE_FLAGS -mpreferred-stack-boundary=2)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  # Arrays aligned as the ABI asks, not to 32 bytes for vector loads that
  # code this small never makes: no padding between them.
  list(APPEND SFX_CORE_FLAGS -malign-data=abi)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "riscv64")
  # Variables of up to 256 bytes lie near the global pointer, which reaches
  # each in one instruction.
  list(APPEND SFX_CORE_FLAGS -msmall-data-limit=256)
endif()

add_subdirectory(platform)
add_subdirectory(text)
add_subdirectory(installer)
add_subdirectory(decoder)
add_subdirectory(tui)

# Outside the decoder's hot loop, code kept in place is smaller: prologues
# not copied into early returns (shrink-wrapping), no function's first
# test copied into its callers (partial inlining), invariants not hoisted
# out of loops (by either pass) into registers that then spill, and none
# of the minor optimisations that GCC counts as expensive, which grow this
# code; on riscv64 instructions chosen for their size. Where a switch's
# table would hold 8-byte addresses, compares take less.
set(SFX_STUB_SIZE_FLAGS -fno-shrink-wrap -fno-partial-inlining -fno-move-loop-invariants -fno-tree-loop-im
  -fno-expensive-optimizations)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|riscv64")
  list(APPEND SFX_STUB_SIZE_FLAGS -fno-jump-tables)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "riscv64")
  list(APPEND SFX_STUB_SIZE_FLAGS -mtune=size)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64")
  # On arm64 GCC's value-range propagation, full redundancy elimination and
  # straight-line strength reduction, and its copying in of functions
  # declared inline past a few instructions, make this code larger as
  # measured: little each, some 100 bytes together.
  list(APPEND SFX_STUB_SIZE_FLAGS -fno-tree-vrp -fno-tree-fre -fno-tree-slsr --param=max-inline-insns-single=10)
endif()
# The x86-64 stub has the room for the decoder's fast paths (384 bytes):
# 1-4% off an install of many small files. On i386 they gain nothing, and
# the others lack the room.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_definitions(sfx_decoder PRIVATE SFX_DECODER_FAST_PATHS)
endif()
foreach(library sfx_installer sfx_entry sfx_payload sfx_tui sfx_text sfx_platform_linux)
  target_compile_options(${library} PRIVATE ${SFX_STUB_SIZE_FLAGS})
endforeach()

# A static executable with no C library, its own start-up and run time
# (freestanding.cpp) over the kernel's system calls. A small common page
# size lets the data follow the code in the file without padding to a page
# boundary; stub_image.py cuts the file to what the kernel loads.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(sfx-stub platform/linux/freestanding.cpp)
target_compile_options(sfx-stub PRIVATE ${SFX_CORE_FLAGS} ${SFX_STUB_SIZE_FLAGS})
target_link_libraries(sfx-stub PRIVATE sfx_installer sfx_tui sfx_decoder sfx_payload sfx_platform_linux)
target_link_options(sfx-stub PRIVATE ${SFX_CORE_FLAGS}
  -static -nostdlib -Wl,--gc-sections -Wl,-O1
  -Wl,-z,noseparate-code -Wl,-z,common-page-size=16 -Wl,-z,norelro -Wl,--build-id=none -s)
target_link_libraries(sfx-stub PRIVATE gcc)
add_custom_command(TARGET sfx-stub POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/platform/linux/stub_image.py $<TARGET_FILE:sfx-stub>
  COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:sfx-stub> -DLIMIT=${SFX_LINUX_STUB_LIMIT}
    -P ${PROJECT_SOURCE_DIR}/tests/check_stub_image.cmake
  VERBATIM)
# A change to the image tools links the stub again, which runs them.
set_target_properties(sfx-stub PROPERTIES LINK_DEPENDS
  "${PROJECT_SOURCE_DIR}/platform/linux/stub_image.py;${PROJECT_SOURCE_DIR}/tests/check_stub_image.cmake")
