#!/usr/bin/env bash
# Installs the Debian packages that are missing. Safe to run again.
#   scripts/install-deps.sh build   what building and running the CLI needs (scripts/demo.sh)
#   scripts/install-deps.sh         that, and what the tests, benchmarks and fuzz targets need
#   scripts/install-deps.sh windows what building, and what the Windows stage needs: the mingw-w64
#                                   cross toolchains (x64 and x86), widl, Wine of both bitnesses
#                                   (wine32 through Debian's i386 multiarch), Wine's IDL headers, NSIS
#   KOTESSEL_DEPS_LIST=1 ...        prints the set's packages, one a line, and installs nothing
#   KOTESSEL_APT_LOCK_TIMEOUT=S     how long to wait for another package manager (default 600)
set -euo pipefail
which=${1:-all}
install_opts=()
pkgs=(cmake g++ make pkg-config python3 libdv4-dev libcli11-dev libpng-dev
      libavcodec-dev libavutil-dev libswscale-dev libswresample-dev nlohmann-json3-dev libxml2-dev libdeflate-dev libisal-dev doxygen)
case $which in
  build) ;;
  all) pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev ffmpeg time linux-perf strace clang libclang-rt-14-dev
              bash-completion groff-base clang-format-14 chromium
              python3-dev python3-pybind11 python3-numpy python3-pytest python3-pip python3-setuptools python3-wheel) ;;
  # Wine without its desktop recommends (sound, graphics, fonts): the stage runs no window.
  windows) install_opts=(--no-install-recommends)
           pkgs+=(ffmpeg g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 g++-mingw-w64-i686-posix
                  binutils-mingw-w64-i686 mingw-w64-tools wine64 wine wine32:i386 libwine-dev xz-utils nsis) ;;
  *) echo "usage: $0 [build|windows]" >&2; exit 2 ;;
esac
if [ "${KOTESSEL_DEPS_LIST:-0}" = 1 ]; then
  printf '%s\n' "${pkgs[@]}"
  exit 0
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
# Another package manager at work (an unattended upgrade, a second install) is waited for, up to
# this long, rather than taken for a failure.
lock_timeout=${KOTESSEL_APT_LOCK_TIMEOUT:-600}
# apt-get update takes the lists lock without waiting (apt 2.6 applies its lock timeout to the
# package database only), so it is tried again while that lock is what stops it.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# wine32 is an i386 package: the architecture is added once, before the lists are read.
if [ "$which" = windows ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  start=$SECONDS
  until $SUDO dpkg --add-architecture i386 >"$log" 2>&1; do
    if ! grep -q "lock" "$log" || [ $((SECONDS - start)) -ge "$lock_timeout" ]; then
      cat "$log" >&2
      exit 1
    fi
    sleep 2
  done
fi
start=$SECONDS
told=0
until $SUDO apt-get update >"$log" 2>&1; do
  if ! grep -q "Could not get lock" "$log"; then
    cat "$log" >&2
    exit 1
  fi
  if [ $((SECONDS - start)) -ge "$lock_timeout" ]; then
    cat "$log" >&2
    echo "install-deps: the package lists stayed locked for ${lock_timeout} s" >&2
    exit 1
  fi
  if [ $told = 0 ]; then
    echo "install-deps: another package manager is updating the package lists; waiting for it (up to ${lock_timeout} s)" >&2
    told=1
  fi
  sleep 2
done
cat "$log"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -o DPkg::Lock::Timeout="$lock_timeout" \
  "${install_opts[@]}" "${missing[@]}"
