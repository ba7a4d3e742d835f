#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite on a headless GL (Mesa llvmpipe);
# then builds again under ASan+LSan+UBSan (build-asan/) and runs the suite there too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j2 --timeout 600

# Sanitizer leg, Linux side only (the Windows build does not change), built with clang so the same
# build also makes the fuzz targets and runs each briefly from its committed corpus. Left out: the
# leak and soak runs (minutes of llvmpipe frames under ASan, and ASan's quarantine hides the heap
# figure they check; LSan checks leaks at every test's exit), and the kivhost safety cases:
# LeakSanitizer's own tracer crashes (signal 11 while it scans the main thread) at the exit of
# some of their short kivhost runs, before it reports anything, under gcc's runtime and clang's.
ASAN_DIR="$ROOT/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIV_SANITIZE=ON -DKIV_WINDOWS_LEG=OFF >/dev/null
cmake --build "$ASAN_DIR" -j"$(nproc)"
cd "$ASAN_DIR"
# The same tracer crash hit kivhost check and the plugMain fuzz target in the loaded suite, twice
# in a row: those two run without the leak check (tests/CMakeLists.txt, tests/fuzz/CMakeLists.txt).
# It depends on timing, so a failed test is also run once more; a leak report repeats.
ctest --output-on-failure -j2 --timeout 600 --repeat until-pass:2 -E '^test_(leak_cycles|soak|kivhost_safety)$'
