#!/usr/bin/env bash
# Installs the Debian packages that are missing. Safe to run again.
#   scripts/install-deps.sh build   what building and running the CLI needs (scripts/demo.sh)
#   scripts/install-deps.sh         that, and what the tests, benchmarks and fuzz targets need
#   scripts/install-deps.sh windows what building, and what the Windows stage needs: the mingw-w64
#                                   cross toolchain, widl, Wine and Wine's IDL headers
#   KOTESSEL_DEPS_LIST=1 ...        prints the set's packages, one a line, and installs nothing
set -euo pipefail
which=${1:-all}
install_opts=()
pkgs=(cmake g++ make pkg-config python3 libdv4-dev libcli11-dev libpng-dev
      libavcodec-dev libavutil-dev libswscale-dev libswresample-dev nlohmann-json3-dev)
case $which in
  build) ;;
  all) pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev ffmpeg time clang libclang-rt-14-dev
              bash-completion groff-base clang-format-14 chromium) ;;
  # Wine without its desktop recommends (sound, graphics, fonts): the stage runs no window.
  windows) install_opts=(--no-install-recommends)
           pkgs+=(ffmpeg g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools wine64 wine
                  libwine-dev xz-utils) ;;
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
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${install_opts[@]}" "${missing[@]}"
fi
