# Refuses an include that climbs out of its folder ("../output/console.h"): it would reach a
# room's headers past the include roots that keep dependencies pointing one way.
# Run as a script: cmake -DSOURCES=<list file> -DSTAMP=<file> -P no_relative_includes.cmake
file(STRINGS ${SOURCES} files)
set(found "")
foreach(source IN LISTS files)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\.")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include climbs out of its folder; name the header from the top:${found}")
endif()
file(TOUCH ${STAMP})
