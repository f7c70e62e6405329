#!/usr/bin/env bash
# Installs, builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/node-env.sh
BUILD_DIR=build-test bash scripts/build.sh -DQUILL_TEST_BUILD=ON
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
if [ -f web/package.json ]; then
  (cd web && npx vitest run)
fi
if [ -x tests/e2e/run.sh ]; then
  bash tests/e2e/run.sh build-test
fi
bash tests/package/journey.sh build-test
