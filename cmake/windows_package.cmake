# The Windows download: cmdcon.exe with the README, the docs and the licence as text files that
# Notepad reads, in a zip made by CPack. The docs keep their names, which the README's links use.
install(TARGETS cmdcon RUNTIME DESTINATION .)
install(FILES ${shipped_profiles} DESTINATION ./profiles)

# Windows text: every line feed a CR LF. Made again whenever the source changes.
file(GLOB pages RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/*.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs)
foreach(document IN LISTS pages ITEMS README.md:README.txt LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" names ${document})
  list(GET names 0 source)
  list(GET names -1 target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/${target} "${text}")
  get_filename_component(folder ${target} DIRECTORY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${target} DESTINATION ./${folder})
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cmdcon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The cmdcon authors")
set(CPACK_PACKAGE_FILE_NAME cmdcon-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
