#!/usr/bin/env bash
# Cross-builds the Windows build's dependencies from Debian's source packages, statically:
# libdv (the audio decoder), a minimal libavcodec/libswscale holding only the DV codec (the
# frame converter) and libswresample (the demuxer's audio of other rates), for each target (x64 and
# x86) at once. They land in a cache outside the tree, one folder per source version, target and
# recipe, so a second run only checks that they are there.
#   scripts/windows/deps.sh HOST       builds what is missing for HOST (x86_64-w64-mingw32 or
#                                      i686-w64-mingw32), prints its prefixes (':'-separated)
#   scripts/windows/deps.sh            the same for both targets, one line each: HOST PREFIXES
#   KOTESSEL_WIN_CACHE=DIR             cache folder (default ~/.cache/kotessel-windows)
set -euo pipefail
shopt -s inherit_errexit
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(x86_64-w64-mingw32 i686-w64-mingw32)
for h in "${hosts[@]}"; do
  case $h in
    x86_64-w64-mingw32 | i686-w64-mingw32) ;;
    *) echo "deps.sh: unknown target $h" >&2; exit 2 ;;
  esac
done
cache=${KOTESSEL_WIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kotessel-windows}
# The targets build side by side and share the machine's eight jobs.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
jobs=$(( jobs / ${#hosts[@]} > 0 ? jobs / ${#hosts[@]} : 1 ))
mkdir -p "$cache"

# A private apt configuration with a deb-src line for the machine's own suite: the system's
# sources list binary packages only, and it stays untouched.
. /etc/os-release
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial"
echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME} main" >"$apt_dir/sources.list.tmp"
mv "$apt_dir/sources.list.tmp" "$apt_dir/sources.list"
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
apt_updated=0
apt_update() {
  [ $apt_updated = 1 ] && return
  apt-get "${apt_opts[@]}" update -qq
  apt_updated=1
}

# The version of a source package as the private lists name it (empty before the first update).
source_version() {
  { apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null || true; } | awk '/^Version:/ && !v {v = $2} END {print v}'
}

# The pool folder, SHA-256 and name of a source package's upstream tarball, from the private lists.
orig_tarball() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '
    /^$/ { exit }
    /^Directory:/ { dir = $2 }
    /^Checksums-Sha256:/ { sums = 1; next }
    sums && /^ / { if (name == "" && $3 ~ /\.orig\.tar\.[a-z0-9]+$/) { hash = $1; name = $3 } next }
    { sums = 0 }
    END { if (dir != "" && name != "") print dir, hash, name }'
}

# Fetches a source package's upstream tarball (checked against the signed lists) into a new
# folder under $work and unpacks it; prints the tree's path. Only the upstream tarball is asked
# for: the packaging is not applied, and a mirror may lack it.
fetch_source() {
  local pkg=$1 dir=$work/$HOST/$1 mirror pool hash name
  mirror=$(awk '{print $2; exit}' "$apt_dir/sources.list")
  read -r pool hash name < <(orig_tarball "$pkg") || true
  [ -n "${name:-}" ] || { echo "deps.sh: the lists name no upstream tarball of $pkg" >&2; return 1; }
  mkdir -p "$dir/src"
  /usr/lib/apt/apt-helper "${apt_opts[@]}" -qq download-file "$mirror/$pool/$name" "$dir/$name" \
    "SHA256:$hash" >"$dir/fetch.log" 2>&1 ||
    { echo "deps.sh: could not fetch the source of $pkg: $(grep -m1 '^E:' "$dir/fetch.log" | cut -c4-)" >&2
      return 1; }
  tar -xf "$dir/$name" -C "$dir/src" --strip-components=1
  echo "$dir/src"
}

work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each build configures for its final prefix and installs into a staging root (DESTDIR).
build_libdv() {
  local prefix=$1 stage=$2 src
  # The target has no endian.h; libdv's bit reader would take the undefined byte orders as
  # equal and read big-endian. localtime_r needs the POSIX thread-safe functions.
  local endian="-DLITTLE_ENDIAN=1234 -DBIG_ENDIAN=4321 -DBYTE_ORDER=1234"
  src=$(fetch_source libdv)
  (cd "$src" &&
    ./configure --host=$HOST --prefix="$prefix" --enable-static --disable-shared --disable-asm \
      --disable-sdl --disable-gtk --disable-xv --without-x --disable-dependency-tracking \
      CFLAGS="-O2" CPPFLAGS="-D_POSIX_THREAD_SAFE_FUNCTIONS=200112L $endian" \
      >"$work/$HOST/libdv-configure.log" 2>&1 &&
    make -C libdv -j"$jobs" libdv.la >"$work/$HOST/libdv-make.log" 2>&1 &&
    make -C libdv install-libLTLIBRARIES install-pkgincludeHEADERS DESTDIR="$stage" \
      >>"$work/$HOST/libdv-make.log" 2>&1 &&
    mkdir -p "$stage$prefix/lib/pkgconfig" && cp libdv.pc "$stage$prefix/lib/pkgconfig/") ||
    { tail -n 40 "$work/$HOST"/libdv-*.log >&2; return 1; }
}

build_ffmpeg() {
  local prefix=$1 stage=$2 src
  src=$(fetch_source ffmpeg)
  (cd "$src" &&
    ./configure --prefix="$prefix" --enable-cross-compile --cross-prefix=$HOST- --arch=${HOST%%-*} \
      --target-os=mingw32 --pkg-config=pkg-config --enable-static --disable-shared \
      --disable-everything --enable-decoder=dvvideo --enable-encoder=dvvideo \
      --disable-programs --disable-doc --disable-avdevice --disable-avformat --disable-avfilter \
      --enable-swresample --disable-postproc --disable-network --disable-x86asm --disable-debug \
      --disable-autodetect --enable-swscale >"$work/$HOST/ffmpeg-configure.log" 2>&1 &&
    make -j"$jobs" >"$work/$HOST/ffmpeg-make.log" 2>&1 &&
    make install DESTDIR="$stage" >>"$work/$HOST/ffmpeg-make.log" 2>&1) ||
    { tail -n 40 "$work/$HOST"/ffmpeg-*.log >&2; return 1; }
}

# Builds one package for $HOST into $cache/<pkg>-<version>-<host>-<recipe> unless it is there;
# a finished build is renamed into place, so an interrupted one is never taken for complete.
ensure() {
  local pkg=$1 version final
  version=${versions[$pkg]}
  # Keyed by the source version, the target and the recipe, so a changed build step builds anew.
  local recipe
  recipe=$(declare -f "build_$pkg" | sha1sum | cut -c1-8)
  final=$cache/$pkg-${version//[:~]/_}-$HOST-$recipe
  if [ ! -d "$final" ]; then
    local start=$SECONDS
    echo "deps.sh: building $pkg $version for $HOST" >&2
    "build_$pkg" "$final" "$work/$HOST/stage-$pkg"
    mv "$work/$HOST/stage-$pkg$final" "$final"
    echo "deps.sh: $pkg for $HOST built in $((SECONDS - start)) s" >&2
  fi
  echo "$final"
}

# The source versions, read once (and the lists fetched once) before the targets build in parallel.
declare -A versions
for pkg in libdv ffmpeg; do
  versions[$pkg]=$(source_version "$pkg")
  if [ -z "${versions[$pkg]}" ] || ! ls -d "$cache/$pkg-${versions[$pkg]//[:~]/_}"-* >/dev/null 2>&1; then
    apt_update
    versions[$pkg]=$(source_version "$pkg")
  fi
  [ -n "${versions[$pkg]}" ] || { echo "deps.sh: no source package $pkg" >&2; exit 1; }
done

# One target's prefixes: pkg-config files of both, found through PKG_CONFIG_LIBDIR.
build_target() {
  HOST=$1
  mkdir -p "$work/$HOST"
  local libdv ffmpeg
  libdv=$(ensure libdv)
  ffmpeg=$(ensure ffmpeg)
  echo "$libdv:$ffmpeg" >"$work/$HOST.prefixes"
}

pids=()
for h in "${hosts[@]}"; do
  build_target "$h" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status = 0 ] || exit 1
if [ $# -gt 0 ]; then
  for h in "${hosts[@]}"; do cat "$work/$h.prefixes"; done
else
  for h in "${hosts[@]}"; do echo "$h $(cat "$work/$h.prefixes")"; done
fi
