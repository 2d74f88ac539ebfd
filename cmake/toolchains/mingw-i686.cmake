# 32-bit Windows (.mexw32) with Debian's mingw-w64 cross compiler. Its
# default arithmetic is x87: kafmex's flags (cmake/kafmex_flags.txt) add
# SSE2 arithmetic, since the compiler defines __i386__.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(kafmex_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
