#!/usr/bin/env bash
# The XML damage report against the JSON one, on a 60-minute 625/50 capture (12.96 GB, ffmpeg's
# 60-second clip sixty times over) and on its first 10 minutes: `check --xml -o FILE` beside
# `check --json > FILE`, median wall time of RUNS (default 3) alternating runs each, their ratio
# (goal: XML within 10% of JSON) and peak resident sizes, which must not grow with the tape
# (10 min against 60 min within 10%). Every frame of ffmpeg's clips repeats its sequence number, so
# the XML carries an element for nearly every frame: the report's heaviest case.
#   bench/check-xml.sh [build-dir]      (needs some 16 GB free in $TMPDIR)
set -euo pipefail
build=${1:-build}
runs=${RUNS:-3}
cli=$(realpath "$build/bin/kotessel")
[ -x "$cli" ] || { echo "check-xml.sh: $cli not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "check-xml.sh: ffmpeg missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "check-xml.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-check-xml.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet register >/dev/null

ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -ac 2 -target pal-dv "$work/60s.dv"
for i in $(seq 10); do cat "$work/60s.dv"; done >"$work/10min.dv"
for i in $(seq 6); do cat "$work/10min.dv"; done >"$work/60min.dv"
rm "$work/60s.dv"

# run1 OUT CMD...: one run, standard output to OUT; sets T (wall seconds) and M (peak KiB).
run1() {
  local out=$1 a b
  shift
  rm -f "$out"  # always a file of $work
  a=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$out" 2>"$work/stderr.log" || {
    echo "check-xml.sh: failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  b=$(date +%s%N)
  T=$(awk -v d=$((b - a)) 'BEGIN { printf "%.4f", d / 1e9 }')
  M=$(tail -n 1 "$work/rss")
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load: $(uptime)"
printf "%-34s %9s %9s %8s %-9s %-4s %9s %9s %10s\n" task xml json ratio goal met xml.KiB json.KiB xml.bytes
declare -A rss
for clip in 10min 60min; do
  in="$work/$clip.dv"
  xs=() js=() xk=0 jk=0
  for ((i = 0; i < runs; i++)); do
    run1 "$work/xml.stdout" "$cli" --quiet check "$in" --xml -o "$work/r.xml" -y; xs+=("$T"); ((M > xk)) && xk=$M
    run1 "$work/r.json" "$cli" --quiet check "$in" --json; js+=("$T"); ((M > jk)) && jk=$M
  done
  rss[$clip]="$xk $jk"
  awk -v l="check $clip 625 --xml vs --json" -v x="$(median "${xs[@]}")" -v j="$(median "${js[@]}")" \
    -v xk="$xk" -v jk="$jk" -v bytes="$(stat -c %s "$work/r.xml")" 'BEGIN {
    r = x / j; printf "%-34s %9.3f %9.3f %7.2fx %-9s %-4s %9d %9d %10d\n", l, x, j, r, "<= 1.10x",
      (r <= 1.10) ? "yes" : "NO", xk, jk, bytes }'
done
read -r x1 j1 <<<"${rss[10min]}"
read -r x2 j2 <<<"${rss[60min]}"
awk -v a="$x1" -v b="$x2" -v c="$j1" -v d="$j2" 'BEGIN {
  dx = (b - a) / a * 100; dj = (d - c) / c * 100
  printf "peak memory 10 min -> 60 min: xml %d -> %d KiB (%+.1f%%, %s), json %d -> %d KiB (%+.1f%%)\n",
    a, b, dx, (dx <= 10 && dx >= -10) ? "flat" : "NOT FLAT", c, d, dj }'
