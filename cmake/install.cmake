# Installing the programs with their manual pages, and the Debian package
# that `cpack -G DEB` builds from the same install rules in Debian's layout.
include(GNUInstallDirs)

set(QX_PROGRAMS kestro vanto plimso zorbel mirva)
set(QX_MANUAL_DIR ${CMAKE_INSTALL_MANDIR}/man1)

foreach(program IN LISTS QX_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/man/${program}.1 DESTINATION ${QX_MANUAL_DIR})
endforeach()

# The install test puts the tree into a prefix of its own; the lint of the
# pages needs groff and is reported as skipped without it.
set(QX_INSTALL_CHECK ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
set(QX_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install-test)
add_test(NAME Install.ProgramsAndPages
  COMMAND ${CMAKE_COMMAND} -DCHECK=installed -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DPREFIX=${QX_INSTALL_PREFIX} -DBIN_DIR=${CMAKE_INSTALL_BINDIR} -DMANUAL_DIR=${QX_MANUAL_DIR}
          -P ${QX_INSTALL_CHECK})
add_test(NAME Install.PagesRenderWithoutWarnings
  COMMAND ${CMAKE_COMMAND} -DCHECK=rendered
          -DPREFIX=${QX_INSTALL_PREFIX} -DMANUAL_DIR=${QX_MANUAL_DIR} -P ${QX_INSTALL_CHECK})
set_tests_properties(Install.ProgramsAndPages PROPERTIES FIXTURES_SETUP qx_installed)
set_tests_properties(Install.PagesRenderWithoutWarnings PROPERTIES
  FIXTURES_REQUIRED qx_installed SKIP_REGULAR_EXPRESSION "groff not found")
# The package passes lintian without an error or a warning; skipped where
# lintian or dpkg-deb is missing. A release packages the optimised programs,
# so the sanitizer build does not check a package of its own.
if(NOT QX_SANITIZE)
  add_test(NAME Install.DebianPackageLintianClean
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/check_package.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.DebianPackageLintianClean PROPERTIES SKIP_RETURN_CODE 77)
  # Every install from the build directory rewrites its one install_manifest.txt.
  set_tests_properties(Install.ProgramsAndPages Install.DebianPackageLintianClean PROPERTIES
    RESOURCE_LOCK qx_install_manifest)
endif()

set(CPACK_PACKAGE_NAME qx-utilities)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "text-mode PC file and system utilities rebuilt for the terminal")
set(CPACK_PACKAGE_DESCRIPTION [[
Five text-mode PC utilities that run in a Linux terminal as their users
knew them, on a 25-row, 80-column screen in the PC's colours and characters:
KESTRO lists the files of a directory that none of its exclusion patterns
names and copies or deletes them, VANTO gives a group of files new names,
PLIMSO copies a text file without its empty lines, ZORBEL removes
end-of-file characters and form feeds from a text file, and MIRVA reports
the display adapter, the DOS version and the current drive's space.]])
# The project has no mail address; a name under .invalid can never be taken for one.
set(CPACK_PACKAGE_CONTACT "QX Utilities developers <developers@qx-utilities.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Compressed pages and changelog, and the copyright file, in the package only.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_layout.cmake)
set(CPACK_QX_MANUAL_DIR ${QX_MANUAL_DIR})
set(CPACK_QX_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(CPACK_QX_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The programs link nothing beyond the C and C++ run-time libraries.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
