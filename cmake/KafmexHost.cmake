# The host the plug-ins are built for, and kafmex_add_plugin(), which makes
# one plug-in from one gateway source.
#
#   standin  our own libmx/libmex (host/), used by the tests
#   octave   GNU Octave, flags from mkoctfile
#   matlab   MATLAB, through FindMatlab's matlab_add_mex

kafmex_mex_extension(KAFMEX_MEX_EXT)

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
  # libmx and libmex are always looked for; their file extension is the
  # one the installation's mexext gives.
  find_package(Matlab REQUIRED)
  set(KAFMEX_MEX_EXT ".${Matlab_MEX_EXTENSION}")
else()
  message(FATAL_ERROR "KAFMEX_HOST must be standin, octave or matlab")
endif()

# kafmex_add_plugin(NAME SOURCE FOLDER): FOLDER "." puts the binary in the
# toolbox folder, "private" in its private/ folder.
function(kafmex_add_plugin name source folder)
  set(out_dir "${KAFMEX_TOOLBOX_DIR}")
  set(install_dir kafmex)
  if(NOT folder STREQUAL ".")
    set(out_dir "${KAFMEX_TOOLBOX_DIR}/${folder}")
    set(install_dir "kafmex/${folder}")
  endif()
  if(KAFMEX_HOST STREQUAL "matlab")
    # matlab_add_mex links with target_link_libraries' plain signature, so
    # everything goes through LINK_TO; a keyword call on the same target
    # would be refused.
    #   MODULE  a loadable module: a bundle on macOS, no import library on
    #           Windows.
    #   R2018a  the interleaved complex API, named rather than left to the
    #           installation's default, which is to change. Both APIs give
    #           the same data pointer for a real, full double array, and
    #           every mxGetPr call follows the check that its array is one
    #           (require_double_array), so the plug-ins behave the same
    #           under either.
    #   NO_IMPLICIT_LINK_TO_MATLAB_LIBRARIES, LINK_TO libmex libmx
    #           the C API's libraries only: for R2018a and later FindMatlab
    #           would also link the C++ engine and data array libraries,
    #           which Linux drops as unused but macOS needs at load time.
    # The MEX API version source that matlab_add_mex adds must stay
    # visible, so symbols keep the default visibility here; MATLAB's export
    # map (linked by matlab_add_mex) keeps all but mexFunction and the
    # version symbol local. kafmex_flags carries the worker threads' flags.
    matlab_add_mex(NAME ${name} MODULE R2018a SRC ${source} OUTPUT_NAME ${name}
      NO_IMPLICIT_LINK_TO_MATLAB_LIBRARIES
      LINK_TO ${Matlab_MEX_LIBRARY} ${Matlab_MX_LIBRARY} kafmex_flags)
  else()
    add_library(${name} MODULE ${source})
    if(KAFMEX_HOST STREQUAL "standin")
      target_link_libraries(${name} PRIVATE kafmex_mx kafmex_mex kafmex_flags)
      # GCC and Clang accept much of C++17 in C++14 mode with a warning
      # only: the stand-in builds (every target's, in CI) refuse it, so
      # that the plug-ins stay within what the oldest compilers take. Not
      # for the real hosts, whose headers are not ours.
      if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
        target_compile_options(${name} PRIVATE -pedantic-errors)
      endif()
    else()
      target_link_libraries(${name} PRIVATE kafmex_octave kafmex_flags)
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
      kafmex_flag_set(hidden hidden_flags)
      target_compile_options(${name} PRIVATE ${hidden_flags})
    endif()
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/filters
                             ${PROJECT_SOURCE_DIR}/engine)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${KAFMEX_MEX_EXT}"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${out_dir}"
    RUNTIME_OUTPUT_DIRECTORY "${out_dir}")
  foreach(cfg Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${cfg} CFG)
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY_${CFG} "${out_dir}"
      RUNTIME_OUTPUT_DIRECTORY_${CFG} "${out_dir}")
  endforeach()
  # Only mexFunction leaves the library.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KAFMEX_HOST STREQUAL "matlab")
    kafmex_flag_set(export_map map_flags)
    target_link_options(${name} PRIVATE ${map_flags})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${install_dir} RUNTIME DESTINATION ${install_dir})
endfunction()
