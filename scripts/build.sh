#!/usr/bin/env bash
# Configures and builds into $BUILD_DIR (default build/) for one job, after scripts/setup.sh:
#   scripts/build.sh demo    the plugin and kivhost only; the tests' libraries are not looked for
#   scripts/build.sh tests   plugin, kivhost, tests, benchmarks (the Windows cross-build is the
#                            `windows` target, which scripts/test.sh builds next)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOB="${1:-tests}"

case "$JOB" in
  demo) OPTIONS=(-DBUILD_TESTING=OFF -DKIV_BUILD_BENCH=OFF) TARGETS=(--target KivTolmanet kivhost) ;;
  tests) OPTIONS=(-DBUILD_TESTING=ON -DKIV_BUILD_BENCH=ON) TARGETS=() ;;
  *)
    echo "build: unknown job '$JOB' (demo or tests)" >&2
    exit 2
    ;;
esac

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${OPTIONS[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" "${TARGETS[@]}"
