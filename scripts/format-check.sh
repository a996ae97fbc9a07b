#!/usr/bin/env bash
# Checks that every tracked C and C++ source follows .clang-format; lists the files that do not.
#   scripts/format-check.sh          check
#   scripts/format-check.sh --fix    rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "format-check: $format not found (scripts/install-deps.sh)" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'format-check: not formatted: %s\n' "${bad[@]}" >&2
  echo "format-check: ${#bad[@]} of ${#files[@]} files differ; scripts/format-check.sh --fix rewrites them" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files formatted"
