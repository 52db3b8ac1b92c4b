# Cross-build for 64-bit Windows with mingw-w64 (posix thread model); the programs run alone, without
# the compiler's runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELK_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELK_MINGW}-windres)
set(CMAKE_AR ${VELK_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELK_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# the mingw root, then the folder of the cross-built dependencies
set(CMAKE_FIND_ROOT_PATH /usr/${VELK_MINGW} ${VELK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# static archives before import libraries: zlib also ships a DLL
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# the main thread gets the 8 MiB stack of a Linux process: the compiler descends recursively
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--stack,8388608")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# test programs run under wine
find_program(VELK_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELK_WINE})

# headers without a package of their own (Vulkan, SPIR-V) come from the dependency folder
if(VELK_WINDOWS_DEPS)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELK_WINDOWS_DEPS)
  set(CMAKE_C_FLAGS_INIT "-isystem ${VELK_WINDOWS_DEPS}/include")
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${VELK_WINDOWS_DEPS}/include -D_USE_MATH_DEFINES")
endif()
