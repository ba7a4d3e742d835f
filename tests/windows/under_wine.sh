#!/usr/bin/env bash
# Runs a Windows program under Wine on a private Xvfb display, started here on a free display
# number and stopped on exit (Mesa's llvmpipe answers WGL through Wine's GLX). The program's
# exit code is this script's; 125 means the environment could not be set up.
# KIV_WINEDEBUG replaces Wine's debug channels (default: all off). KIV_WINE_UNTIL=FILE ends the
# program as soon as FILE has content (exit code 0), or after 90 s (124): for runs that last
# until something is written.
# usage: under_wine.sh PREFIX PROGRAM.exe [ARGS...]
set -uo pipefail
export WINEPREFIX="$1" WINEDEBUG="${KIV_WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
shift
[ -f "$WINEPREFIX/system.reg" ] || { echo "under_wine: no Wine prefix at $WINEPREFIX" >&2; exit 125; }

work="$(mktemp -d)"
# -displayfd: Xvfb picks a display number no other server holds and writes it once it listens.
Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  wineserver --kill 2>/dev/null
  wineserver --wait 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "under_wine: Xvfb failed: $(cat "$work/xvfb.log")" >&2; exit 125; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "under_wine: Xvfb did not start within 10 s" >&2; exit 125; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

[ -z "${KIV_WINE_UNTIL:-}" ] && { wine "$@"; exit; }
wine "$@" &
program=$!
# cleanup's wineserver --kill ends the program
for _ in $(seq 450); do
  kill -0 "$program" 2>/dev/null || break
  [ -s "$KIV_WINE_UNTIL" ] && exit 0
  sleep 0.2
done
kill -0 "$program" 2>/dev/null && { echo "under_wine: $KIV_WINE_UNTIL still empty after 90 s" >&2; exit 124; }
wait "$program"
