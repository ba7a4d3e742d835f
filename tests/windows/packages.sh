#!/usr/bin/env bash
# Builds the release packages with scripts/package.sh into a temporary folder, checks their
# checksums, unpacks each in a folder of its own and runs what a user would run first: kivhost
# info on the Linux plugin, kivhost.exe info (under Wine) on the Windows DLL. Both must report the
# version the archives are named with, and the binaries must carry no debug sections.
# usage: packages.sh SOURCE_DIR BUILD_DIR WINE_PREFIX UNDER_WINE OBJDUMP
set -euo pipefail
source_dir="$1" build_dir="$2" wine_prefix="$3" under_wine="$4" objdump="$5"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "packages: $*" >&2; exit 1; }

DIST_DIR="$work/dist" BUILD_DIR="$build_dir" "$source_dir/scripts/package.sh" >"$work/package.log" 2>&1 ||
  fail "scripts/package.sh failed: $(tail -n 20 "$work/package.log")"
cd "$work/dist"
linux=(*-linux-x86_64.tar.gz) windows=(*-windows-x64.zip)
[ ${#linux[@]} -eq 1 ] && [ -f "${linux[0]}" ] || fail "no single Linux archive: $(ls)"
[ ${#windows[@]} -eq 1 ] && [ -f "${windows[0]}" ] || fail "no single Windows archive: $(ls)"
sha256sum --quiet -c "${linux[0]}.sha256" "${windows[0]}.sha256" || fail "checksums do not match"

# KivTolmanet-<version>-<system>.<extension>
version_of() { local name="${1#KivTolmanet-}"; echo "${name%%-*}"; }
version="$(version_of "${linux[0]}")"
[ "$(version_of "${windows[0]}")" = "$version" ] || fail "archives name different versions: ${linux[*]} ${windows[*]}"
[[ "$version" =~ ^[0-9]+\.[0-9]+$ ]] || fail "version '$version' is not major.minor"

# Exactly these files, in one folder named like the archive.
expect_files() {  # folder, files...
  local folder="$1"
  shift
  local found expected
  found="$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
  expected="$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')"
  [ "$found" = "$expected" ] || fail "$folder holds '$found', expected '$expected'"
}
no_debug_sections() {  # objdump, file
  ! "$1" -h "$2" | grep -q '\.debug' || fail "$2 keeps debug sections"
}
version_line() { grep -E '^version ' | awk '{print $2}'; }

mkdir linux windows
tar -xzf "${linux[0]}" -C linux
linux_folder="linux/${linux[0]%.tar.gz}"
expect_files "$linux_folder" INSTALL KivTolmanet.so kivhost
no_debug_sections objdump "$linux_folder/KivTolmanet.so"
no_debug_sections objdump "$linux_folder/kivhost"
info="$(cd "$linux_folder" && ./kivhost info KivTolmanet.so)" || fail "kivhost info failed: $info"
[ "$(version_line <<<"$info")" = "$version" ] || fail "the Linux plugin reports '$(version_line <<<"$info")', the archive '$version'"
grep -q "^name  *Kiv Tolmanet$" <<<"$info" || fail "the Linux plugin's name is not Kiv Tolmanet"
grep -q "Kiv Tolmanet $version" "$linux_folder/INSTALL" || fail "INSTALL names another version"

unzip -q "${windows[0]}" -d windows
windows_folder="windows/${windows[0]%.zip}"
expect_files "$windows_folder" INSTALL.txt KivTolmanet.dll
no_debug_sections "$objdump" "$windows_folder/KivTolmanet.dll"
grep -q $'\r$' "$windows_folder/INSTALL.txt" || fail "INSTALL.txt has Unix line ends"
info="$(cd "$windows_folder" && "$under_wine" "$wine_prefix" "$build_dir/windows/host/kivhost.exe" info KivTolmanet.dll)" ||
  fail "kivhost.exe info failed: $info"
info="$(tr -d '\r' <<<"$info")"
[ "$(version_line <<<"$info")" = "$version" ] || fail "the DLL reports '$(version_line <<<"$info")', the archive '$version'"
grep -q "^name  *Kiv Tolmanet$" <<<"$info" || fail "the DLL's name is not Kiv Tolmanet"
echo "packages: ${linux[0]} and ${windows[0]} unpack and report version $version"
