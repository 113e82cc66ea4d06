#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: a release build,
# then a build under AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of the
# pieces that run on several threads (label "concurrent") under ThreadSanitizer. Fails on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Real images from Debian packages, which the image readers are checked against.
bash scripts/fetch-image-corpus.sh build/image-corpus
jobs="$(nproc)"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
# Static libraries that link each other still build; the graph check is what refuses a cycle.
mkdir -p build/release/target-graph
(cd build/release/target-graph && cmake --graphviz=targets.dot .. > /dev/null)
python3 scripts/check-target-graph.py build/release/target-graph/targets.dot
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORID_SANITIZE=ON
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORID_TSAN=ON
cmake --build build/tsan -j"$jobs" --target concurrent_tests
# Left out: two tests that move tens of MiB against a time limit (the fetch client's 5 s, a slow
# reader's 20 s), which ThreadSanitizer's slowdown overruns; both run in the two builds above.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L concurrent \
  -E '^(Client\.BodyCapBoundary|ServerTimeouts\.SlowHandlerAndSlowlyReadAnswerAreNotCut)$'
