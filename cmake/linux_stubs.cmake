# The outer build: the Linux stubs, each made by a stub-only build of this
# project (cmake/linux_stub.cmake) run as an external project in
# stub-NAME/ of the build directory and copied up beside mksfx. The build
# machine's own stub is made with the outer build's compiler (sfx-stub, the
# host stub), the others with their cross compilers (sfx-stub-NAME) where
# those are installed. Each is configured afresh from CMakeLists.txt: it
# takes the compiler (or toolchain file), the Release build type and
# SFX_WERROR from here, and none of the outer build's other settings.
#
# Sets for the rest of the outer build: SFX_HOST_STUB (the host stub's
# name), SFX_HOST_STUB_FILE (its path) and SFX_STUBS_BUILT (the names of
# the stubs made, the host stub's among them).
set(SFX_STUB_NAMES linux-x86_64 linux-i386 linux-arm64 linux-armhf)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(SFX_HOST_STUB linux-x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86)$")
  set(SFX_HOST_STUB linux-i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SFX_HOST_STUB linux-arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(SFX_HOST_STUB linux-armhf)
else()
  message(FATAL_ERROR "no Linux stub for ${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(SFX_HOST_STUB_FILE ${PROJECT_BINARY_DIR}/sfx-stub)
set(sfx_compiler_linux-x86_64 x86_64-linux-gnu-g++)
set(sfx_compiler_linux-i386 i686-linux-gnu-g++)
set(sfx_compiler_linux-arm64 aarch64-linux-gnu-g++)
set(sfx_compiler_linux-armhf arm-linux-gnueabihf-g++)
include(ExternalProject)
set(SFX_STUBS_BUILT)
set(sfx_left_out)
foreach(name ${SFX_STUB_NAMES})
  if(name STREQUAL SFX_HOST_STUB)
    set(target sfx-stub)
    set(toolchain -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
  else()
    find_program(SFX_COMPILER_${name} ${sfx_compiler_${name}})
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
