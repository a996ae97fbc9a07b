#!/usr/bin/env bash
# Runs the CLI beside Debian's ffmpeg on the same clips in one run and prints the ratios of wall
# time (ffmpeg / kotessel: above 1 means kotessel is faster) and of peak memory.
#   bench/compare.sh [build-dir] [--long-frames]
# Clips: 60 seconds and 10 minutes of 625/50 DV with 48 kHz audio, made with ffmpeg.
set -euo pipefail
build=${1:-build}
long_frames=${2:-}
cli=$(realpath "$build/bin/kotessel")
[ -x "$cli" ] || { echo "compare.sh: $cli not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare.sh: ffmpeg missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet register >/dev/null

make_clip() {  # seconds file
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$1" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$1" -ac 2 -target pal-dv "$2"
}

# measure NAME COMMAND...: sets SECS and KB (wall seconds, peak resident kilobytes)
measure() {
  local log="$work/time.log"
  /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || {
    echo "compare.sh: failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  read -r SECS KB <"$log"
}

row() {  # label kotessel-secs kotessel-kb ffmpeg-secs ffmpeg-kb
  awk -v l="$1" -v ks="$2" -v kk="$3" -v fs="$4" -v fk="$5" 'BEGIN {
    ks = (ks < 0.005) ? 0.005 : ks;
    printf "%-28s %9.2f %9.2f %7.2fx %10d %10d %7.2fx\n", l, ks, fs, fs / ks, kk, fk, fk / kk }'
}

printf "%-28s %9s %9s %8s %10s %10s %8s\n" "task" "kotessel" "ffmpeg" "speed" "kot.KiB" "ffm.KiB" "memory"
for item in "60s:60" "10min:600"; do
  name=${item%%:*}; secs=${item##*:}
  clip="$work/$name.dv"
  make_clip "$secs" "$clip"

  measure "$cli" --quiet audio "$clip" -o "$work/a.wav"; ks=$SECS; kk=$KB
  measure ffmpeg -v error -y -i "$clip" -vn -f s16le "$work/a.raw"; row "audio $name" "$ks" "$kk" "$SECS" "$KB"
  rm -f "$work/a.wav" "$work/a.raw"

  measure "$cli" --quiet copy "$clip" "$work/c.dv"; ks=$SECS; kk=$KB
  measure ffmpeg -v error -y -i "$clip" -c copy -f dv "$work/c2.dv"; row "copy $name" "$ks" "$kk" "$SECS" "$KB"
  rm -f "$work/c.dv" "$work/c2.dv"

  if [ "$name" = "60s" ] || [ "$long_frames" = "--long-frames" ]; then
    mkdir -p "$work/k" "$work/f"
    measure "$cli" --quiet frames "$clip" -o "$work/k" --format ppm; ks=$SECS; kk=$KB
    measure ffmpeg -v error -y -i "$clip" -f image2 "$work/f/%06d.ppm"; row "frames ppm $name" "$ks" "$kk" "$SECS" "$KB"
    rm -rf "$work/k" "$work/f"
  fi
  rm -f "$clip"
done
