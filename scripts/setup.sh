#!/usr/bin/env bash
# Installs (apt-get) what a fresh Debian 12 machine lacks for one job; skips what is present:
#   scripts/setup.sh demo    the plugin, kivhost and the demo clip
#   scripts/setup.sh tests   everything: also the suite, the sanitizer and fuzz leg, the Windows
#                            cross-build under Wine, the program checks and the packages
# Building is scripts/build.sh's job.
set -euo pipefail

JOB="${1:-tests}"

PLUGIN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri  # plugin: GLEW; Mesa llvmpipe
)
HOST_PACKAGES=(
  libepoxy-dev libcli11-dev libstb-dev ffmpeg                    # reference host
  libglfw3-dev libimgui-dev                                      # kivhost live
)
DEMO_PACKAGES=(
  opencv-doc                                                     # the demo clip
)
TEST_PACKAGES=(
  xvfb libx11-dev                                                # live window tests
  libgtest-dev libopencv-dev                                     # tests and benchmarks
  glslang-tools                                                  # program text checks
  clang-14 libclang-rt-14-dev libfuzzer-14-dev                   # sanitizer leg and fuzz targets
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev  # Windows build (GLEW from source)
  wine wine64 libglx-mesa0                                       # Windows leg: kivhost.exe under Wine
  mesa-vulkan-drivers                                            # zink leg: Mesa's GL on lavapipe
  zip unzip                                                      # release packages and their test
)

case "$JOB" in
  demo) PACKAGES=("${PLUGIN_PACKAGES[@]}" "${HOST_PACKAGES[@]}" "${DEMO_PACKAGES[@]}") ;;
  tests) PACKAGES=("${PLUGIN_PACKAGES[@]}" "${HOST_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "setup: unknown job '$JOB' (demo or tests)" >&2
    exit 2
    ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_updated=0
# The Windows build compiles GLEW from Debian's source package, which needs a deb-src entry.
# When none is configured, one is added (in its own file) for the machine's Debian mirrors.
has_debian_sources() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
# deb822 stanzas of Debian mirrors, turned into deb-src stanzas.
debian_source_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = "" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && /(^|\n)URIs:[^\n]*\/debian/ {
           n = split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^#/) continue
             if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
             print lines[i]
           }
           print ""
         }' "$f"
  done
}
# One-line entries of Debian mirrors, turned into deb-src lines.
debian_source_lines() {
  [ -f /etc/apt/sources.list ] || return 0
  sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*\/debian.*)$/deb-src \1/p' /etc/apt/sources.list
}
add_source_file() {  # name, content
  [ -n "$2" ] || return 0
  echo "setup: adding deb-src entries for the Debian mirrors in /etc/apt/sources.list.d/$1" >&2
  printf '%s\n' "$2" | $SUDO tee "/etc/apt/sources.list.d/$1" >/dev/null
}
# The tests' job only.
if [ "$JOB" = tests ] && ! has_debian_sources; then
  add_source_file kiv-deb-src.sources "$(debian_source_stanzas)"
  add_source_file kiv-deb-src.list "$(debian_source_lines)"
  $SUDO apt-get update -qq
  apt_updated=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  ((apt_updated)) || $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
