# Arithmetic flags are part of kafmex's behaviour: every sum has a fixed
# order, so nothing may contract a multiply and an add into one rounding or
# regroup terms. 32-bit x86 builds must use SSE2 arithmetic, never x87 with
# its 80-bit intermediates.

# The flag sets come from cmake/kafmex_flags.txt, which kafmex_build.m and
# the Octave package's Makefile read too.
# kafmex_flag_set(<set> <var>): the flags of one set, as a list, with <MAP>
# replaced by the export map's path.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/kafmex_flags.txt" kafmex_flag_lines REGEX "^[a-z_0-9]+[ \t]")
function(kafmex_flag_set set out)
  set(flags "")
  foreach(line IN LISTS kafmex_flag_lines)
    if(line MATCHES "^${set}[ \t]+(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" value)
      string(REPLACE "<MAP>" "${PROJECT_SOURCE_DIR}/cmake/mexfunction.map" value "${value}")
      separate_arguments(flags UNIX_COMMAND "${value}")
    endif()
  endforeach()
  if(NOT flags)
    message(FATAL_ERROR "cmake/kafmex_flags.txt has no flag set ${set}")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

add_library(kafmex_flags INTERFACE)

if(MSVC)
  # Every Windows compiler but MinGW takes MSVC's command line: cl itself,
  # clang-cl and Intel's, which default to fast floating point. The core
  # also forbids contraction for cl by pragma. 32-bit x86 arithmetic is
  # SSE2 by default for all of them.
  kafmex_flag_set(msvc flags)
  target_compile_options(kafmex_flags INTERFACE ${flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    kafmex_flag_set(msvc_clang flags)
    target_compile_options(kafmex_flags INTERFACE ${flags})
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Intel")
    kafmex_flag_set(msvc_intel flags)
    target_compile_options(kafmex_flags INTERFACE ${flags})
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  kafmex_flag_set(compile flags)
  kafmex_flag_set(warnings warning_flags)
  target_compile_options(kafmex_flags INTERFACE ${flags} ${warning_flags})
  # 32-bit x86: the compiler, with this build's flags, defines __i386__.
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#ifndef __i386__\n#error not 32-bit x86\n#endif\nint main() { return 0; }"
                            KAFMEX_TARGET_X86_32)
  if(KAFMEX_TARGET_X86_32)
    kafmex_flag_set(x86_32 flags)
    target_compile_options(kafmex_flags INTERFACE ${flags})
  endif()
  if(NOT WIN32)
    kafmex_flag_set(threads flags)
    target_compile_options(kafmex_flags INTERFACE ${flags})
    target_link_options(kafmex_flags INTERFACE ${flags})
  endif()
endif()

# Refuse flags that would change the results, wherever they came from.
foreach(var CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELWITHDEBINFO)
  string(REGEX MATCH "-ffast-math|-Ofast|-ffp-contract=fast|-funsafe-math-optimizations|-fassociative-math"
         bad "${${var}}")
  if(bad)
    message(FATAL_ERROR "${var} holds ${bad}, which changes kafmex's floating-point results.")
  endif()
endforeach()

# The file extension the host prescribes for a plug-in on this platform.
function(kafmex_mex_extension out)
  if(KAFMEX_HOST STREQUAL "octave")
    set(ext ".mex")
  elseif(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(ext ".mexw64")
    else()
      set(ext ".mexw32")
    endif()
  elseif(APPLE)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "arm64|aarch64")
      set(ext ".mexmaca64")
    else()
      set(ext ".mexmaci64")
    endif()
  else()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(ext ".mexa64")
    else()
      set(ext ".mexglx")
    endif()
  endif()
  set(${out} "${ext}" PARENT_SCOPE)
endfunction()
