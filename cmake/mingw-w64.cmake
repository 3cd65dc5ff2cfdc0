# Cross-builds quorvel.exe and its tests for 64-bit Windows with Debian's mingw-w64, statically
# linked so that the .exe runs on its own; wine64 runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks in GCC 12.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64})
endif()

# The picture libraries, cross-built by tools/windows-libraries, whose prefix it prints.
if(DEFINED ENV{QUORVEL_WINDOWS_LIBRARIES})
  set(QUORVEL_WINDOWS_LIBRARIES $ENV{QUORVEL_WINDOWS_LIBRARIES} CACHE PATH
      "Prefix of the picture libraries built for Windows (tools/windows-libraries)")
endif()
if(QUORVEL_WINDOWS_LIBRARIES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_WINDOWS_LIBRARIES})
  # Debian's mingw zlib beside them, which libtiff's requires.
  set(ENV{PKG_CONFIG_LIBDIR}
      ${QUORVEL_WINDOWS_LIBRARIES}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
