#!/usr/bin/env bash
# Configures and builds. BUILD_DIR picks the folder, BUILD_TARGETS (space-separated) what to build
# (everything when unset); extra arguments go to CMake's configure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
build_dir=${BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DQUILL_WERROR="$werror" "$@"
# shellcheck disable=SC2086 # the targets are separate words
cmake --build "$build_dir" -j"$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
