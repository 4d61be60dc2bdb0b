# Each folder's headers are reachable only by the targets that may use them: a folder gets an
# include root of its own in the build tree that holds nothing but a link to it, and only the
# targets linking that folder's library see the root. So `#include "client/..."` does not
# compile in net/, whose targets never see the client's roots, and the rooms of client/ see only
# the rooms they build on.
function(cmdcon_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The same for one header alone, for a target that may use that header and nothing else of its
# folder.
function(cmdcon_header_root target folder header)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder}-${header})
  if(NOT EXISTS ${root}/${folder}/${header})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endif()
  target_include_directories(${target} INTERFACE ${root})
endfunction()
