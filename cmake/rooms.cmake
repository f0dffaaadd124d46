# Each room of src/ is one library, and its headers are reached only through a folder of its own in
# the build tree that holds that room alone. A target therefore sees the rooms it links, directly or
# through the rooms below, and no other: an include that points the wrong way does not compile.
set(LEAFDOCK_ROOM_VIEWS "${CMAKE_BINARY_DIR}/rooms")

# Makes `<view>/<room>` a link to src/<room>, and gives `target` the view with `scope`.
function(leafdock_room_view target room scope)
  set(view "${LEAFDOCK_ROOM_VIEWS}/${target}")
  file(MAKE_DIRECTORY "${view}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${room}" "${view}/${room}" SYMBOLIC)
  target_include_directories(${target} ${scope} "${view}")
endfunction()

# The same for a room that shows only some of its headers: `<view>/<room>/<header>` links each of
# `headers` (paths relative to src/<room>), keeping their subfolders.
function(leafdock_room_view_of_headers target room)
  set(view "${LEAFDOCK_ROOM_VIEWS}/${target}")
  file(REMOVE_RECURSE "${view}")
  foreach(header IN LISTS ARGN)
    get_filename_component(folder "${view}/${room}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${room}/${header}" "${view}/${room}/${header}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${view}")
endfunction()

function(leafdock_room target)
  target_compile_options(${target} PRIVATE ${LEAFDOCK_WARNINGS})
  set_property(GLOBAL APPEND PROPERTY LEAFDOCK_ROOM_LIBRARIES ${target})
endfunction()
