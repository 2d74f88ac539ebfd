# 64-bit Windows (.mexw64) with Debian's mingw-w64 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kafmex_mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
