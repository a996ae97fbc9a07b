#!/usr/bin/env bash
# The fixed cost of a command: `kotessel info` of a one-frame 625/50 file beside `ffprobe -v quiet`
# of it and /bin/true, each under `perf stat` for RUNS runs in all (default 200), taken in ROUNDS
# alternated turns (default 4) so load drifting on a shared machine reaches them all alike; kotessel
# and /bin/true through a shell (sh -c) too, the latter the floor of any command started that way.
# Prints the median task-clock and wall time of the turns, the page faults and context switches of
# a run, kotessel's ratio to ffprobe, and its system calls (strace -f -c), with the machine's load
# first.
#   bench/startup.sh [build-dir]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-200}
rounds=${ROUNDS:-4}
cli=$(realpath "$build/bin/kotessel")
[ -x "$cli" ] || { echo "startup.sh: $cli not built" >&2; exit 1; }
for tool in perf strace ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KOCOM_REGISTRY="$work/registry"
"$cli" --quiet register >/dev/null
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -ac 2 -target pal-dv "$work/1s.dv"
head -c 144000 "$work/1s.dv" >"$work/one.dv"

# stat CMD...: one turn of perf stat; prints "task-ms faults switches wall-ms".
stat() {
  LC_ALL=C perf stat -r "$((runs / rounds))" -e task-clock,page-faults,context-switches "$@" 2>&1 >/dev/null |
    awk '/task-clock/ { t = $1 } /page-faults/ { p = $1 } /context-switches/ { c = $1 }
         /seconds time elapsed/ { e = $1 * 1000 } END { gsub(",", "", p); gsub(",", "", c); print t, p, c, e }'
}

declare -A rows
names=(kotessel "kotessel (sh -c)" "ffprobe -v quiet" /bin/true "/bin/true (sh -c)")
cmd() {
  case $1 in
    kotessel) echo "$cli --quiet info $work/one.dv" ;;
    "kotessel (sh -c)") echo "sh -c '$cli --quiet info $work/one.dv'" ;;
    "ffprobe -v quiet") echo "ffprobe -v quiet $work/one.dv" ;;
    /bin/true) echo /bin/true ;;
    "/bin/true (sh -c)") echo "sh -c /bin/true" ;;
  esac
}
echo "load: $(uptime)"
for ((r = 0; r < rounds; r++)); do
  for n in "${names[@]}"; do rows[$n]+="$(eval stat "$(cmd "$n")")"$'\n'; done
done
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf "%-20s %10s %10s %8s %9s\n" "command" "task ms" "wall ms" "faults" "switches"
declare -A wall
for n in "${names[@]}"; do
  col() { printf '%s' "${rows[$n]}" | awk -v c="$1" 'NF { print $c }' | median; }
  wall[$n]=$(col 4)
  printf "%-20s %10.2f %10.2f %8.0f %9.1f\n" "$n" "$(col 1)" "${wall[$n]}" "$(col 2)" "$(col 3)"
done
awk -v k="${wall[kotessel]}" -v a="${wall[ffprobe -v quiet]}" 'BEGIN { printf "kotessel / ffprobe: %.3fx (goal 0.06x)\n", k / a }'
strace -f -c -o "$work/strace" "$cli" --quiet info "$work/one.dv" >/dev/null
echo "system calls: $(awk '$NF == "total" { print $4 }' "$work/strace")"
