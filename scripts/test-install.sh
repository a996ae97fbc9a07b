#!/usr/bin/env bash
# Installs a build into a temporary prefix, moves the prefix elsewhere and uses it as a user and a
# third-party host would: the run paths and the SONAME, `kotessel --version`, the installed CLI on
# a clip (loading nothing from the build tree), examples/host built out of tree through
# find_package and through pkg-config, whose first second of audio must equal the CLI's, and the
# Python module as a user builds it from a clean clone: `pip install ./python
# --no-build-isolation` with the system Python (nothing fetched: --no-index), imported from where
# pip put it (its runtime and modules in kotessel.libs, nothing of the build tree), its tests run
# against it (the build's kotessel is the CLI they compare with).
#   scripts/test-install.sh [BUILD_DIR]        (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}
quiet() {  # runs a command, showing its output only when it fails
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "failed: $*"; }
}

version=$(sed -n 's/^project(KoTessel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project()"

quiet cmake --install "$build" --prefix "$work/staged"
mv "$work/staged" "$work/moved"
prefix=$work/moved
pcdir=$(dirname "$(find "$prefix" -name kocom.pc)")
libdir=$(dirname "$pcdir")

# Every ELF file of the build and of the prefix: run paths relative to $ORIGIN only (no absolute
# folder, no empty entry, which the loader reads as the current folder), never DT_RPATH.
checked=0
for f in "$build"/bin/* "$prefix"/bin/* "$libdir"/*.so* "$libdir"/kotessel/*; do
  [ -f "$f" ] && [ ! -L "$f" ] && readelf -h "$f" >/dev/null 2>&1 || continue
  dyn=$(readelf -d "$f")
  grep -q '(RPATH)' <<<"$dyn" && fail "$f: DT_RPATH"
  runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p' <<<"$dyn")
  if [ -n "$runpath" ] && ! grep -Eq '^\$ORIGIN(/[^:]+)?(:\$ORIGIN(/[^:]+)?)*$' <<<"$runpath"; then
    fail "$f: RUNPATH $runpath"
  fi
  checked=$((checked + 1))
done
soname=$(readelf -d "$libdir/libkocom.so.${version%%.*}" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ "$soname" = "libkocom.so.${version%%.*}" ] || fail "SONAME of libkocom: '$soname'"
[ -L "$libdir/libkocom.so" ] || fail "no libkocom.so link for linking"
for f in share/man/man1/kotessel.1 share/bash-completion/completions/kotessel; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
# The API reference opens at its index, which says ReadAudio's unit, as does the member's own
# text, the text of the installed header.
ref=$prefix/share/doc/kotessel/html
[ -f "$ref/index.html" ] || fail "no API reference at share/doc/kotessel/html/index.html"
page_text() { python3 -c 'import html, re, sys; print(re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", " ", open(sys.argv[1]).read()))))' "$1"; }
grep -q "ReadAudio takes its Duration in milliseconds" <<<"$(page_text "$ref/index.html")" ||
  fail "the reference's index does not say ReadAudio's unit"
member=$(grep -l "ReadAudioSamples" "$ref"/struct*IKoVideoFileTemplate.html | head -1)
grep -q "Duration is in milliseconds" <<<"$(page_text "$member")" || fail "$member: no unit for ReadAudio"
grep -q "Duration is in milliseconds" "$prefix/include/kotessel/KoTessel.h" || fail "the installed header lacks the text"
echo "install test: $checked ELF files with \$ORIGIN run paths only, SONAME $soname, the API reference"

# The installed CLI, with a registry of its own and no module folder given: it must register and
# load the prefix's modules and runtime, nothing of the build tree, even with the build tree's
# modules registered before it.
export KOCOM_REGISTRY=$work/registry
unset KOTESSEL_MODULE_DIR
export PKG_CONFIG_PATH=$pcdir
cli=$prefix/bin/kotessel
cd "$work"
shown=$("$cli" --version) || fail "kotessel --version failed"
grep -qw -- "$version" <<<"$shown" || fail "kotessel --version says '$shown', project() says $version"
[ "$(pkg-config --modversion kocom)" = "$version" ] || fail "kocom.pc version $(pkg-config --modversion kocom)"
quiet "$build/bin/kotessel" register
"$cli" --quiet demo clip.dv --seconds 2 2>err.txt || fail "kotessel demo: $(cat err.txt)"
grep -q "registered the modules in $libdir/kotessel" err.txt || fail "no word of replacing the build's modules: $(cat err.txt)"
LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/ld "$cli" info clip.dv >info.txt
grep -q '625/50' info.txt || fail "kotessel info: $(cat info.txt)"
loaded=$(sed -n 's/.*calling init: //p' "$work"/ld.*)
grep -q "^$prefix/.*/kotessel/KoTessel.so$" <<<"$loaded" || fail "KoTessel.so not loaded from the prefix: $loaded"
grep -q "^$prefix/.*/libkocom.so.${version%%.*}$" <<<"$loaded" || fail "libkocom not loaded from the prefix: $loaded"
grep -q "^$build/" <<<"$loaded" && fail "loaded from the build tree: $loaded"
quiet "$cli" audio clip.dv -o cli.wav --duration 1
# Reached through a link from another folder (~/bin/kotessel, say), it still finds its prefix.
mkdir elsewhere empty
ln -s "$cli" elsewhere/kotessel
quiet elsewhere/kotessel probe clip.dv
# KOTESSEL_MODULE_DIR overrides the folder: an empty one has no modules to register.
if KOCOM_REGISTRY=$work/registry2 KOTESSEL_MODULE_DIR=$work/empty "$cli" probe clip.dv 2>err.txt ||
  ! grep -q "$work/empty/KoFramework.so: module not found" err.txt; then
  fail "KOTESSEL_MODULE_DIR not honoured: $(cat err.txt)"
fi
quiet "$prefix/bin/kocom-regsvr" "$libdir/kotessel/KoTessel.so"

# The example host, out of tree, through find_package and through pkg-config.
quiet cmake -S "$root/examples/host" -B host-cmake -DCMAKE_PREFIX_PATH="$prefix"
grep -q "modules in $libdir/kotessel" "$work/step.log" || fail "KoTessel_MODULE_DIR: $(grep modules "$work/step.log")"
quiet cmake --build host-cmake
quiet c++ -std=c++17 "$root/examples/host/host.cpp" $(pkg-config --cflags --libs kocom) \
  -Wl,-rpath,"$(pkg-config --variable=libdir kocom)" -o host-pc
for host in host-cmake/host ./host-pc; do
  quiet "$host" clip.dv host.wav
  cmp cli.wav host.wav || fail "$host: its audio differs from the CLI's"
  # An output that exists is left as it is.
  "$host" clip.dv host.wav >/dev/null 2>&1 && fail "$host: wrote over an existing output"
  cmp cli.wav host.wav || fail "$host: changed an existing output"
  rm host.wav
done
echo "install test: the moved prefix runs kotessel $version and examples/host (find_package, pkg-config)"

# The Python module, from a clean clone of the committed tree.
python=/usr/bin/python3

git clone --quiet "$root" "$work/clone"
"$python" -m pip install --quiet --no-build-isolation --no-index --no-deps --target "$work/site" "$work/clone/python" \
  >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip install failed"; }
export KOCOM_REGISTRY=$work/registry-python
unset KOTESSEL_MODULE_DIR
loaded=$(cd "$work" && LD_DEBUG=libs PYTHONPATH=$work/site "$python" -c '
import kotessel
try:
    kotessel.open("none.dv")
except kotessel.Error as e:
    print(kotessel.__file__)' 2>"$work/ld.txt") ||
  { cat "$work/ld.txt" >&2; fail "import kotessel failed"; }
[[ "$loaded" == "$work/site/kotessel."*.so ]] || fail "imported $loaded, not pip's"
for lib in libkocom.so.1 KoTessel.so; do
  grep -q "calling init: $work/site/kotessel.libs/$lib" "$work/ld.txt" || fail "$lib not loaded from kotessel.libs"
done
grep -q "$work/site/kotessel.libs/KoTessel.so" "$KOCOM_REGISTRY" || fail "the modules of kotessel.libs were not registered"
grep -q "calling init: $build/" "$work/ld.txt" && fail "loaded from the build tree"
cd "$work/clone"
PYTHONPATH=$work/site KOTESSEL_BIN=$build/bin "$python" -m pytest -q -p no:cacheprovider python/tests ||
  fail "the tests of the installed module failed"
echo "install test: the Python module built by pip from a clean clone, imported from $work/site"
