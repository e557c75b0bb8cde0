# Cross build for 64-bit Windows with mingw-w64 (posix threads variant).
#
# The C++ runtime is linked statically into every DLL and program, so that
# ZORPlatform.dll and ZORMatVisuAlgo.dll need nothing but each other and the
# system DLLs, and the test programs run under Wine straight from the build
# tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOR_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the cross sysroot and from the
# prefixes given in CMAKE_PREFIX_PATH (where the Windows build of this
# library is installed, for a client); programs (the build tools) from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZOR_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libgcc, libstdc++ and winpthread into the binaries; our own
# DLLs are still linked through their import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Programs built here run under Wine's 64-bit loader, through a runner that
# keeps Wine's background processes off the tests' output, in a Wine prefix
# of the build tree's own: Wine keeps its state there, not in the home
# directory.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZOR_WINE64 NAMES wine64 PATHS /usr/lib/wine)
  find_program(ZOR_WINESERVER64 NAMES wineserver64 wineserver PATHS /usr/lib/wine)
  if(ZOR_WINE64 AND ZOR_WINESERVER64)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINE=${ZOR_WINE64} WINESERVER=${ZOR_WINESERVER64}
        WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
        sh ${CMAKE_CURRENT_LIST_DIR}/ZORWineRun.sh)
  else()
    message(WARNING "wine64 not found: the Windows programs built here cannot be run")
  endif()
endif()
