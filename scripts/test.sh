#!/usr/bin/env bash
# Installs what is missing, checks the layout of every source (scripts/format-check.sh), builds
# from scratch and runs the whole test suite: the normal build,
# its install into a moved prefix and the Python module built by pip from a clean clone
# (scripts/test-install.sh), the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer (leaks included), the concurrency tests under
# ThreadSanitizer, the Windows build under Wine (scripts/windows/test.sh), and a short run of every
# fuzz target. Warnings are errors in the normal build.
#   KOTESSEL_QUICK=1 scripts/test.sh   only the layout check, the normal build and the install test
#   KOTESSEL_FUZZ_SECONDS=N            length of each fuzz run (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== source layout"
scripts/format-check.sh

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_WERROR=ON -DKOTESSEL_TESTS=ON -DKOTESSEL_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== install into a moved prefix"
scripts/test-install.sh build

[ "${KOTESSEL_QUICK:-0}" = 1 ] && exit 0

echo "== Windows build under Wine"
scripts/windows/test.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_SANITIZE=address,undefined -DKOTESSEL_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer (concurrency tests)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_SANITIZE=thread -DKOTESSEL_BENCH=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -L concurrency -j"$jobs"

echo "== fuzz smoke run"
fuzz/run.sh "${KOTESSEL_FUZZ_SECONDS:-20}" build-fuzz
