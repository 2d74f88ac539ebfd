# 32-bit x86 Linux (.mexglx) on an x86_64 host, with the system compiler's
# -m32 multilib. GCC's -m32 default arithmetic is x87 with 80-bit
# intermediates, which rounds differently: kafmex's flags
# (cmake/kafmex_flags.txt) add SSE2 arithmetic, since the compiler with -m32
# defines __i386__.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()
# The 32-bit programs run on the x86_64 build machine itself.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
