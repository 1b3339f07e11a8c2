#!/usr/bin/env bash
# Checks the C and C++ files git tracks against .clang-format (clang-format
# 14) without changing them. Lists the files that differ and exits 1 when
# any does; with --fix rewrites them instead.
#   scripts/check-format.sh [--fix] [PATH...]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
if [ "${1:-}" = --fix ]; then
  fix=true
  shift
fi
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 is not installed (scripts/deps.sh --test)" >&2
  exit 2
fi
mapfile -d '' files < <(git ls-files -z -- "${@:-.}" | grep -zE '\.(c|cc|cpp|h|hpp)$' || true)
if $fix; then
  "$tool" -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! "$tool" --dry-run --Werror "$f" >/dev/null 2>&1; then
    changed=$("$tool" "$f" | diff "$f" - | grep -c '^<' || true)
    echo "$f: $changed lines would change"
    bad=1
  fi
done
if [ "$bad" -eq 0 ]; then
  echo "check-format: ${#files[@]} files as .clang-format has them"
fi
exit "$bad"
