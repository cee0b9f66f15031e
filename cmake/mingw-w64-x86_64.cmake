# Cross-compiles for 64-bit Windows with Debian's mingw-w64 posix-threads compiler
# (the win32-threads variant has no std::thread).
#
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# Libraries built for mingw by scripts/build-win-deps.sh live under REELHAUL_WIN_DEPS
# (default: <build folder>/deps/prefix); their pkg-config files are searched there only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT REELHAUL_WIN_DEPS)
  set(REELHAUL_WIN_DEPS "${CMAKE_BINARY_DIR}/deps/prefix")
endif()
set(REELHAUL_WIN_DEPS "${REELHAUL_WIN_DEPS}" CACHE PATH "Prefix of the libraries built for mingw")
# Compiler checks read this file again inside their own projects, in the same process: hand them
# the same prefix, or they would point the environment below at their scratch folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REELHAUL_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} "${REELHAUL_WIN_DEPS}")
# Qt for Windows (scripts/build-win-qt.sh) lives under a prefix of its own, kept outside the tree.
if(REELHAUL_WIN_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${REELHAUL_WIN_QT}")
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REELHAUL_WIN_QT)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never hand out the build machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${REELHAUL_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# zlib as libz.a, not its DLL import library: the programs link everything statically.
set(ZLIB_USE_STATIC_LIBS ON)
