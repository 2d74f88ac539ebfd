# 32-bit x86 Linux (.mexglx) on an x86_64 host, with the system compiler's
# -m32 multilib. Arithmetic is SSE2: GCC's -m32 default is x87 with 80-bit
# intermediates, which rounds differently and must never be used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(kafmex_i686_flags "-m32 -msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "${kafmex_i686_flags}")
set(CMAKE_CXX_FLAGS_INIT "${kafmex_i686_flags}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()
# The 32-bit programs run on the x86_64 build machine itself.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
