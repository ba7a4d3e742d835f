#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh tests), builds everything (scripts/build.sh
# tests), cross-builds the Windows plugin and host (the `windows` target, when the Windows leg is
# on), and runs the whole suite on a headless GL (Mesa llvmpipe) and under Wine, then the GL
# tests again on Mesa's zink over lavapipe (CTest label `zink`);
# then builds again under ASan+LSan+UBSan (build-asan/) and runs the suite there too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh" tests
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" tests
# The windows_* tests check what this builds.
if grep -q '^KIV_WINDOWS_LEG:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  cmake --build "$BUILD_DIR" --target windows
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j2 --timeout 600 -LE zink

# The zink leg: the GL tests again on Mesa's GL over Vulkan (zink on lavapipe), and the renders of
# both drivers compared. Its log names the renderer every test context checked.
ctest --output-on-failure -j2 --timeout 600 -L zink
echo "zink leg: $(grep -c '^GL renderer: zink' Testing/Temporary/LastTest.log) test processes on" \
  "$(grep -m1 -o '^GL renderer: zink.*' Testing/Temporary/LastTest.log | cut -d' ' -f3-)"

# Sanitizer leg, Linux side only (the Windows build does not change), built with clang so the same
# build also makes the fuzz targets and runs each briefly from its committed corpus. Left out: the
# leak and soak runs (minutes of llvmpipe frames under ASan, and ASan's quarantine hides the heap
# figure they check; LSan checks leaks at every test's exit).
ASAN_DIR="$ROOT/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIV_SANITIZE=ON -DKIV_WINDOWS_LEG=OFF >/dev/null
cmake --build "$ASAN_DIR" -j"$(nproc)"
cd "$ASAN_DIR"
# LeakSanitizer's tracer used to crash at random in GL processes (see cmake/Sanitizers.cmake); a
# failed test still runs once more, and a leak or error report repeats.
ctest --output-on-failure -j2 --timeout 600 --repeat until-pass:2 -E '^test_(leak_cycles|soak)$' -LE zink
