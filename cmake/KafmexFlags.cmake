# Arithmetic flags are part of kafmex's behaviour: every sum has a fixed
# order, so nothing may contract a multiply and an add into one rounding or
# regroup terms. 32-bit x86 builds must use SSE2 arithmetic, never x87 with
# its 80-bit intermediates.

add_library(kafmex_flags INTERFACE)

if(MSVC)
  # Every Windows compiler but MinGW takes MSVC's command line: cl itself,
  # clang-cl and Intel's, which default to fast floating point. The core
  # also forbids contraction for cl by pragma; clang-cl and Intel's are
  # told so here. 32-bit x86 arithmetic is SSE2 by default for all of them.
  target_compile_options(kafmex_flags INTERFACE /fp:precise /W3)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(kafmex_flags INTERFACE /clang:-ffp-contract=off)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Intel")
    target_compile_options(kafmex_flags INTERFACE /Qfma-)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kafmex_flags INTERFACE
    -ffp-contract=off -fno-fast-math -Wall -Wextra)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86|AMD64|amd64")
    target_compile_options(kafmex_flags INTERFACE -msse2 -mfpmath=sse)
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
