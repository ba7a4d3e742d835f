#!/usr/bin/env bash
# The Windows plugin's PE tables: it exports exactly plugMain and SetLogCallback, undecorated,
# and imports only DLLs every Windows has (no MinGW runtime, no glew32.dll to ship with it).
# usage: dll_tables.sh OBJDUMP PLUGIN.dll
set -euo pipefail
objdump="$1" dll="$2"
[ -f "$dll" ] || { echo "FAIL: $dll does not exist (scripts/build-windows.sh builds it)"; exit 1; }

tables="$("$objdump" -p "$dll")"
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | sed -nE 's/^\s*\[ *[0-9]+\] (.*)$/\1/p' | sort | tr '\n' ' ')"
imports="$(sed -nE 's/^\s*DLL Name: (.*)$/\1/p' <<<"$tables" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')"
echo "exports: $exports"
echo "imports: $imports"

status=0
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "FAIL: exports must be exactly plugMain and SetLogCallback"
  status=1
fi
system_dlls=" kernel32.dll user32.dll gdi32.dll opengl32.dll msvcrt.dll advapi32.dll shell32.dll "
for dll_name in $imports; do
  if [[ "$system_dlls" != *" $dll_name "* ]]; then
    echo "FAIL: imports $dll_name, which is not a Windows system DLL"
    status=1
  fi
done
[[ " $imports" == *" opengl32.dll "* ]] || { echo "FAIL: no opengl32.dll import"; status=1; }
exit $status
