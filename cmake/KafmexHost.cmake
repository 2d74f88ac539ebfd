# The host the plug-ins are built for, and kafmex_add_plugin(), which makes
# one plug-in from one gateway source.
#
#   standin  our own libmx/libmex (host/), used by the tests
#   octave   GNU Octave, flags from mkoctfile
#   matlab   MATLAB, through FindMatlab's matlab_add_mex

kafmex_mex_extension(KAFMEX_MEX_EXT)
find_package(Threads REQUIRED)

if(KAFMEX_HOST STREQUAL "standin")
  add_subdirectory(${PROJECT_SOURCE_DIR}/host ${CMAKE_BINARY_DIR}/host)
elseif(KAFMEX_HOST STREQUAL "octave")
  find_program(KAFMEX_MKOCTFILE NAMES mkoctfile REQUIRED)
  function(kafmex_octave_config var out)
    execute_process(COMMAND ${KAFMEX_MKOCTFILE} -p ${var}
      OUTPUT_VARIABLE value ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "mkoctfile -p ${var} failed")
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    set(${out} "${value}" PARENT_SCOPE)
  endfunction()
  kafmex_octave_config(INCFLAGS octave_incflags)
  kafmex_octave_config(OCTAVE_LIBS octave_libs)
  kafmex_octave_config(OCTLIBDIR octave_libdir)
  add_library(kafmex_octave INTERFACE)
  target_compile_options(kafmex_octave INTERFACE ${octave_incflags})
  target_link_directories(kafmex_octave INTERFACE ${octave_libdir})
  target_link_libraries(kafmex_octave INTERFACE ${octave_libs})
  find_program(KAFMEX_OCTAVE_CLI NAMES octave-cli octave)
elseif(KAFMEX_HOST STREQUAL "matlab")
  find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY)
else()
  message(FATAL_ERROR "KAFMEX_HOST must be standin, octave or matlab")
endif()

function(kafmex_add_plugin name source)
  if(KAFMEX_HOST STREQUAL "matlab")
    matlab_add_mex(NAME ${name} SRC ${source} OUTPUT_NAME ${name})
  else()
    add_library(${name} MODULE ${source})
    if(KAFMEX_HOST STREQUAL "standin")
      target_link_libraries(${name} PRIVATE kafmex_mx kafmex_mex)
    else()
      target_link_libraries(${name} PRIVATE kafmex_octave)
    endif()
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core)
  # The worker pool's threads.
  target_link_libraries(${name} PRIVATE kafmex_flags Threads::Threads)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${KAFMEX_MEX_EXT}"
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${KAFMEX_TOOLBOX_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${KAFMEX_TOOLBOX_DIR}")
  foreach(cfg Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${cfg} CFG)
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY_${CFG} "${KAFMEX_TOOLBOX_DIR}"
      RUNTIME_OUTPUT_DIRECTORY_${CFG} "${KAFMEX_TOOLBOX_DIR}")
  endforeach()
  # Only mexFunction leaves the library.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KAFMEX_HOST STREQUAL "matlab")
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mexfunction.map")
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION toolbox RUNTIME DESTINATION toolbox)
endfunction()
