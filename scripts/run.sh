#!/usr/bin/env bash
# Installs what is missing, builds pelorid (release) and runs it with its defaults
# (environment variables, if set, are honoured; see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORID_TESTS=OFF >/dev/null
cmake --build build/run --target pelorid -j"$(nproc)"
exec build/run/src/pelorid/pelorid
