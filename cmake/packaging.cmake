# What `cmake --install` puts beside the programs, and the Debian package made of it.
include(GNUInstallDirs)

install(TARGETS cmdcon cmdcon-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian's tools expect man pages and the changelog gzipped, without a time stamp inside, so
# that the same sources give the same package.
set(gzipped_documents)
foreach(document IN ITEMS man/cmdcon.1 man/cmdcon-server.1 packaging/changelog)
  set(gzipped ${CMAKE_BINARY_DIR}/${document}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${document} > ${gzipped}
    DEPENDS ${PROJECT_SOURCE_DIR}/${document}
    VERBATIM)
  list(APPEND gzipped_documents ${gzipped})
endforeach()
add_custom_target(gzipped_documents ALL DEPENDS ${gzipped_documents})

install(FILES ${CMAKE_BINARY_DIR}/man/cmdcon.1.gz ${CMAKE_BINARY_DIR}/man/cmdcon-server.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${shipped_profiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/cmdcon/profiles)
install(FILES completions/cmdcon completions/cmdcon-server
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES README.md packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")

set(CPACK_PACKAGE_NAME cmdcon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the cmdcon developers")
set(CPACK_PACKAGE_CONTACT "cmdcon developers <maintainers@users.noreply.c-seed-dab9a087.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console client for text command servers on a TCP port")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssl and libedit are opened when a run needs them, not linked, so dpkg-shlibdeps cannot see
# them: named here, at the versions it gave while they were linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0), libedit2 (>= 2.11-20080614-0)")
include(CPack)
