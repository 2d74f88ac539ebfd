# 32-bit Windows (.mexw32) with Debian's mingw-w64 cross compiler. Its
# default arithmetic is x87; SSE2 is required for kafmex's results.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(kafmex_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
