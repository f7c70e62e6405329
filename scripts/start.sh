#!/usr/bin/env bash
# Installs, builds and starts the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/node-env.sh
BUILD_DIR=build bash scripts/build.sh -DQUILL_BUILD_TESTS=OFF
exec ./build/quillmere-launcher
