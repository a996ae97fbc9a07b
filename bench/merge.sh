#!/usr/bin/env bash
# Merging three damaged 10-minute transfers of one 625/50 tape (15000 frames, 2.16 GB each) with
# `kotessel merge`, beside the floors of its I/O: cat of the three inputs (reading) and `kotessel
# copy` of one (writing through the server). Transfer 2 misses 250 frames, transfer 3 starts 500 frames late; each has 150
# frames damaged (a video block and an audio block) in places of its own. Prints the median wall
# time of RUNS runs (default 3) and the peak resident size of each, and what the merge says of itself.
#   bench/merge.sh [build-dir]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-3}
cli=$(realpath "$build/bin/kotessel")
[ -x "$cli" ] || { echo "merge.sh: $cli not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "merge.sh: ffmpeg missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "merge.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-merge.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet register >/dev/null
frame=144000
frames=15000

ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=600" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" -ac 2 -target pal-dv \
  -timecode 10:00:00:00 -metadata creation_time=2019-05-04T10:11:12Z "$work/tape.dv"

# damage FILE FIRST: frames FIRST, FIRST+100, ... get STA 7 in video block 7 of sequence 3 and the
# error code in audio block 2 of sequence 5.
damage() {
  local f
  for ((f = $2; f < $(($(stat -c %s "$1") / frame)); f += 100)); do
    printf '\x70' | dd of="$1" bs=1 seek=$((f * frame + 3 * 12000 + 7 * 80 + 3)) conv=notrunc status=none
    printf '\x80\x00\x80\x00' | dd of="$1" bs=1 seek=$((f * frame + 5 * 12000 + 38 * 80 + 8)) conv=notrunc status=none
  done
}
cp "$work/tape.dv" "$work/a.dv"
{ head -c $((6000 * frame)) "$work/tape.dv"; tail -c +$((6250 * frame + 1)) "$work/tape.dv"; } >"$work/b.dv"
tail -c +$((500 * frame + 1)) "$work/tape.dv" >"$work/c.dv"
damage "$work/a.dv" 0; damage "$work/b.dv" 33; damage "$work/c.dv" 66

run1() {  # sets T (wall seconds) and M (peak KiB)
  local a b
  a=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"${OUT:-$work/out.log}" 2>"$work/err.log" || {
    echo "merge.sh: failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
  b=$(date +%s%N)
  T=$(awk -v d=$((b - a)) 'BEGIN { printf "%.3f", d / 1e9 }')
  M=$(tail -n 1 "$work/rss")
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load: $(uptime)"
printf "%-44s %9s %9s\n" task seconds peak.KiB
ks=() rs=() cs=() km=0 rm_=0 cm=0
for ((i = 0; i < runs; i++)); do
  rm -f "$work/best.dv" "$work/copy.dv"
  run1 "$cli" --quiet merge "$work/a.dv" "$work/b.dv" "$work/c.dv" -o "$work/best.dv" --json
  ks+=("$T"); ((M > km)) && km=$M
  cp "$work/out.log" "$work/report.json"
  OUT=/dev/null run1 cat "$work/a.dv" "$work/b.dv" "$work/c.dv"
  rs+=("$T"); ((M > rm_)) && rm_=$M
  run1 "$cli" --quiet copy "$work/a.dv" "$work/copy.dv"
  cs+=("$T"); ((M > cm)) && cm=$M
done
row() { printf "%-44s %9.3f %9d\n" "$1" "$2" "$3"; }
row "merge 3 x 10 min 625/50" "$(median "${ks[@]}")" "$km"
row "  cat of the three inputs (reading floor)" "$(median "${rs[@]}")" "$rm_"
row "  copy of one input (writing floor)" "$(median "${cs[@]}")" "$cm"
size=$(stat -c %s "$work/best.dv")
damaged=$(sed -n '/"summary"/,$ s/.*"damaged_frames": \([0-9]*\).*/\1/p' "$work/report.json" | head -n 1)
echo "  output: $((size / frame)) frames (tape: $frames), damaged after merge: $damaged"
