#!/usr/bin/env bash
# Creates a fresh 64-bit Wine prefix for the Windows leg (once per suite run, as a CTest
# fixture). No display is needed; Mono and Gecko are not wanted.
# usage: make_wine_prefix.sh PREFIX
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
wineboot --init >/dev/null 2>&1 || true  # judged by the prefix it leaves, below
wineserver --wait
[ -f "$prefix/system.reg" ] || { echo "FAIL: wineboot made no prefix at $prefix"; exit 1; }
echo "wine prefix ready: $prefix ($(wine --version))"
