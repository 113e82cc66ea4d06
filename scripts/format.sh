#!/usr/bin/env bash
# Formats C++ sources with the repository's .clang-format. Only C++ files: clang-format would
# rewrite CMake files as if they were C++, and clang-format 14 has no ignore file.
#
#   scripts/format.sh            every C++ file under src/, tests/, bench/ and fuzz/
#   scripts/format.sh FILE...    the named files; anything that is not C++ is left alone
#   scripts/format.sh --check    reports files that need formatting, changes nothing
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi

files=()
if [ $# -gt 0 ]; then
  for f in "$@"; do
    case "$f" in *.cc|*.h|*.cpp|*.hpp) files+=("$f") ;; esac
  done
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    git ls-files -z -- 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' \
      'fuzz/*.cc' 'fuzz/*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ "$check" = 1 ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
