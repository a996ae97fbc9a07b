#!/usr/bin/env bash
# Drives the Windows build under Wine's COM runtime, in a private prefix that is removed at the
# end: registers KoFramework.dll and KoTessel.dll with regsvr32 and checks the keys with
# `reg query`, runs the test host on clips ffmpeg writes, unregisters with `regsvr32 /u` and
# checks that no key of either server is left.
#   scripts/windows/wine-test.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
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
reg_query() { wine reg query "$@" 2>/dev/null | tr -d '\r'; }
# expect_value KEY NAME VALUE: the named value (NAME empty: the default value) is VALUE.
expect_value() {
  local key=$1 name=$2 want=$3 got
  if [ -z "$name" ]; then got=$(reg_query "$key" /ve) || true; else got=$(reg_query "$key" /v "$name") || true; fi
  got=$(printf '%s\n' "$got" | awk -F'    ' 'NF >= 4 {print $4; exit}')
  [ "$got" = "$want" ] || fail "$key ${name:-(default)} is '$got', expected '$want'"
}
expect_key() { reg_query "$1" >/dev/null || fail "$1 missing"; }
expect_no_key() { ! reg_query "$1" >/dev/null || fail "$1 left behind"; }
# Every key under HKEY_CLASSES_ROOT, one a line.
hkcr_keys() {
  wine reg export HKEY_CLASSES_ROOT "$work/hkcr.reg" /y >/dev/null 2>&1
  iconv -f UTF-16LE -t UTF-8 "$work/hkcr.reg" | tr -d '\r' | grep '^\[' | sort
}

start=$SECONDS
wine wineboot --init >/dev/null 2>&1
wineserver -w
echo "wine prefix ready in $((SECONDS - start)) s"
hkcr_keys >"$work/before.txt"

libid='{DEB2D2C7-D7F2-48C7-8030-4AAA921FFC34}'
tessel='{94ED299F-6520-4CE8-9D90-46A2DFC4B9CF}'
demuxer='{8DF5A501-58E6-4169-9FDC-FCF082A988DE}'
server_path=$(winepath -w "$bin/KoTessel.dll" 2>/dev/null | tr -d '\r')

# ---- registration -------------------------------------------------------------------------------
(cd "$bin" && wine regsvr32 /s KoFramework.dll && wine regsvr32 /s KoTessel.dll) ||
  fail "regsvr32 could not register the modules"
for class in "Tessel $tessel CTessel" "DVDemuxer $demuxer CDVDemuxer"; do
  set -- $class
  name="$3 Object"
  expect_value "HKCR\\KoTessel.$1.1" "" "$name"
  expect_value "HKCR\\KoTessel.$1.1\\CLSID" "" "$2"
  expect_value "HKCR\\KoTessel.$1" "" "$name"
  expect_value "HKCR\\KoTessel.$1\\CLSID" "" "$2"
  expect_value "HKCR\\KoTessel.$1\\CurVer" "" "KoTessel.$1.1"
  expect_value "HKCR\\CLSID\\$2" "" "$name"
  expect_value "HKCR\\CLSID\\$2" "AppID" "$libid"
  expect_value "HKCR\\CLSID\\$2\\ProgID" "" "KoTessel.$1.1"
  expect_value "HKCR\\CLSID\\$2\\VersionIndependentProgID" "" "KoTessel.$1"
  expect_key "HKCR\\CLSID\\$2\\Programmable"
  expect_value "HKCR\\CLSID\\$2\\InprocServer32" "" "$server_path"
  expect_value "HKCR\\CLSID\\$2\\InprocServer32" "ThreadingModel" "apartment"
  expect_value "HKCR\\CLSID\\$2\\TypeLib" "" "$libid"
done
expect_value "HKCR\\AppID\\$libid" "" "KoTessel"
expect_value "HKCR\\AppID\\KoTessel.DLL" "AppID" "$libid"
expect_key "HKCR\\TypeLib\\$libid\\1.0"
# The neutral locale's entry, where the universal marshaler looks for a proxy's type library.
expect_key "HKCR\\TypeLib\\$libid\\1.0\\0"
echo "registration checked"

# ---- the host -------------------------------------------------------------------------------------
if [ -f "$bin/kotessel_winhost.exe" ]; then
  clips=$work/clips
  mkdir -p "$clips"
  ff() { ffmpeg -nostdin -v error -y "$@"; }
  ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=997:beep_factor=3:sample_rate=48000 \
    -t 2 -ac 2 -target pal-dv "$clips/pal.dv"
  ff -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=997:sample_rate=48000 \
    -t 1.001 -ac 2 -target ntsc-dv "$clips/ntsc.dv"
  for c in pal ntsc; do ff -i "$clips/$c.dv" -f s16le -acodec pcm_s16le "$clips/$c.pcm"; done
  head -c 70000 "$clips/pal.dv" >"$clips/short.dv"
  host_start=$(date +%s.%N)
  if (cd "$bin" && wine kotessel_winhost.exe "$(winepath -w "$clips" | tr -d '\r')"); then
    echo "host passed in $(awk -v a="$host_start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}') s"
  else
    fail "the test host"
  fi
  copy=$clips/copy.dv
  if [ -f "$copy" ]; then
    ff -i "$copy" -f s16le -acodec pcm_s16le "$clips/copy.pcm" || fail "ffmpeg cannot read the host's copy"
    ff -i "$copy" -f rawvideo "$clips/copy.yuv" || fail "ffmpeg cannot decode the host's copy"
    ff -i "$clips/pal.dv" -f rawvideo "$clips/pal.yuv"
    cmp -s "$clips/copy.pcm" "$clips/pal.pcm" || fail "ffmpeg decodes other audio from the host's copy"
    cmp -s "$clips/copy.yuv" "$clips/pal.yuv" || fail "ffmpeg decodes other pictures from the host's copy"
  else
    fail "the host wrote no copy"
  fi
else
  fail "no test host in $bin"
fi

# ---- unregistration -------------------------------------------------------------------------------
(cd "$bin" && wine regsvr32 /s /u KoTessel.dll && wine regsvr32 /s /u KoFramework.dll) ||
  fail "regsvr32 /u could not unregister the modules"
for key in KoTessel.Tessel.1 KoTessel.Tessel KoTessel.DVDemuxer.1 KoTessel.DVDemuxer "CLSID\\$tessel" \
  "CLSID\\$demuxer" "AppID\\$libid" "AppID\\KoTessel.DLL" "TypeLib\\$libid"; do
  expect_no_key "HKCR\\$key"
done
# The framework's classes: HKCR\KoFramework.<class>.1 and HKCR\CLSID\{clsid}.
while read -r clsid class; do
  expect_no_key "HKCR\\CLSID\\{$clsid}"
  expect_no_key "HKCR\\KoFramework.$class.1"
done < <(sed -n 's/.*uuid(\([0-9A-Fa-f-]*\))\] coclass \([A-Za-z]*\).*/\1 \2/p' "$root/interfaces/KoFramework.idl")
hkcr_keys >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/diff.txt"; then
  fail "unregistration left HKEY_CLASSES_ROOT changed:"
  head -n 20 "$work/diff.txt"
fi
expect_key "HKCR\\CLSID"
expect_key "HKCR\\AppID"
echo "unregistration checked"

echo "windows stage: $((SECONDS - start)) s"
if [ $failures -gt 0 ]; then
  echo "windows stage: $failures failure(s)"
  exit 1
fi
