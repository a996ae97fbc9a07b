#!/usr/bin/env bash
# A WAV past 4 GiB end to end: `kotessel audio` of a long 625/50 file (default 7 hours, 48 kHz
# stereo: 4.8 GB of samples) must come out as RF64, and ffmpeg must read it back sample for
# sample. The DV file is sparse: a 10-second tone at the start of every hour, holes between that
# read as frames of zeros (silence). Prints the times and the sizes; exits non-zero on a mismatch.
# Too long for CI: run by hand or nightly.
#   bench/rf64-long.sh [build-dir] [hours]
set -euo pipefail
build=${1:-build}
hours=${2:-7}
cli=$(realpath "$build/bin/kotessel")
[ -x "$cli" ] || { echo "rf64-long.sh: $cli not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "rf64-long.sh: ffmpeg missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-rf64.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet demo "$work/tone.dv" --seconds 10 -y >/dev/null

frame=144000
frames=$((hours * 3600 * 25))
truncate -s $((frames * frame)) "$work/long.dv"
for ((h = 0; h < hours; h++)); do
  dd if="$work/tone.dv" of="$work/long.dv" bs=$frame seek=$((h * 90000)) conv=notrunc status=none
done

# seconds NAME CMD...: runs CMD, prints how long it took.
seconds() {
  local name=$1 a b
  shift
  a=$(date +%s%N)
  "$@"
  b=$(date +%s%N)
  awk -v n="$name" -v d=$((b - a)) 'BEGIN { printf "%-28s %8.1f s\n", n, d / 1e9 }'
}

echo "DV file: $frames frames, $(stat -c %s "$work/long.dv") bytes ($(du -k "$work/long.dv" | cut -f1) KiB on disk)"
# libdv says "# no audio" on standard error for every frame of zeros.
seconds "kotessel audio" "$cli" --quiet audio "$work/long.dv" -o "$work/long.wav" 2>"$work/stderr"
echo "kotessel's standard error: $(grep -vc '^# no audio$' "$work/stderr" || true) lines besides libdv's $(grep -c '^# no audio$' "$work/stderr" || true)"
size=$(stat -c %s "$work/long.wav")
want=$((frames * 1920 * 4))
layout=RIFF header=44
if [ $want -gt $((0xFFFFFFFF - 36)) ]; then layout=RF64 header=80; fi
echo "WAV: $size bytes, $(head -c 4 "$work/long.wav") header, $((size - header)) bytes of samples (expected $want, $layout)"
[ "$(head -c 4 "$work/long.wav")" = $layout ] || { echo "rf64-long.sh: not $layout" >&2; exit 1; }
[ $((size - header)) -eq $want ] || { echo "rf64-long.sh: wrong data size" >&2; exit 1; }

ours() { tail -c +$((header + 1)) "$work/long.wav" | md5sum | cut -d' ' -f1 >"$work/ours"; }
theirs() {
  ffmpeg -nostdin -hide_banner -loglevel error -i "$work/long.wav" -f s16le -acodec pcm_s16le - | md5sum |
    cut -d' ' -f1 >"$work/theirs"
}
seconds "md5 of the WAV's samples" ours
seconds "ffmpeg reading it back" theirs
echo "samples: $(cat "$work/ours") (the WAV), $(cat "$work/theirs") (ffmpeg)"
[ "$(cat "$work/ours")" = "$(cat "$work/theirs")" ] || { echo "rf64-long.sh: ffmpeg reads other samples" >&2; exit 1; }
echo "ffmpeg reads the $layout sample for sample"
