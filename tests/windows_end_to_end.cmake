# The end-to-end tests of the Windows client: the host's own test programs (from the Linux build
# named by CMDCON_HOST_BUILD) run with this build's cmdcon.exe under Wine, against the host's
# cmdcon-server and scripted listeners on 127.0.0.1. Their tests are found when CTest runs, so a
# new suite runs here with no edit; suites named Posix... need a POSIX client and are left out.
# cmdcon.exe builds without either; the test step says what it lacks, and fails, when it runs.
set(CMDCON_HOST_BUILD "" CACHE PATH "The Linux build whose end-to-end tests run cmdcon.exe")
if(NOT CMDCON_WINE)
  add_test(NAME windows.wine_missing
    COMMAND sh -c "echo 'The Windows tests need Wine (Debian: wine wine64)'; exit 1")
  return()
endif()

# Wine hands a program the DOS form of its path as its invocation name, where Windows would
# give it as typed.
string(REPLACE "/" "\\\\" invocation_name "Z:${CMAKE_BINARY_DIR}/cmdcon.exe")
list(JOIN CMDCON_WINE_LAUNCH " " launcher)
set(windows_environment
  "CMDCON_LAUNCHER=${launcher}"
  "CMDCON_CLIENT=$<TARGET_FILE:cmdcon>"
  "CMDCON_SERVER=${CMDCON_HOST_BUILD}/cmdcon-server"
  "CMDCON_INVOCATION_NAME=${invocation_name}"
  "CMDCON_TEXT_MODE=crlf"
  "WINEDEBUG=-all")

# One Wine server for the whole run, started before any test and warm: each test's first Wine
# program then starts in a fraction of a second instead of racing the others to start a server.
find_program(CMDCON_WINESERVER NAMES wineserver wineserver64
  PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
add_test(NAME windows_start_wine
  COMMAND sh -c "\"$1\" -p < /dev/null > /dev/null 2>&1 && shift && \"$@\" < /dev/null > /dev/null 2>&1; true"
    sh ${CMDCON_WINESERVER} ${CMDCON_WINE_LAUNCH} $<TARGET_FILE:cmdcon> --version)
add_test(NAME windows_stop_wine COMMAND ${CMDCON_WINESERVER} -k)
set_tests_properties(windows_start_wine PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "WINEDEBUG=-all")
set_tests_properties(windows_stop_wine PROPERTIES FIXTURES_CLEANUP wine)

# The tests themselves are listed from the host's programs each time CTest runs.
configure_file(windows_discovery.cmake.in windows_discovery.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/windows_discovery.cmake
  INPUT ${CMAKE_CURRENT_BINARY_DIR}/windows_discovery.cmake.in)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/windows_discovery.cmake)
