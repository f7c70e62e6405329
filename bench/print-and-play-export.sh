#!/bin/sh
# Time and peak memory of a 60-card print-and-play export in the real window (see the .mjs).
# Usage: bench/print-and-play-export.sh BUILD_DIR [RUNS]   (a -DQUILL_TEST_BUILD=ON build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
QUILL_BENCH_RUNS="${2:-3}" exec bash "$root/tests/e2e/run.sh" "${1:?usage: print-and-play-export.sh BUILD_DIR [RUNS]}" \
  "$root/bench/print-and-play-export.mjs"
