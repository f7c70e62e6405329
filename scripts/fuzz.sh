#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, ASan, UBSan) into build-fuzz,
# runs each target's regression inputs, then fuzzes it for SECONDS (default 60) from its seeds:
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     # TARGET: json, url, zip, ... (default: all)
# JOBS targets run side by side (default 1). New inputs stay in build-fuzz/fuzz-corpus/<target>
# for the next run; an input that breaks a target is saved in build-fuzz/fuzz-crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUILL_FUZZ=ON -DQUILL_BUILD_TESTS=OFF \
  -DQUILL_BUILD_WEB=OFF -DQUILL_WERROR="$([ "${CI:-}" = "true" ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" --target quill_fuzz -j"${BUILD_JOBS:-$(nproc)}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$build"/fuzz/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi
scratch=$(mktemp -d /dev/shm/quill-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz-crashes" "$scratch/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local t=$1 exe="$build/fuzz/fuzz_$1" log="$scratch/logs/$1.log"
  local corpus="$build/fuzz-corpus/$t" tmp="$scratch/tmp-$t"
  mkdir -p "$corpus" "$tmp"
  local regressions=("$build/fuzz-regressions/$t"/*)
  {
    if [ -e "${regressions[0]}" ]; then
      TMPDIR=$tmp "$exe" -timeout=25 -rss_limit_mb=4096 -close_fd_mask=1 "${regressions[@]}"
    fi
    TMPDIR=$tmp "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$t-" "$corpus" "$build/fuzz-seeds/$t"
  } >"$log" 2>&1
}

failed=()
pids=()
names=()
wait_one() {
  local done_pid status=0 i
  wait -n -p done_pid "${pids[@]}" || status=$?
  for i in "${!pids[@]}"; do
    [ "${pids[$i]}" = "$done_pid" ] || continue
    local t=${names[$i]}
    if ((status == 0)); then
      echo "fuzz $t: $(grep -o 'number_of_executed_units: *[0-9]*' "$scratch/logs/$t.log" | grep -o '[0-9]*$' || echo 0) runs, no fault"
    else
      failed+=("$t")
      echo "fuzz $t: FAILED"
      tail -n 60 "$scratch/logs/$t.log"
    fi
    unset 'pids[i]' 'names[i]'
    pids=("${pids[@]}")
    names=("${names[@]}")
    return
  done
}
for t in "${targets[@]}"; do
  while ((${#pids[@]} >= jobs)); do wait_one; done
  run_target "$t" &
  pids+=($!)
  names+=("$t")
done
while ((${#pids[@]} > 0)); do wait_one; done

if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $build/fuzz-crashes)"
  exit 1
fi
