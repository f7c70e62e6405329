#!/usr/bin/env bash
# One table of this machine's figures: downloads against curl, extraction against bsdtar, the
# patch step against bspatch, the window's main loop while a command waits on the network, and
# idle memory against a bare WebKitGTK window. Not part of CI: nothing here passes or fails.
# Usage: bench/run.sh [work dir]   (about 3 GiB of free space; generated inputs are kept there
# for later runs; QUILL_BENCH_RUNS sets the runs of each figure, 5 by default;
# QUILL_BENCH_ONLY picks groups of rows, any of "download extract patch gap memory export
# scale"; QUILL_BENCH_ONLY=scale runs only the rows of larger firms, in about four minutes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/node-env.sh"
build="$root/build-bench"
work="${1:-${TMPDIR:-/tmp}/quill-bench}"
export QUILL_BENCH_RUNS="${QUILL_BENCH_RUNS:-5}"
mkdir -p "$work"

# The launcher's own build type; the test build brings the test seam that routes the launcher
# and the bare window to the loopback firm.
cmake -S "$root" -B "$build" -G Ninja -DQUILL_TEST_BUILD=ON -DQUILL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quill-bench quill-bare-window quillmere-launcher \
  quill-loopback-firm >/dev/null

results="$work/results.jsonl"
: >"$results"
# The launcher's code also prints its diagnostic lines on stdout; the figures are the JSON lines.
only="${QUILL_BENCH_ONLY:-}"
picked() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }
native=()
for group in download extract patch gap; do picked "$group" && native+=("$group"); done
: >"$work/bench.log"
if [ -z "$only" ] || [ "${#native[@]}" -gt 0 ]; then
  "$build/quill-bench" "$work" "${native[@]}" 2>>"$work/bench.log" | grep '^{' >>"$results"
fi

# Two displays and two WebDrivers, so the launcher and the bare window run side by side. Each
# driver is the leader of its own process group and is killed with it at the end.
pids=()
urls=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
for _ in 1 2; do
  port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  setsid xvfb-run -a -s "-screen 0 1280x800x24" WebKitWebDriver --host=127.0.0.1 --port="$port" \
    >>"$work/driver.log" 2>&1 &
  pids+=("$!")
  urls+=("http://127.0.0.1:$port")
  for _ in $(seq 1 150); do
    curl -sf "http://127.0.0.1:$port/status" >/dev/null 2>&1 && break
    sleep 0.1
  done
done
(cd "$root/tests/e2e" && { [ -d node_modules/selenium-webdriver ] || npm ci --no-audit --no-fund --prefer-offline; })
! picked memory || timeout 900 node "$root/bench/memory.mjs" "$build/quillmere-launcher" \
  "$build/quill-bare-window" "$build/quill-loopback-firm" "$work" "$QUILL_BENCH_RUNS" "${urls[@]}" \
  >>"$results" 2>>"$work/bench.log"
# Print-and-play export against ImageMagick's montage, on the first display.
! picked export || timeout 1800 node "$root/bench/export.mjs" "$build/quillmere-launcher" \
  "$build/quill-loopback-firm" "$work" "$QUILL_BENCH_RUNS" "${urls[0]}" >>"$results" 2>>"$work/bench.log"
# Larger firms, one window at a time on the first display.
! picked scale || timeout 1200 node "$root/bench/scale.mjs" "$build/quillmere-launcher" "$work" \
  "$QUILL_BENCH_RUNS" "${urls[0]}" >>"$results" 2>>"$work/bench.log"

node "$root/bench/table.mjs" "$results"
