#!/usr/bin/env bash
# Cross-builds the Windows x64 plugin KivTolmanet.dll and kivhost.exe with Debian's MinGW-w64
# into $BUILD_DIR/windows. GLEW is compiled in from Debian's glew source package, fetched once
# into $BUILD_DIR/glew-source (needs a deb-src entry; scripts/setup.sh adds one when missing).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WINDOWS_DIR="$BUILD_DIR/windows"
GLEW_DIR="$BUILD_DIR/glew-source"

glew_source() { compgen -G "$GLEW_DIR/glew-*/src/glew.c" | head -n 1 | sed 's|/src/glew.c$||'; }

if [ -z "$(glew_source)" ]; then
  mkdir -p "$GLEW_DIR"
  if ! (cd "$GLEW_DIR" && apt-get source -qq glew >/dev/null 2>"$GLEW_DIR/apt-get.log"); then
    echo "build-windows: 'apt-get source glew' failed (see $GLEW_DIR/apt-get.log); it needs a deb-src" \
      "entry, which scripts/setup.sh adds" >&2
    exit 1
  fi
fi

if [ ! -f "$WINDOWS_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$WINDOWS_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DKIV_GLEW_SOURCE_DIR="$(glew_source)" >/dev/null
fi
cmake --build "$WINDOWS_DIR" -j"${KIV_WINDOWS_JOBS:-$(nproc)}" "$@"
