# Installing the programs with their manual pages, and the Debian package
# that `cpack -G DEB` builds from the same install rules.
include(GNUInstallDirs)

set(QX_PROGRAMS kestro vanto plimso zorbel mirva)
set(QX_MANUAL_DIR ${CMAKE_INSTALL_MANDIR}/man1)

# A checkout may hold only some of the programs yet; each comes with its page.
foreach(program IN LISTS QX_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/man/${program}.1 DESTINATION ${QX_MANUAL_DIR})
  endif()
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

set(CPACK_PACKAGE_NAME qx-utilities)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "text-mode PC file and system utilities rebuilt for the terminal")
set(CPACK_PACKAGE_CONTACT "QX Utilities maintainers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QX Utilities maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The programs link nothing beyond the C and C++ run-time libraries.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
