# Install rules and the Debian package (cpack -G DEB in the build directory).
# mksfx goes to bin/, the stubs it packs to lib/sfx/ (SFX_INSTALL_STUBDIR,
# where mksfx looks for them relative to itself), the man page to man1/.

install(TARGETS mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The host stub as built: already stripped, and an installer's first bytes.
install(PROGRAMS ${SFX_HOST_STUB_FILE} DESTINATION ${SFX_INSTALL_STUBDIR})
foreach(name ${SFX_STUBS_BUILT})
  if(NOT name STREQUAL SFX_HOST_STUB)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/sfx-stub-${name} DESTINATION ${SFX_INSTALL_STUBDIR})
  endif()
endforeach()
if(TARGET sfx-stub-dos)
  install(FILES ${SFX_DOS_STUB} DESTINATION ${SFX_INSTALL_STUBDIR})
endif()
if(TARGET sfx-preview)
  install(TARGETS sfx-preview RUNTIME DESTINATION ${SFX_INSTALL_STUBDIR})
endif()

find_program(SFX_GZIP gzip REQUIRED)
set(man_page ${PROJECT_BINARY_DIR}/mksfx.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${SFX_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/mksfx.1 > ${man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/mksfx.1 VERBATIM)
add_custom_target(sfx_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx)
set(CPACK_PACKAGE_VENDOR "the sfx developers")
set(CPACK_PACKAGE_CONTACT "the sfx developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builder of self-extracting installers for DOS text-mode setups")
set(CPACK_PACKAGE_DESCRIPTION [=[
mksfx makes self-extracting installers in the style of MS-DOS 80x25 text-mode
setup programs from folders of files, a TOML description, or both: a small
stub executable with the configuration and an archive of -lh5- compressed
files appended. It lists, tests and extracts existing installers without
running them, and previews their screens on the terminal or as PNG pictures.

The package holds the stubs for Linux hosts and for real MS-DOS (SFXSTUB.EXE,
386 or later).]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
