# Install rules and the Debian packages (cpack -G DEB in the build directory).
# mksfx goes to bin/, the stubs it packs to lib/sfx/ (SFX_INSTALL_STUBDIR,
# where mksfx looks for them relative to itself), the man page to man1/.
#
# Two components, one package each: sfx (mksfx, every stub, the man page),
# whose programs are all static and need no other package, and preview
# (sfx-preview, the previewer, with libansilove and its image libraries).
# The Debian-only files (changelog.Debian.gz, lintian overrides and the
# previewer's own doc directory) are EXCLUDE_FROM_ALL: cpack installs them
# component by component, a plain `cmake --install` leaves them out.

install(TARGETS mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sfx)
# The host stub as built: already stripped, and an installer's first bytes.
install(PROGRAMS ${SFX_HOST_STUB_FILE} DESTINATION ${SFX_INSTALL_STUBDIR} COMPONENT sfx)
foreach(name ${SFX_STUBS_BUILT})
  if(NOT name STREQUAL SFX_HOST_STUB)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/sfx-stub-${name} DESTINATION ${SFX_INSTALL_STUBDIR} COMPONENT sfx)
  endif()
endforeach()
if(TARGET sfx-stub-dos)
  install(FILES ${SFX_DOS_STUB} DESTINATION ${SFX_INSTALL_STUBDIR} COMPONENT sfx)
endif()

find_program(SFX_GZIP gzip REQUIRED)
# Each file gzip -9 -n compressed into the build directory as NAME.gz.
function(sfx_gzipped source name)
  set(gzipped ${PROJECT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${SFX_GZIP} -9 -n -c ${source} > ${gzipped}
    DEPENDS ${source} VERBATIM)
  add_custom_target(sfx_gzip_${name} ALL DEPENDS ${gzipped})
endfunction()
sfx_gzipped(${PROJECT_SOURCE_DIR}/docs/mksfx.1 mksfx.1)
# The upstream changes go by Debian's name for them, changelog.gz.
sfx_gzipped(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
set(debian_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
sfx_gzipped(${debian_changelog} changelog.Debian)

install(FILES ${PROJECT_BINARY_DIR}/mksfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sfx)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT sfx)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT sfx)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT sfx EXCLUDE_FROM_ALL)
install(FILES cmake/debian/sfx.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME sfx COMPONENT sfx EXCLUDE_FROM_ALL)

if(TARGET sfx-preview)
  install(TARGETS sfx-preview RUNTIME DESTINATION ${SFX_INSTALL_STUBDIR} COMPONENT preview)
  set(preview_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/sfx-preview)
  install(FILES LICENSE DESTINATION ${preview_docdir} RENAME copyright COMPONENT preview EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${preview_docdir} COMPONENT preview EXCLUDE_FROM_ALL)
  install(FILES cmake/debian/sfx-preview.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME sfx-preview COMPONENT preview EXCLUDE_FROM_ALL)
endif()

# The Debian revision is that of the Debian changelog's latest entry, which
# must be one for this version.
file(STRINGS ${debian_changelog} latest_entry LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT latest_entry MATCHES "^sfx \\(${version_pattern}-([A-Za-z0-9.+~]+)\\) ")
  message(FATAL_ERROR "${debian_changelog}: the latest entry is not one for sfx ${PROJECT_VERSION}: add one")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx)
set(CPACK_PACKAGE_VENDOR "the sfx developers")
# A role, not a person: the address the packages' users write to.
set(CPACK_PACKAGE_CONTACT "sfx maintainers <maintainers@sfx.example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_SFX_PACKAGE_NAME sfx)
set(CPACK_DEBIAN_SFX_PACKAGE_RECOMMENDS sfx-preview)
list(JOIN SFX_STUBS_BUILT ", " linux_stubs)
string(CONFIGURE [=[
builder of self-extracting installers for DOS text-mode setups
mksfx makes self-extracting installers in the style of MS-DOS 80x25 text-mode
setup programs from folders of files, a TOML description, or both: a small
stub executable with the configuration and an archive of -lh5- compressed
files appended. It lists, tests and extracts existing installers without
running them, and previews their screens on the terminal or as PNG pictures
(with the package sfx-preview).

The package holds the stubs for real MS-DOS (SFXSTUB.EXE, 386 or later) and
for Linux, static programs that run on any Linux userland:
@linux_stubs@.]=] CPACK_DEBIAN_SFX_DESCRIPTION @ONLY)

# The previewer talks to mksfx of its own version only: it depends on that.
set(CPACK_DEBIAN_PREVIEW_PACKAGE_NAME sfx-preview)
set(CPACK_COMPONENT_PREVIEW_DEPENDS sfx)
set(CPACK_DEBIAN_PREVIEW_DESCRIPTION [=[
screen previewer for the installers of mksfx
mksfx preview shows the screens an installer draws, exactly as it draws
them, on the terminal or as PNG pictures: sfx-preview runs the installer's
own code on an in-memory platform with scripted keys, and draws the pictures
in the VGA font.]=])
include(CPack)
