# The outer build: the Linux stubs of cmake/architectures.cmake, each made
# by a stub-only build of this project (cmake/linux_stub.cmake) run as an
# external project in stub-NAME/ of the build directory and copied up beside
# mksfx. The build machine's own stub is made with the outer build's
# compiler (sfx-stub, the host stub), the others with their cross compilers
# (sfx-stub-NAME) where those are installed. Each is configured afresh from
# CMakeLists.txt: it takes the compiler (or toolchain file), the Release
# build type and SFX_WERROR from here, and none of the outer build's other
# settings.
#
# Sets for the rest of the outer build: SFX_HOST_STUB (the host stub's
# name), SFX_HOST_STUB_FILE (its path) and SFX_STUBS_BUILT (the names of
# the stubs made, the host stub's among them); writes mksfx's list of the
# stubs, stub_architectures.h, into SFX_GENERATED_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
sfx_architecture_of_processor(${CMAKE_SYSTEM_PROCESSOR} SFX_HOST_STUB)
if(NOT SFX_HOST_STUB)
  message(FATAL_ERROR "no Linux stub for ${CMAKE_SYSTEM_PROCESSOR} in cmake/architectures.cmake")
endif()
set(SFX_HOST_STUB_FILE ${PROJECT_BINARY_DIR}/sfx-stub)
include(ExternalProject)
set(SFX_STUBS_BUILT)
set(sfx_left_out)
set(stub_rows)
foreach(row ${SFX_ARCHITECTURES})
  sfx_architecture_fields("${row}" stub)
  set(name ${stub_name})
  math(EXPR elf_class "${stub_bits} / 32")
  string(APPEND stub_rows " \\\n    LINUX_STUB(\"${name}\", ${stub_machine}, ${elf_class}, \"${stub_qemu}\")")
  if(name STREQUAL SFX_HOST_STUB)
    set(target sfx-stub)
    set(toolchain -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
  else()
    find_program(SFX_COMPILER_${name} ${stub_triple}-g++)
    if(NOT SFX_COMPILER_${name})
      list(APPEND sfx_left_out ${name})
      continue()
    endif()
    set(target sfx-stub-${name})
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${name}.cmake)
  endif()
  ExternalProject_Add(${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/stub-${name}
    CMAKE_ARGS ${toolchain} -DSFX_STUB_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DSFX_WERROR=${SFX_WERROR}
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/sfx-stub ${PROJECT_BINARY_DIR}/${target}
    BUILD_ALWAYS ON)
  list(APPEND SFX_STUBS_BUILT ${name})
endforeach()
if(sfx_left_out)
  message(WARNING "No cross compiler for the stubs ${sfx_left_out}: they are left out "
                  "(scripts/setup.sh build installs the cross compilers).")
endif()

file(CONFIGURE OUTPUT ${SFX_GENERATED_DIR}/stub_architectures.h @ONLY CONTENT [=[
// mksfx's Linux stubs, made by cmake/linux_stubs.cmake from the table of
// cmake/architectures.cmake: edit that.
#ifndef STUB_ARCHITECTURES_H
#define STUB_ARCHITECTURES_H

// The build machine's stub, the one mksfx finds as sfx-stub.
#define SFX_HOST_STUB "@SFX_HOST_STUB@"

// LINUX_STUB(name, ELF machine, ELF class (1: 32-bit, 2: 64-bit),
// qemu-user's name for the architecture) for each stub, in the table's order.
#define SFX_LINUX_STUBS(LINUX_STUB)@stub_rows@

#endif
]=])
