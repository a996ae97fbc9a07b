#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) and runs each for SECONDS.
#   fuzz/run.sh [SECONDS] [BUILD_DIR]
# Prints the executions of every target and their total; exits non-zero on any finding, leaving
# the crashing input in BUILD_DIR/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
build=${2:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_FUZZ=ON \
  -DKOTESSEL_TESTS=OFF -DKOTESSEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_seeds fuzz_dvaudio fuzz_demux fuzz_tessel >/dev/null
bin="$build/bin"
seeds="$build/seeds"
mkdir -p "$seeds/frames" "$seeds/clips" "$build/findings"
"$bin/fuzz_seeds" "$seeds/frames" "$seeds/clips"

total=0
status=0
run() {  # target corpus-seed-dir max_len
  local target=$1 seed=$2 maxlen=$3 corpus="$build/corpus/$1" log="$build/$1.log"
  mkdir -p "$corpus"
  if ASAN_OPTIONS=detect_leaks=1 "$bin/$target" -max_total_time="$secs" -max_len="$maxlen" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" "$seed" \
      >"$log" 2>&1; then
    :
  else
    status=1
    echo "$target: FINDING (see $log and $build/findings)" >&2
    tail -n 30 "$log" >&2
  fi
  local execs
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  execs=${execs:-0}
  total=$((total + execs))
  printf "%-14s %10s executions in %ss\n" "$target" "$execs" "$secs"
}
run fuzz_dvaudio "$seeds/frames" 150000
run fuzz_demux "$seeds/clips" 440000
run fuzz_tessel "$seeds/clips" 440000
printf "%-14s %10s executions\n" "total" "$total"
exit $status
