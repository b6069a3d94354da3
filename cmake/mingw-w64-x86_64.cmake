# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix). The POSIX
# threads flavour is the one whose standard library has std::thread, std::jthread and
# std::stop_token. The runtime is linked statically, so the programs need no DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KLX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KLX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KLX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KLX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KLX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs and the discovery of their tests run under Wine on the build machine.
set(KLX_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "Wine loader for the Windows programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${KLX_WINE})
