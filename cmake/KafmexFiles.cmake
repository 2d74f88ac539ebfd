# The compiled files of kafmex, read from cmake/kafmex_files.txt (which
# says what each line means):
#   KAFMEX_FILES            every compiled file's name, in the list's order
#   KAFMEX_FILE_SOURCE_<n>  its gateway source, relative to the tree
#   KAFMEX_FILE_FOLDER_<n>  its folder in the toolbox: "." or "private"
#   KAFMEX_ALL_PLUGINS      the files with counts and a worked example, the
#                           plug-ins that the table-driven tests go through
# A gateway source in plugins/ or toolbox/private/ that the list does not
# name stops the configuration: it would silently go unbuilt.

set(KAFMEX_FILES_LIST "${CMAKE_CURRENT_LIST_DIR}/kafmex_files.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KAFMEX_FILES_LIST}")
file(STRINGS "${KAFMEX_FILES_LIST}" kafmex_file_lines REGEX "^ *(file|counts) ")
set(KAFMEX_FILES "")
set(KAFMEX_ALL_PLUGINS "")
set(kafmex_current "")
foreach(line IN LISTS kafmex_file_lines)
  if(line MATCHES "^file +([a-z_0-9]+) +([^ ]+) +([^ ]+) *$")
    set(kafmex_current "${CMAKE_MATCH_1}")
    list(APPEND KAFMEX_FILES "${kafmex_current}")
    set(KAFMEX_FILE_SOURCE_${kafmex_current} "${CMAKE_MATCH_2}")
    set(KAFMEX_FILE_FOLDER_${kafmex_current} "${CMAKE_MATCH_3}")
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2}")
      message(FATAL_ERROR "cmake/kafmex_files.txt: ${CMAKE_MATCH_2} does not exist")
    endif()
  elseif(line MATCHES "^ +counts " AND kafmex_current)
    list(APPEND KAFMEX_ALL_PLUGINS "${kafmex_current}")
  else()
    message(FATAL_ERROR "cmake/kafmex_files.txt: cannot read the line '${line}'")
  endif()
endforeach()

file(GLOB kafmex_gateway_sources RELATIVE "${PROJECT_SOURCE_DIR}"
     "${PROJECT_SOURCE_DIR}/plugins/*.cpp" "${PROJECT_SOURCE_DIR}/toolbox/private/*.cpp")
foreach(source IN LISTS kafmex_gateway_sources)
  set(listed OFF)
  foreach(name IN LISTS KAFMEX_FILES)
    if(KAFMEX_FILE_SOURCE_${name} STREQUAL source)
      set(listed ON)
    endif()
  endforeach()
  if(NOT listed)
    message(FATAL_ERROR "${source} is not in cmake/kafmex_files.txt: add a line 'file NAME ${source} FOLDER'")
  endif()
endforeach()
