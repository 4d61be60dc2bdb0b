# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable that needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(CMDCON_WINE NAMES wine wine64)
# Wine 8.0 fails about one start in several thousand, at once and before the program runs
# ("failed to map the shared user data"), when the kernel has put part of the address space
# Wine reserves elsewhere at random; started with that randomization off, it does not fail.
find_program(CMDCON_SETARCH setarch)
if(CMDCON_WINE)
  if(CMDCON_SETARCH)
    set(CMDCON_WINE_LAUNCH ${CMDCON_SETARCH} -R ${CMDCON_WINE})
  else()
    set(CMDCON_WINE_LAUNCH ${CMDCON_WINE})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMDCON_WINE_LAUNCH})
endif()
