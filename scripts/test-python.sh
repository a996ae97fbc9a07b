#!/usr/bin/env bash
# The Python module from a clean clone, as a user builds it: `pip install ./python
# --no-build-isolation` with the system Python (nothing fetched: --no-index), imported from where
# pip put it (its runtime and modules in kotessel.libs, nothing of the build tree), and the
# module's tests run against it.
#   scripts/test-python.sh [BUILD_DIR]     (default build; its kotessel is the CLI the tests compare with)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "python test: $*" >&2
  exit 1
}
python=/usr/bin/python3

git clone --quiet "$root" "$work/clone"
"$python" -m pip install --quiet --no-build-isolation --no-index --no-deps --target "$work/site" "$work/clone/python" \
  >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip install failed"; }
export KOCOM_REGISTRY=$work/registry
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
echo "python test: built by pip from a clean clone, imported from $work/site"
