# The Windows build for x86:
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake \
#         -DKOTESSEL_WINDOWS_DEPS="$(scripts/windows/deps.sh i686-w64-mingw32)"
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KOCOM_MINGW_HOST i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
