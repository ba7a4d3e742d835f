#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite on a headless GL (Mesa llvmpipe).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j2 --timeout 600
