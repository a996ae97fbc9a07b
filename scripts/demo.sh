#!/usr/bin/env bash
# Installs what building and running the CLI needs, builds it, then makes a sample clip and shows
# what the server reads from it: each command as typed, then what it printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Building kotessel..."
{ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_TESTS=OFF -DKOTESSEL_BENCH=OFF &&
  cmake --build build -j"$(nproc)" --target kotessel; } >"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; echo "demo: the build failed" >&2; exit 1; }

run() {
  printf '$ %s\n' "$*"
  "$@"
}
mkdir -p build/demo
cli=build/bin/kotessel
# -y: the outputs of an earlier run are replaced
run $cli demo build/demo/sample.dv --seconds 10 -y
run $cli info build/demo/sample.dv
run $cli audio build/demo/sample.dv -o build/demo/sample.wav -y
run $cli frames build/demo/sample.dv -o build/demo/frames --count 1 --format png -y
