#!/usr/bin/env bash
# The Windows stage: installs the cross toolchains and Wine, builds the dependencies (cached) and
# the Windows tree for x64 and x86 side by side, makes the installer of both (installer.sh) and
# runs it all under Wine (wine-test.sh). Skipped with a message only where the packages cannot be
# installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! scripts/install-deps.sh windows; then
  echo "windows stage skipped: the cross toolchains and Wine cannot be installed on this machine"
  exit 0
fi
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
start=$SECONDS
declare -A deps
while read -r host prefixes; do deps[$host]=$prefixes; done < <(scripts/windows/deps.sh)
echo "dependencies ready in $((SECONDS - start)) s"

# build_target BITS TOOLCHAIN HOST: one tree, build-windows-BITS. Configured afresh each time:
# pkg-config's answers are cached, and the dependencies' folders change with their versions.
build_target() {
  local dir=build-windows-$1
  cmake --fresh -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DKOTESSEL_WINDOWS_DEPS="${deps[$3]}" \
    -DCMAKE_BUILD_TYPE=Release -DKOTESSEL_TESTS=OFF -DKOTESSEL_BENCH=OFF >"$dir/stage.log" 2>&1 &&
    cmake --build "$dir" -j"$(( jobs / 2 ))" >>"$dir/stage.log" 2>&1 ||
    { tail -n 60 "$dir/stage.log"; echo "windows build for $1 failed (log: $dir/stage.log)"; return 1; }
}
mkdir -p build-windows-x64 build-windows-x86
build_target x64 toolchain-mingw-w64.cmake x86_64-w64-mingw32 & x64=$!
build_target x86 toolchain-mingw-w64-i686.cmake i686-w64-mingw32 & x86=$!
status=0
wait $x64 || status=1
wait $x86 || status=1
[ $status = 0 ] || exit 1
echo "windows builds (x64, x86) done in $((SECONDS - start)) s"
setup=$(scripts/windows/installer.sh build-windows-x64/bin build-windows-x86/bin build-windows-x64)
echo "installer $setup made in $((SECONDS - start)) s"
scripts/windows/wine-test.sh "$setup" build-windows-x64/bin build-windows-x86/bin
