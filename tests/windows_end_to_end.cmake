# The end-to-end tests of the Windows client: the host's own test programs (from the Linux
# build named by CMDCON_HOST_BUILD), run with this build's cmdcon.exe under Wine, against the
# host's cmdcon-server and scripted listeners on 127.0.0.1.
set(CMDCON_HOST_BUILD "" CACHE PATH "The Linux build whose end-to-end tests run cmdcon.exe")
if(NOT CMDCON_HOST_BUILD OR NOT CMDCON_WINE)
  message(STATUS "Windows end-to-end tests need CMDCON_HOST_BUILD and Wine; not added")
  return()
endif()

set(host_tests ${CMDCON_HOST_BUILD})
# Wine hands a program the DOS form of its path as its invocation name, where Windows would
# give it as typed.
string(REPLACE "/" "\\" invocation_name "Z:${CMAKE_BINARY_DIR}/cmdcon.exe")
set(windows_environment
  "CMDCON_LAUNCHER=${CMDCON_WINE}"
  "CMDCON_CLIENT=$<TARGET_FILE:cmdcon>"
  "CMDCON_SERVER=${CMDCON_HOST_BUILD}/cmdcon-server"
  "CMDCON_INVOCATION_NAME=${invocation_name}"
  "CMDCON_TEXT_MODE=crlf"
  "WINEDEBUG=-all")

# A suite a test, so that they run side by side.
foreach(suite Startup Forms/Connects Rows/ConsoleTable CommandLoop Connection/Faults Faults)
  string(REPLACE "/" "_" name ${suite})
  add_test(NAME windows_${name}
    COMMAND ${host_tests}/end_to_end_tests --gtest_filter=${suite}.*)
  set_tests_properties(windows_${name} PROPERTIES ENVIRONMENT "${windows_environment}")
endforeach()
add_test(NAME windows_Server COMMAND ${host_tests}/server_tests)
set_tests_properties(windows_Server PROPERTIES ENVIRONMENT "${windows_environment}")
