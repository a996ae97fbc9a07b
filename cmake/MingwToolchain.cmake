# What both Windows toolchain files share (toolchain-mingw-w64.cmake for x64,
# toolchain-mingw-w64-i686.cmake for x86, which set CMAKE_SYSTEM_PROCESSOR and KOCOM_MINGW_HOST):
# mingw-w64's cross compiler (its POSIX thread model, for std::mutex), the platform's resource
# compiler and, for type libraries, its IDL compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KOCOM_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOCOM_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KOCOM_MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KOCOM_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built dependencies (scripts/windows/deps.sh prints them, ':'-separated): their
# pkg-config files are the only ones read, and their folders count as roots of the target.
set(KOTESSEL_WINDOWS_DEPS "" CACHE STRING "Prefixes of the Windows build's dependencies (':'-separated)")
if(KOTESSEL_WINDOWS_DEPS)
  string(REPLACE ":" ";" _kotessel_deps "${KOTESSEL_WINDOWS_DEPS}")
  set(_kotessel_pc "")
  foreach(_dir ${_kotessel_deps})
    list(APPEND CMAKE_FIND_ROOT_PATH ${_dir})
    list(APPEND _kotessel_pc ${_dir}/lib/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" _kotessel_pc "${_kotessel_pc}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_kotessel_pc}")
endif()
