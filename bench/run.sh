#!/bin/sh
# Download, extraction and patch figures of this machine against curl, bsdtar and bspatch.
# Usage: bench/run.sh [work dir]   (needs about 4 GiB of free space; inputs are kept for reruns)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
work="${1:-${TMPDIR:-/tmp}/quill-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BUILD_WEB=OFF \
  -DQUILL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quill_download >/dev/null
libs=$(find "$build/src" -name 'libquill_*.a' | sort | tr '\n' ' ')
g++ -std=c++20 -O2 -I"$root/src" -I"$build/generated" "$root/bench/bench.cc" \
  -Wl,--start-group $libs -Wl,--end-group \
  -lcurl -lssl -lcrypto -larchive -lbz2 -lbrotlienc -lbrotlidec -lpthread \
  -o "$build/quill-bench"
"$build/quill-bench" "$work"
