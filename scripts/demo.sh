#!/usr/bin/env bash
# Installs what is missing, builds, then makes a sample clip and shows what the server reads from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kotessel
mkdir -p build/demo
cli=build/bin/kotessel
set -x
$cli demo build/demo/sample.dv --seconds 10
$cli info build/demo/sample.dv
$cli audio build/demo/sample.dv -o build/demo/sample.wav
$cli frames build/demo/sample.dv -o build/demo/frames --count 1 --format png
