#!/usr/bin/env bash
# Drives the Windows build under Wine's COM runtime as its users get it, in a private 64-bit
# prefix (with its 32-bit side) that is removed at the end: runs the installer silently, checks
# the files and the keys of both registry views, runs the test host and the example host of each
# bitness and the example script under the 32- and the 64-bit script host against the installed
# servers, runs the uninstaller silently and checks that no file or key of it is left.
#   scripts/windows/wine-test.sh SETUP.exe X64_BIN X86_BIN
# X64_BIN and X86_BIN hold each bitness's kotessel_winhost.exe and kotessel_example.exe.
set -euo pipefail
[ $# = 3 ] || { echo "usage: $0 SETUP.exe X64_BIN X86_BIN" >&2; exit 2; }
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
declare -A bin=([64]=$(cd "$2" && pwd) [32]=$(cd "$3" && pwd))
cd "$(dirname "$0")/../.."
root=$(pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kotessel-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# `wine` starts 32-bit programs by their system folder (a 32-bit launcher sees SysWOW64 there);
# a 64-bit program of the system folder starts through the 64-bit loader.
wine64_system() {
  if [ -x /usr/lib/wine/wine64 ]; then WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 "$@"; else wine64 "$@"; fi
}
# reg_query VIEW ARGS...: VIEW is 64 or 32, the registry view of a program of that bitness.
reg_query() {
  local view=$1
  shift
  wine reg query "$@" /reg:"$view" 2>/dev/null | tr -d '\r'
}
# expect_value VIEW KEY NAME VALUE: the named value (NAME empty: the default value) is VALUE.
expect_value() {
  local view=$1 key=$2 name=$3 want=$4 got
  if [ -z "$name" ]; then got=$(reg_query "$view" "$key" /ve) || true; else got=$(reg_query "$view" "$key" /v "$name") || true; fi
  got=$(printf '%s\n' "$got" | awk -F'    ' 'NF >= 4 {print $4; exit}')
  [ "$got" = "$want" ] || fail "[$view-bit view] $key ${name:-(default)} is '$got', expected '$want'"
}
expect_key() { reg_query "$1" "$2" >/dev/null || fail "[$1-bit view] $2 missing"; }
# Every key under HKLM\Software (the classes included) in one view, one a line.
software_keys() {
  wine reg export 'HKLM\Software' "$work/software.reg" /reg:"$1" /y >/dev/null 2>&1
  iconv -f UTF-16LE -t UTF-8 "$work/software.reg" | tr -d '\r' | grep '^\[' | sort
}
program_files() { (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" | sort); }
snapshot() {
  software_keys 64 >"$work/$1-64.txt"
  software_keys 32 >"$work/$1-32.txt"
  program_files >"$work/$1-files.txt"
}

start=$SECONDS
wine wineboot --init >/dev/null 2>&1
# Each script host registers its own type library on its first run: that is done before the
# snapshot, so what the snapshot shows afterwards is the installer's alone.
: >"$work/empty.vbs"
wine 'C:\windows\syswow64\cscript.exe' //nologo "$(winepath -w "$work/empty.vbs" | tr -d '\r')" >/dev/null 2>&1 || true
wine64_system 'C:\windows\system32\cscript.exe' //nologo "$(winepath -w "$work/empty.vbs" | tr -d '\r')" >/dev/null 2>&1 || true
wineserver -w
echo "wine prefix ready in $((SECONDS - start)) s"
snapshot before

libid='{DEB2D2C7-D7F2-48C7-8030-4AAA921FFC34}'
tessel='{94ED299F-6520-4CE8-9D90-46A2DFC4B9CF}'
demuxer='{8DF5A501-58E6-4169-9FDC-FCF082A988DE}'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KoTessel'
declare -A folder=([64]='C:\Program Files\KoTessel' [32]='C:\Program Files (x86)\KoTessel')
declare -A unix_folder=([64]="$WINEPREFIX/drive_c/Program Files/KoTessel"
                        [32]="$WINEPREFIX/drive_c/Program Files (x86)/KoTessel")

# ---- installation -------------------------------------------------------------------------------
if wine "$setup" /S; then wineserver -w; else fail "the installer exited with $?"; wineserver -w; fi
for view in 64 32; do
  for f in KoFramework.dll KoFrameworkCodec.dll KoTessel.dll KoTesselResample.dll; do
    [ -f "${unix_folder[$view]}/$f" ] || fail "$f not installed in ${folder[$view]}"
  done
done
[ -f "${unix_folder[64]}/uninstall.exe" ] || fail "no uninstaller in ${folder[64]}"
for view in 64 32; do
  server_path="${folder[$view]}\\KoTessel.dll"
  for class in "Tessel $tessel CTessel" "DVDemuxer $demuxer CDVDemuxer"; do
    set -- $class
    name="$3 Object"
    expect_value $view "HKCR\\KoTessel.$1.1" "" "$name"
    expect_value $view "HKCR\\KoTessel.$1.1\\CLSID" "" "$2"
    expect_value $view "HKCR\\KoTessel.$1" "" "$name"
    expect_value $view "HKCR\\KoTessel.$1\\CLSID" "" "$2"
    expect_value $view "HKCR\\KoTessel.$1\\CurVer" "" "KoTessel.$1.1"
    expect_value $view "HKCR\\CLSID\\$2" "" "$name"
    expect_value $view "HKCR\\CLSID\\$2" "AppID" "$libid"
    expect_value $view "HKCR\\CLSID\\$2\\ProgID" "" "KoTessel.$1.1"
    expect_value $view "HKCR\\CLSID\\$2\\VersionIndependentProgID" "" "KoTessel.$1"
    expect_key $view "HKCR\\CLSID\\$2\\Programmable"
    expect_value $view "HKCR\\CLSID\\$2\\InprocServer32" "" "$server_path"
    expect_value $view "HKCR\\CLSID\\$2\\InprocServer32" "ThreadingModel" "apartment"
    expect_value $view "HKCR\\CLSID\\$2\\TypeLib" "" "$libid"
  done
  expect_value $view "HKCR\\AppID\\$libid" "" "KoTessel"
  expect_value $view "HKCR\\AppID\\KoTessel.DLL" "AppID" "$libid"
  # The framework's classes, each from its own bitness's folder.
  while read -r clsid class; do
    expect_value $view "HKCR\\CLSID\\{$clsid}\\InprocServer32" "" "${folder[$view]}\\KoFramework.dll"
  done < <(sed -n 's/.*uuid(\([0-9A-Fa-f-]*\))\] coclass \([A-Za-z]*\).*/\1 \2/p' "$root/interfaces/KoFramework.idl")
done
# One type library key for both, a path per platform.
expect_value 64 "HKCR\\TypeLib\\$libid\\1.0\\409\\win64" "" "${folder[64]}\\KoTessel.dll"
expect_value 64 "HKCR\\TypeLib\\$libid\\1.0\\409\\win32" "" "${folder[32]}\\KoTessel.dll"
# The neutral locale's entries, where the universal marshaler looks for a proxy's type library.
expect_value 64 "HKCR\\TypeLib\\$libid\\1.0\\0\\win64" "" "${folder[64]}\\KoTessel.dll"
expect_value 64 "HKCR\\TypeLib\\$libid\\1.0\\0\\win32" "" "${folder[32]}\\KoTessel.dll"
expect_value 64 "$uninstall_key" "UninstallString" "\"${folder[64]}\\uninstall.exe\""
echo "installation checked in $((SECONDS - start)) s"

# ---- the hosts against the installed servers ------------------------------------------------------
clips=$work/clips
mkdir -p "$clips"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=997:beep_factor=3:sample_rate=48000 \
  -t 2 -ac 2 -target pal-dv "$clips/pal.dv"
ff -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=997:sample_rate=48000 \
  -t 1.001 -ac 2 -target ntsc-dv "$clips/ntsc.dv"
for c in pal ntsc; do ff -i "$clips/$c.dv" -f s16le -acodec pcm_s16le "$clips/$c.pcm"; done
ff -i "$clips/pal.dv" -f rawvideo "$clips/pal.yuv"
head -c 70000 "$clips/pal.dv" >"$clips/short.dv"
wclips=$(winepath -w "$clips" | tr -d '\r')
for view in 64 32; do
  host=${bin[$view]}/kotessel_winhost.exe
  [ -f "$host" ] || { fail "no test host in ${bin[$view]}"; continue; }
  rm -f "$clips/copy.dv"
  host_start=$(date +%s.%N)
  if (cd "$work" && wine "$host" "$wclips") >"$work/host.txt"; then
    echo "$view-bit host: $(tail -n 1 "$work/host.txt") in $(awk -v a="$host_start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}') s"
  else
    cat "$work/host.txt"
    fail "the $view-bit test host"
  fi
  tr -d '\r' <"$work/host.txt" | grep -qxF "server: ${folder[$view]}\\KoTessel.dll" ||
    fail "the $view-bit host did not use the installed ${folder[$view]}\\KoTessel.dll"
  copy=$clips/copy.dv
  if [ -f "$copy" ]; then
    ff -i "$copy" -f s16le -acodec pcm_s16le "$clips/copy.pcm" || fail "ffmpeg cannot read the $view-bit host's copy"
    ff -i "$copy" -f rawvideo "$clips/copy.yuv" || fail "ffmpeg cannot decode the $view-bit host's copy"
    cmp -s "$clips/copy.pcm" "$clips/pal.pcm" || fail "ffmpeg decodes other audio from the $view-bit host's copy"
    cmp -s "$clips/copy.yuv" "$clips/pal.yuv" || fail "ffmpeg decodes other pictures from the $view-bit host's copy"
  else
    fail "the $view-bit host wrote no copy"
  fi

  # examples/windows: the C++ host, and the script under the script host of this bitness. Which
  # server a script host loaded shows in the loader's trace.
  example=${bin[$view]}/kotessel_example.exe
  if [ -f "$example" ] && (cd "$work" && wine "$example" "$wclips\\pal.dv") >"$work/example.txt" 2>&1 &&
    grep -q "720x576, 25 fps, dvsd" "$work/example.txt" && grep -q "decoded from frame 0" "$work/example.txt"; then
    echo "$view-bit example host: $(grep -c . "$work/example.txt") lines"
  else
    cat "$work/example.txt" 2>/dev/null || true
    fail "the $view-bit example host"
  fi
  script=$(winepath -w "$root/examples/windows/check.vbs" | tr -d '\r')
  if [ $view = 64 ]; then
    run() { WINEDEBUG=+loaddll wine64_system 'C:\windows\system32\cscript.exe' //nologo "$script"; }
  else
    run() { WINEDEBUG=+loaddll wine 'C:\windows\syswow64\cscript.exe' //nologo "$script"; }
  fi
  if (cd "$work" && run) >"$work/script.txt" 2>&1 && grep -q "KoTessel is installed" "$work/script.txt"; then
    echo "$view-bit script host: check.vbs passed"
  else
    grep -v ':trace:' "$work/script.txt" || true
    fail "check.vbs under the $view-bit script host"
  fi
  loaded=$(grep -o 'Loaded L"[^"]*KoTessel.dll"' "$work/script.txt" | head -n 1 | sed 's/^Loaded L"//; s/"$//; s/\\\\/\\/g')
  [ "$loaded" = "${folder[$view]}\\KoTessel.dll" ] ||
    fail "the $view-bit script host loaded '$loaded', not ${folder[$view]}\\KoTessel.dll"
done

# ---- uninstallation -------------------------------------------------------------------------------
# The uninstaller runs a copy of itself from the temporary folder and returns at once: the
# wineserver's end of all processes is the end of the uninstallation.
if [ -f "${unix_folder[64]}/uninstall.exe" ]; then
  wine "${folder[64]}\\uninstall.exe" /S || fail "the uninstaller exited with $?"
  wineserver -w
fi
snapshot after
for part in 64 32 files; do
  if ! diff "$work/before-$part.txt" "$work/after-$part.txt" >"$work/diff.txt"; then
    fail "uninstallation left ${part/files/Program Files} changed:"
    head -n 20 "$work/diff.txt"
  fi
done
reg_query 64 "$uninstall_key" >/dev/null && fail "$uninstall_key left behind"
echo "uninstallation checked"

echo "windows stage: $((SECONDS - start)) s"
if [ $failures -gt 0 ]; then
  echo "windows stage: $failures failure(s)"
  exit 1
fi
