# How the program's libraries stand on their floors (docs/architecture.md has the table).
#
# qvl_headers(TARGET FOLDER) gives the target an include root of its own that holds only its
# folder, as a link back into the source tree: "#include "FOLDER/File.h"" works in the target
# itself and in whatever links it, and nowhere else. A source that includes a header of a library
# it does not link therefore fails to compile, so an upward include cannot creep in unnoticed;
# tests/layering checks the floors themselves.
function(qvl_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# qvl_library(NAME FOLDER) makes the static library of a folder from its *.cpp files.
function(qvl_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  qvl_headers(${name} ${folder})
endfunction()
