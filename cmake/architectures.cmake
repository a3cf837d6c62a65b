# The Linux stubs' architectures, one row each: the one list that the build
# (cmake/linux_stubs.cmake, the toolchain files), mksfx (its generated
# stub_architectures.h), the tests and scripts/setup.sh take them from.
# A row's fields, separated by spaces:
#   name       the stub's name in mksfx; platform/linux/arch_NAME.h without
#              the "linux-" holds its system-call entry, start-up, rename
#              and signal return, cmake/toolchains/NAME.cmake its compilers
#   triple     Debian's compiler triple: TRIPLE-gcc and TRIPLE-g++ build it
#   processor  CMAKE_SYSTEM_PROCESSOR on such a machine, alternatives
#              separated by |; its toolchain file sets the first
#   machine    e_machine in the stub's ELF header
#   bits       its ELF class: 32 or 64
#   qemu       qemu-user's name for it: qemu-QEMU-static runs it elsewhere
#   packages   Debian's packages with its cross compilers, separated by
#              commas: scripts/setup.sh installs them, except on such a
#              machine, where build-essential's compilers build the stub
set(SFX_ARCHITECTURES
  #name           triple               processor       machine  bits  qemu     packages
  "linux-x86_64   x86_64-linux-gnu     x86_64          62       64    x86_64   g++-x86-64-linux-gnu"
  "linux-i386     i686-linux-gnu       i686|i586|i386  3        32    i386     g++-i686-linux-gnu"
  "linux-arm64    aarch64-linux-gnu    aarch64         183      64    aarch64  g++-aarch64-linux-gnu"
  "linux-armhf    arm-linux-gnueabihf  armv7l|armv8l   40       32    arm      g++-arm-linux-gnueabihf"
  "linux-riscv64  riscv64-linux-gnu    riscv64         243      64    riscv64  g++-riscv64-linux-gnu"
)
set(SFX_ARCHITECTURE_FIELDS name triple processor machine bits qemu packages)

# Sets VAR_name, VAR_triple, ... to the fields of ROW.
function(sfx_architecture_fields row var)
  string(REGEX REPLACE " +" ";" values "${row}")
  foreach(field ${SFX_ARCHITECTURE_FIELDS})
    list(POP_FRONT values value)
    set(${var}_${field} ${value} PARENT_SCOPE)
  endforeach()
endfunction()

# Sets VAR_name, VAR_triple, ... to the fields of the stub NAME.
function(sfx_architecture name var)
  foreach(row ${SFX_ARCHITECTURES})
    sfx_architecture_fields("${row}" found)
    if(found_name STREQUAL name)
      foreach(field ${SFX_ARCHITECTURE_FIELDS})
        set(${var}_${field} ${found_${field}} PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no stub ${name} in cmake/architectures.cmake")
endfunction()

# Sets VAR to the name of the stub for a machine whose CMAKE_SYSTEM_PROCESSOR
# is PROCESSOR, or to nothing.
function(sfx_architecture_of_processor processor var)
  foreach(row ${SFX_ARCHITECTURES})
    sfx_architecture_fields("${row}" found)
    if(processor MATCHES "^(${found_processor})$")
      set(${var} ${found_name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} "" PARENT_SCOPE)
endfunction()

# For a toolchain file: the system, the processor and Debian's cross
# compilers of the stub NAME.
macro(sfx_cross_toolchain name)
  sfx_architecture(${name} sfx_toolchain)
  set(CMAKE_SYSTEM_NAME Linux)
  string(REGEX REPLACE "\\|.*" "" CMAKE_SYSTEM_PROCESSOR "${sfx_toolchain_processor}")
  set(CMAKE_C_COMPILER ${sfx_toolchain_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${sfx_toolchain_triple}-g++)
endmacro()
