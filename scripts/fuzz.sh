#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) when needed, then fuzzes one
# target for SECONDS seconds on its seed corpus.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --list
#
# Seeds are read from fuzz/corpus/TARGET; new inputs go to build/fuzz-corpus/TARGET, outside
# the tree (copy one into fuzz/corpus/TARGET to keep it). A crash is written to
# build/fuzz-crashes/TARGET/ and the run fails. Extra arguments go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--list" ]; then
  ls fuzz/corpus
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
if [ ! -d "fuzz/corpus/$target" ]; then
  echo "fuzz.sh: no target \"$target\"; targets: $(ls fuzz/corpus | tr '\n' ' ')" >&2
  exit 2
fi

build=build/fuzz
clang_version="${PELORID_FUZZ_CLANG:-16}"
if [ ! -f "$build/build.ninja" ]; then
  CC="clang-$clang_version" CXX="clang++-$clang_version" cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DPELORID_FUZZ=ON -DPELORID_TESTS=OFF
fi
# Runs of several targets may start together; one build at a time keeps ninja's state whole.
flock "$build/.build-lock" \
  cmake --build "$build" -j"${PELORID_FUZZ_JOBS:-$(nproc)}" --target "fuzz_$target"

scratch="build/fuzz-corpus/$target"
crashes="build/fuzz-crashes/$target"
mkdir -p "$scratch" "$crashes"
# A target whose libraries keep one-time state (fuzz/TARGET.lsan.supp says which) gets those
# allocations suppressed in leak reports; the replay test uses the same file.
if [ -f "fuzz/$target.lsan.supp" ]; then
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$PWD/fuzz/$target.lsan.supp"
fi
# The scratch corpus comes first: libFuzzer writes new inputs into the first directory only.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$crashes/" \
    -print_final_stats=1 "$@" "$scratch" "fuzz/corpus/$target"
