#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) and runs each for SECONDS.
#   fuzz/run.sh [SECONDS] [BUILD_DIR]        KOTESSEL_JOBS=N caps the build's parallelism
# Prints the executions of every target and their total; exits non-zero on any finding (crash,
# leak, undefined behaviour, time-out), leaving the input in BUILD_DIR/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
build=${2:-build-fuzz}
jobs=${KOTESSEL_JOBS:-$(nproc)}
here=$(pwd)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOTESSEL_FUZZ=ON \
  -DKOTESSEL_TESTS=OFF -DKOTESSEL_BENCH=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 2; }
rm -f "$build.configure.log"
cmake --build "$build" -j"$jobs" --target fuzz_all >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; exit 2; }

bin="$build/bin"
seeds="$build/seeds"
mkdir -p "$seeds/frames" "$seeds/clips" "$seeds/damaged" "$build/findings"
"$bin/fuzz_seeds" "$seeds/frames" "$seeds/clips" "$seeds/damaged"

# libdv reports damaged audio on stderr for almost every input; the logs keep only libFuzzer's lines.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$here/fuzz/ubsan.supp
export LSAN_OPTIONS=suppressions=$here/fuzz/lsan.supp

total=0
status=0
run() {  # target seed-dir max_len [libFuzzer options...]
  local target=$1 seed=$2 maxlen=$3 corpus="$build/corpus/$1" log="$build/$1.log"
  shift 3
  if [ ! -x "$bin/$target" ]; then
    printf "%-16s %10s (not built: its modules are not in this tree)\n" "$target" "-"
    return
  fi
  mkdir -p "$corpus"
  if "$bin/$target" -max_total_time="$secs" -max_len="$maxlen" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$@" "$corpus" "$seed" >"$log" 2>&1; then
    :
  else
    status=1
    echo "$target: FINDING (log $log, input in $build/findings)" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|#[0-9]+ 0x' "$log" | head -n 40 >&2 || true
  fi
  local execs
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  if [ -z "$execs" ]; then  # a crash ends the run before the final figures
    execs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  fi
  execs=${execs:-0}
  total=$((total + execs))
  local cov
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  printf "%-16s %10s executions in %ss  (%s)\n" "$target" "$execs" "$secs" "${cov:-no coverage line}"
}
run fuzz_dvaudio "$seeds/frames" 150000
run fuzz_demux "$seeds/clips" 440000
run fuzz_tessel "$seeds/clips" 440000
# Seeds kept in the tree: files the project's own tools wrote (idlc, kocom-regsvr, .rgs scripts).
run fuzz_registry "$here/fuzz/seeds/registry" 65536 -dict="$here/fuzz/registry.dict"
run fuzz_registrar "$here/fuzz/seeds/registrar" 16384 -dict="$here/fuzz/registrar.dict"
run fuzz_typelib "$here/fuzz/seeds/typelib" 65536
run fuzz_resources "$here/fuzz/seeds/resources" 65536
run fuzz_picture "$here/fuzz/seeds/picture" 65536 -dict="$here/fuzz/picture.dict"
run fuzz_timesyntax "$here/fuzz/seeds/timesyntax" 64
run fuzz_wav "$here/fuzz/seeds/wav" 65536 -dict="$here/fuzz/wav.dict"
run fuzz_dvpacks "$seeds/frames" 288000
run fuzz_dvdamage "$seeds/damaged" 288000
printf "%-16s %10s executions\n" "total" "$total"
exit $status
