# The version and the image limit where both CMake and mksfx take them
# from. The version is project()'s; the image limit, the largest stub an
# installer can have, is MAX_STUB_BYTES of installer/payload.h, read from
# its enum here into SFX_MAX_STUB_BYTES for the build and the tests. The
# header version_and_limits.h in SFX_GENERATED_DIR gives both to mksfx and
# its tests, and asserts that the value read is the compiler's.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/installer/payload.h)
# The enum's entries in order, NAME = EXPRESSION, each expression over
# numbers and the entries before it.
file(STRINGS ${PROJECT_SOURCE_DIR}/installer/payload.h payload_entries REGEX "^ +[A-Z_]+ = [A-Z_0-9 +*/-]+,")
foreach(entry ${payload_entries})
  string(REGEX MATCH "^ +([A-Z_]+) = ([A-Z_0-9 +*/-]+)," matched "${entry}")
  set(name ${CMAKE_MATCH_1})
  set(expression ${CMAKE_MATCH_2})
  foreach(known ${payload_names})
    string(REGEX REPLACE "(^|[^A-Z_])${known}([^A-Z_]|$)" "\\1${payload_${known}}\\2" expression "${expression}")
  endforeach()
  math(EXPR payload_${name} "${expression}")
  list(APPEND payload_names ${name})
endforeach()
if(NOT DEFINED payload_MAX_STUB_BYTES)
  message(FATAL_ERROR "no MAX_STUB_BYTES in installer/payload.h's enum")
endif()
set(SFX_MAX_STUB_BYTES ${payload_MAX_STUB_BYTES})

file(CONFIGURE OUTPUT ${SFX_GENERATED_DIR}/version_and_limits.h @ONLY CONTENT [=[
// The version and the image limit, made by cmake/version_and_limits.cmake
// from project(sfx VERSION ...) and installer/payload.h: edit those.
#ifndef VERSION_AND_LIMITS_H
#define VERSION_AND_LIMITS_H

#include "installer/payload.h"

#define SFX_VERSION "@PROJECT_VERSION@"

// The largest stub image as the build and the tests check it.
#define SFX_MAX_STUB_BYTES @SFX_MAX_STUB_BYTES@
static_assert(SFX_MAX_STUB_BYTES == MAX_STUB_BYTES, "cmake/version_and_limits.cmake misread installer/payload.h");

#endif
]=])
