#!/usr/bin/env bash
# Makes the installer of both bitnesses with NSIS (KoTessel.nsi) from the x64 and x86 builds'
# module folders; prints the installer's path. The version is the project's one version.
#   scripts/windows/installer.sh X64_BIN X86_BIN OUT_DIR     writes OUT_DIR/KoTessel-VERSION-setup.exe
set -euo pipefail
[ $# = 3 ] || { echo "usage: $0 X64_BIN X86_BIN OUT_DIR" >&2; exit 2; }
x64=$(cd "$1" && pwd)
x86=$(cd "$2" && pwd)
out=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(KoTessel VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] || { echo "installer.sh: no version in CMakeLists.txt" >&2; exit 1; }
final=$out/KoTessel-$version-setup.exe
# Written under a temporary name, renamed when complete.
tmp=$out/.KoTessel-$version-setup.exe.tmp
trap 'rm -f "$tmp"' EXIT
log=$out/installer.log
makensis -V2 -NOCD -DVERSION="$version" -DX64_BIN="$x64" -DX86_BIN="$x86" -DOUTFILE="$tmp" \
  "$here/KoTessel.nsi" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
mv "$tmp" "$final"
echo "$final"
