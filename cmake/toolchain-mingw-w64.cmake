# The Windows build for x64:
#   cmake -S . -B build-windows-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DKOTESSEL_WINDOWS_DEPS="$(scripts/windows/deps.sh x86_64-w64-mingw32)"
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOCOM_MINGW_HOST x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
