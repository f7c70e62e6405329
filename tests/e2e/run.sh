#!/usr/bin/env bash
# End-to-end tests on the real launcher window: one Xvfb and one WebKitWebDriver for the whole
# run, killed as a process group at the end. Usage: tests/e2e/run.sh BUILD_DIR [TEST_FILE...]
# (test files relative to tests/e2e or absolute; all of tests/ when none are given).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/node-env.sh"
build=$(cd "${1:?usage: run.sh BUILD_DIR [TEST_FILE...]}" && pwd)
shift
# Resolve the chosen files before moving into tests/e2e, so paths from the caller's folder work.
files=()
for f in "$@"; do
  if [ -e "$f" ]; then files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")")
  elif [ -e "$here/$f" ]; then files+=("$here/$f")
  else echo "run.sh: no test file $f" >&2; exit 1
  fi
done
# Named one by one: Node 22 reads a folder argument as a file, not as the tests under it.
[ ${#files[@]} -gt 0 ] || files=("$here"/tests/*.test.js)
export QUILL_E2E_LAUNCHER="$build/quillmere-launcher"
if [ ! -x "$QUILL_E2E_LAUNCHER" ]; then
  echo "run.sh: no launcher at $QUILL_E2E_LAUNCHER" >&2
  exit 1
fi
# The loopback firm the journeys start for themselves (built with the tests), and where their
# screenshots of the library, a running download and the sign-in dialog land.
export QUILL_E2E_FIRM="$build/quill-loopback-firm"
export QUILL_E2E_SCREENSHOT_DIR="${QUILL_E2E_SCREENSHOT_DIR:-$build/e2e-screenshots}"
mkdir -p "$QUILL_E2E_SCREENSHOT_DIR"
cd "$here"
[ -d node_modules/selenium-webdriver ] || npm ci --no-audit --no-fund --prefer-offline

port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
driver_log=$(mktemp)
# setsid makes the driver's xvfb-run the leader of its own process group, so one kill reaches
# xvfb-run, Xvfb, the driver and any launcher it started.
setsid xvfb-run -a -s "-screen 0 1280x800x24" WebKitWebDriver --host=127.0.0.1 --port="$port" \
  >"$driver_log" 2>&1 &
driver_pid=$!
cleanup() {
  kill -TERM -- "-$driver_pid" 2>/dev/null || true
  wait "$driver_pid" 2>/dev/null || true
  rm -f "$driver_log"
}
trap cleanup EXIT

ready=0
for _ in $(seq 1 150); do
  if curl -sf "http://127.0.0.1:$port/status" >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "run.sh: WebKitWebDriver did not start" >&2
  cat "$driver_log" >&2
  exit 1
fi

export QUILL_E2E_DRIVER="http://127.0.0.1:$port"
timeout 900 node --test --test-concurrency=1 "${files[@]}"
