# Shared part of the Windows cross toolchains (Debian's mingw-w64 compilers
# with the posix thread model). Included with kafmex_mingw_triplet set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${kafmex_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kafmex_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${kafmex_mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kafmex_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++ runtime, libgcc and winpthread go into every binary, so that a
# plug-in needs nothing but the system's DLLs and the host's.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
