#!/usr/bin/env bash
# Runs the whole test suite of the build in build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j2 --timeout 300
