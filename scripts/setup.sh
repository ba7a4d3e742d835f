#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and run the project, then configures
# and builds it. Sourced by demo.sh and test.sh; safe to run again (skips what is present).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri  # plugin: GLEW; Mesa llvmpipe
  libepoxy-dev libcli11-dev libstb-dev ffmpeg                    # reference host
  libglfw3-dev libimgui-dev                                      # kivhost live
  xvfb libx11-dev                                                # live window tests
  libgtest-dev libopencv-dev                                     # tests and benchmarks
  opencv-doc                                                     # the demo clip
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
