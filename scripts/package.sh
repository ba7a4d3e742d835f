#!/usr/bin/env bash
# Builds the release packages into dist/ (or $DIST_DIR), each with its SHA-256 checksum beside it:
#   KivTolmanet-<version>-linux-x86_64.tar.gz  the stripped plugin, kivhost and the install text
#   KivTolmanet-<version>-windows-x64.zip      the stripped DLL and the install text
# Each archive holds one folder, exactly what `cmake --install <build> --strip` puts in a prefix;
# the names (and so the version) come from the build (CMake's project version).
# Needs the set-up of scripts/setup.sh for the tests (MinGW-w64, zip).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DIST_DIR="${DIST_DIR:-$ROOT/dist}"
WINDOWS_DIR="$BUILD_DIR/windows"

[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target KivTolmanet kivhost
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build-windows.sh" --target KivTolmanet

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
mkdir -p "$DIST_DIR"

# Installs one build into a folder of the stage named like its package; prints the name.
stage_install() {  # build folder
  local name
  name="$(cat "$1/package-name.txt")"
  rm -rf "${STAGE:?}/$name"
  cmake --install "$1" --prefix "$STAGE/$name" --strip >/dev/null
  echo "$name"
}

# Files in name order with fixed owners and times, so the same build gives the same archive.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 0)}"
find_sorted() { (cd "$STAGE" && find "$1" -print | LC_ALL=C sort); }
stamp() { find "$STAGE/$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

linux="$(stage_install "$BUILD_DIR")"
stamp "$linux"
rm -f "$DIST_DIR/$linux.tar.gz"
find_sorted "$linux" | tar -C "$STAGE" --owner=0 --group=0 --numeric-owner --no-recursion -T - -cf - |
  gzip -9n >"$DIST_DIR/$linux.tar.gz"

windows="$(stage_install "$WINDOWS_DIR")"
stamp "$windows"
rm -f "$DIST_DIR/$windows.zip"
find_sorted "$windows" | (cd "$STAGE" && zip -qX -@ "$DIST_DIR/$windows.zip")

cd "$DIST_DIR"
for archive in "$linux.tar.gz" "$windows.zip"; do
  sha256sum "$archive" >"$archive.sha256"
  echo "package: $DIST_DIR/$archive ($(stat -c %s "$archive") bytes)" >&2
done
