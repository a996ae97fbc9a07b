#!/usr/bin/env bash
# The Windows stage: installs the cross toolchain and Wine, builds the dependencies (cached) and
# the Windows tree, and runs it under Wine (wine-test.sh). Skipped with a message only where the
# packages cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! scripts/install-deps.sh windows; then
  echo "windows stage skipped: the cross toolchain and Wine cannot be installed on this machine"
  exit 0
fi
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
start=$SECONDS
deps=$(scripts/windows/deps.sh)
echo "dependencies ready in $((SECONDS - start)) s"
# Configured afresh each time: pkg-config's answers are cached, and the dependencies' folders
# change with their versions.
cmake --fresh -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DKOTESSEL_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DKOTESSEL_TESTS=OFF -DKOTESSEL_BENCH=OFF >/dev/null
cmake --build build-windows -j"$jobs"
echo "windows build done in $((SECONDS - start)) s"
scripts/windows/wine-test.sh build-windows/bin
