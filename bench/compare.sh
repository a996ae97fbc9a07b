#!/usr/bin/env bash
# Runs the CLI beside its anchors (Debian's ffmpeg and ffprobe, cp, dd, a bare libdv loop) on the
# same clips in one run. Each row prints kotessel's and the anchor's median wall time, their
# ratio (kotessel / anchor: below 1 means kotessel is faster), the goal and whether it is met,
# and both peak resident sizes. The two commands of a row alternate, RUNS times each (default 3;
# startup 15); the machine's load is printed first, since a shared machine makes times drift.
#   bench/compare.sh [build-dir] [--long]
# Clips: 60 seconds and 10 minutes of 625/50 and of 525/60, with 48 kHz audio, made with ffmpeg
# (the long clip is the short one ten times over). Frames and encode run on the 60-second clips;
# --long runs them on the 10-minute clips too (frames then writes some 20 GB of pictures).
# Last comes kotessel's peak memory of each command on both clip lengths, which must agree
# within 10%. ONLY=REGEX runs just the rows whose label matches (the clips are still made).
set -euo pipefail
build=${1:-build}
long=${2:-}
runs=${RUNS:-3}
cli=$(realpath "$build/bin/kotessel")
loop=$(realpath "$build/bin/dv_audio_loop")
[ -x "$cli" ] || { echo "compare.sh: $cli not built" >&2; exit 1; }
[ -x "$loop" ] || { echo "compare.sh: $loop not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare.sh: ffmpeg missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare.sh: /usr/bin/time missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet register >/dev/null

# run1 CMD...: one run with standard input from $IN; sets T (wall seconds) and M (peak KiB).
run1() {
  local a b
  a=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" <"${IN:-/dev/null}" >/dev/null 2>"$work/stderr.log" || {
    echo "compare.sh: failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  b=$(date +%s%N)
  T=$(awk -v d=$((b - a)) 'BEGIN { printf "%.4f", d / 1e9 }')
  M=$(tail -n 1 "$work/rss")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A peak  # "command system" -> "60s-KiB 10min-KiB"
prep() { :; }
KIN=/dev/null
AIN=/dev/null

# pair LABEL KIND GOAL [N]: alternates "${K[@]}" (kotessel) and "${A[@]}" (the anchor) N times
# (RUNS), running prep before each pair, and prints one row. KIND "ratio": the goal is a ceiling on
# kotessel / anchor; "secs": on kotessel's own seconds; "none": for information.
pair() {
  local label=$1 kind=$2 goal=$3 n=${4:-$runs} ks=() as=() kk=0 ak=0 i
  LAST_KB=0
  [[ -z ${ONLY:-} || $label =~ $ONLY ]] || return 0
  for ((i = 0; i < n; i++)); do
    prep
    IN=$KIN run1 "${K[@]}"; ks+=("$T"); ((M > kk)) && kk=$M
    IN=$AIN run1 "${A[@]}"; as+=("$T"); ((M > ak)) && ak=$M
  done
  LAST_KB=$kk
  awk -v l="$label" -v ks="$(median "${ks[@]}")" -v as="$(median "${as[@]}")" -v kind="$kind" -v g="$goal" \
    -v kk="$kk" -v ak="$ak" 'BEGIN {
    r = (as > 0) ? ks / as : 0
    if (kind == "ratio") { goal = sprintf("<= %.2fx", g); met = (r <= g) ? "yes" : "NO" }
    else if (kind == "secs") { goal = sprintf("<= %g ms", g * 1000); met = (ks <= g) ? "yes" : "NO" }
    else { goal = "-"; met = "" }
    printf "%-44s %9.3f %9.3f %7.2fx %-11s %-4s %9d %9d\n", l, ks, as, r, goal, met, kk, ak }'
}

# keep COMMAND SYSTEM CLIP: remembers kotessel's peak memory of the last row.
keep() { ((LAST_KB > 0)) && peak["$1 $2"]="${peak["$1 $2"]:-} $3:$LAST_KB"; return 0; }

make_clip() {  # system seconds file
  if [ "$1" = 625 ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$2" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" -ac 2 -target pal-dv "$3"
  else
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=$2" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" -ac 2 -target ntsc-dv "$3"
  fi
}

echo "load: $(uptime)"
printf "%-44s %9s %9s %8s %-11s %-4s %9s %9s\n" "task" "kotessel" "anchor" "ratio" "goal" "met" "kot.KiB" "anc.KiB"

for system in 625 525; do
  if [ "$system" = 625 ]; then size=720x576; ntsc=(); pixfmt=yuv420p; frame=144000
  else size=720x480; ntsc=(--ntsc); pixfmt=yuv411p; frame=120000; fi
  rate=$([ "$system" = 625 ] && echo 25 || echo 30000/1001)
  make_clip "$system" 60 "$work/60s.dv"
  for i in 1 2 3 4 5 6 7 8 9 10; do cat "$work/60s.dv"; done >"$work/10min.dv"
  head -c "$frame" "$work/60s.dv" >"$work/one.dv"

  # Startup: the whole cost of a command that loads the modules and reads one frame.
  K=("$cli" --quiet info "$work/one.dv"); A=(ffprobe -v error "$work/one.dv")
  pair "startup info 1 frame $system vs ffprobe" secs 0.006 15
  K=(/bin/true); A=(/bin/true)
  pair "  /bin/true (floor of a process start)" none 0 15

  # Encode: 1500 pictures from raw RGB on standard input.
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v 1500 -f rawvideo -pix_fmt rgb24 \
    "$work/pictures.rgb"
  KIN="$work/pictures.rgb"; AIN="$work/pictures.rgb"
  prep() { rm -f "$work/e.dv" "$work/e2.dv"; }
  K=("$cli" --quiet encode - -o "$work/e.dv" "${ntsc[@]}")
  A=(ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s "$size" -r "$rate" -i - -c:v dvvideo -pix_fmt "$pixfmt"
    -f dv "$work/e2.dv")
  pair "encode 1500 pictures $system vs ffmpeg" ratio 0.3
  keep encode "$system" 60s
  psnr() {
    ffmpeg -v info -i "$1" -f rawvideo -pix_fmt rgb24 -s "$size" -r "$rate" -i "$work/pictures.rgb" \
      -lavfi "[0:v]format=rgb24[a];[a][1:v]psnr" -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.]*\).*/\1/p'
  }
  [ -s "$work/e.dv" ] && kp=$(psnr "$work/e.dv") && fp=$(psnr "$work/e2.dv") &&
  awk -v k="$kp" -v f="$fp" 'BEGIN { d = k - f; printf "  quality: kotessel %.3f dB, ffmpeg %.3f dB, difference %+.3f dB (goal within 0.05: %s)\n",
    k, f, d, (d <= 0.05 && d >= -0.05) ? "yes" : "NO" }'
  # The same pictures through a pipe: kotessel reads them on one thread there, where from the file
  # above each worker reads its own.
  KIN=/dev/null; AIN=/dev/null
  K=(bash -c 'cat "$1" | "$0" --quiet encode - -o "$2" "${@:3}"' "$cli" "$work/pictures.rgb" "$work/e.dv" "${ntsc[@]}")
  A=(bash -c 'cat "$1" | "$0" "${@:2}"' "${A[0]}" "$work/pictures.rgb" "${A[@]:1}")
  pair "encode 1500 pictures $system piped vs ffmpeg" none 0
  prep() { :; }
  rm -f "$work/e.dv" "$work/e2.dv" "$work/pictures.rgb"
  if [ "$long" = --long ]; then
    # Memory only: 10 minutes of pictures piped from ffmpeg.
    frames=$((system == 625 ? 15000 : 17982))
    ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v "$frames" -f rawvideo -pix_fmt rgb24 - |
      /usr/bin/time -f '%M' -o "$work/rss" "$cli" --quiet encode - -o "$work/e.dv" "${ntsc[@]}"
    LAST_KB=$(tail -n 1 "$work/rss"); keep encode "$system" 10min
    rm -f "$work/e.dv"
  fi

  for clip in 60s 10min; do
    in="$work/$clip.dv"
    prep() { rm -f "$work/a.wav" "$work/a.raw"; }
    K=("$cli" --quiet audio "$in" -o "$work/a.wav"); A=("$loop" "$in" "$work/a.raw")
    # Every core against the loop's one: a long clip is at most 0.4 of its time.
    pair "audio $clip $system vs bare libdv loop" ratio "$([ "$clip" = 10min ] && echo 0.4 || echo 1.1)"
    keep audio "$system" "$clip"
    A=(ffmpeg -v error -y -i "$in" -vn -f s16le "$work/a.raw")
    if [ "$clip" = 60s ]; then pair "audio $clip $system vs ffmpeg" ratio 0.25
    else pair "audio $clip $system vs ffmpeg" none 0; fi

    prep() { rm -f "$work/c.dv" "$work/c2.dv"; }
    K=("$cli" --quiet copy "$in" "$work/c.dv"); A=(cp "$in" "$work/c2.dv")
    pair "copy $clip $system vs cp" ratio 1.1
    keep copy "$system" "$clip"
    A=(dd if="$in" of="$work/c2.dv" bs="$frame" status=none)
    pair "copy $clip $system vs dd bs=$frame" none 0
    prep
    K=("$cli" --quiet info "$in"); A=(ffprobe -v error "$in")
    pair "info $clip $system vs ffprobe" none 0
    keep info "$system" "$clip"

    # Damage check: headers, packs and block status bytes of every frame, no picture decoded. The
    # goals (10 minutes of 625/50): at most 0.64 s on one core, half that on every core.
    goal1=none; goalN=none
    if [ "$clip" = 10min ] && [ "$system" = 625 ]; then goal1=secs; goalN=secs; fi
    K=("$cli" --quiet check --threads 1 "$in"); A=(cat "$in")
    pair "check 1 core $clip $system vs cat" "$goal1" 0.64
    keep "check 1 core" "$system" "$clip"
    K=("$cli" --quiet check "$in")
    pair "check all cores $clip $system vs cat" "$goalN" 0.32
    keep "check all cores" "$system" "$clip"
    if [ "$system" = 625 ]; then  # ffmpeg's muxer refuses the joined 525/60 clip's audio
      prep() { rm -f "$work/r.dv"; }
      A=(ffmpeg -v error -y -i "$in" -c copy -f dv "$work/r.dv")
      pair "check all cores $clip $system vs ffmpeg remux" none 0
      prep() { :; }
      rm -f "$work/r.dv"
    fi
    # The XML report at the speed of the JSON one (bench/check-xml.sh: a 60-minute capture).
    prep() { rm -f "$work/r.xml"; }
    K=("$cli" --quiet check "$in" --xml -o "$work/r.xml"); A=("$cli" --quiet check "$in" --json)
    pair "check --xml $clip $system vs --json" ratio 1.1
    keep "check --xml" "$system" "$clip"
    prep() { :; }
    rm -f "$work/r.xml"

    if [ "$clip" = 60s ] || [ "$long" = --long ]; then
      prep() { rm -rf "$work/k" "$work/f"; mkdir -p "$work/k" "$work/f"; }
      K=("$cli" --quiet frames "$in" -o "$work/k" --format png); A=(ffmpeg -v error -y -i "$in" -f image2 "$work/f/%06d.png")
      pair "frames png $clip $system vs ffmpeg" ratio 0.3
      keep "frames png" "$system" "$clip"
      K=("$cli" --quiet frames "$in" -o "$work/k" --format ppm); A=(ffmpeg -v error -threads 0 -i "$in" -f null -)
      pair "frames ppm $clip $system vs decode alone" ratio 1.5
      keep "frames ppm" "$system" "$clip"
      A=(ffmpeg -v error -y -i "$in" -f image2 "$work/f/%06d.ppm")
      pair "frames ppm $clip $system vs ffmpeg" none 0
      prep
      if [ "$clip" = 60s ]; then
        # Encode of the CLI's own PNGs (what frames writes), every picture a file of its own.
        "$cli" --quiet frames "$in" -o "$work/p" --format png
        prep() { rm -f "$work/e.dv" "$work/e2.dv"; }
        K=("$cli" --quiet encode "$work"/p/*.png -o "$work/e.dv" "${ntsc[@]}")
        A=(ffmpeg -v error -y -framerate "$rate" -i "$work/p/frame_%06d.png" -c:v dvvideo -pix_fmt "$pixfmt"
          -f dv "$work/e2.dv")
        pair "encode $(ls "$work/p" | wc -l) PNGs $system vs ffmpeg" ratio 0.3
        prep() { :; }
        rm -rf "$work/p" "$work/e.dv" "$work/e2.dv"
      fi
    fi
  done
  prep() { :; }
  rm -rf "$work/k" "$work/f" "$work/60s.dv" "$work/10min.dv" "$work/one.dv" "$work/a.wav" "$work/a.raw" "$work/c.dv" "$work/c2.dv"
done

echo
echo "kotessel's peak memory, 60 s against 10 min (KiB; flat means within 10%):"
for key in "${!peak[@]}"; do
  read -r -a sizes <<<"${peak[$key]}"
  [ "${#sizes[@]}" -ge 2 ] || continue
  a=${sizes[0]#*:}; b=${sizes[1]#*:}
  awk -v k="$key" -v a="$a" -v b="$b" 'BEGIN { d = (b - a) / a * 100;
    printf "  %-22s %9d %9d %+6.1f%% %s\n", k, a, b, d, (d <= 10 && d >= -10) ? "flat" : "NOT FLAT" }'
done | sort
