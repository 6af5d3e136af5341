# Cross-building the Windows program with Debian's mingw-w64: 32-bit (i686),
# so that it runs on 32-bit and 64-bit Windows alike. Tests run under Wine.
#
# KESTRON_MINGW_THREADS picks the compiler's thread model: "win32" (the
# default) for the program that ships, whose runtime then needs nothing
# newer than Windows XP; "posix" for the unit tests, which need std::thread
# (GoogleTest) and whose runtime (winpthreads) needs Windows Vista.
if(NOT KESTRON_MINGW_THREADS)
  set(KESTRON_MINGW_THREADS win32)
endif()
# try_compile projects read this file again: hand them the choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRON_MINGW_THREADS)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${KESTRON_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${KESTRON_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No extra DLLs: the C++ runtime is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
