#!/usr/bin/env bash
# The Debian package: built from the build folder, its contents and control fields
# checked, lintian, desktop-file-validate and appstreamcli satisfied, the program's
# hardening and its separate debug file checked, then extracted into a temporary root
# whose program answers its command line, meets the desktop (window class, process
# name, login item, file modes, runtime folder) and signs in to the fake service (the
# program tests, run on the extracted copy). Nothing is installed on the machine.
#
#   package_test.sh BUILD_DIR SIGN_IN_TEST_BINARY
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
sign_in_test=$2
id=dod.oz.aridura
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

deb=$(VY_PACKAGE_SKIP_BUILD=1 VY_BUILD_DIR="$build" "$top/scripts/package" "$work/out" 2>"$work/package.log" | tail -1)
[ -f "$deb" ] || { cat "$work/package.log"; fail "scripts/package made no package"; }
# The program links only the libraries it uses (dpkg-shlibdeps says which it does not).
if grep -q 'warning' "$work/package.log"; then cat "$work/package.log"; fail "scripts/package warns"; fi
version=$(sed -n 's/^project(vy VERSION \([0-9][0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(basename "$deb")" = "vy_${version}_$(dpkg --print-architecture).deb" ] || fail "named $(basename "$deb")"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vy ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), the program's is $version"
for dep in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libsodium23 libpulse0; do
  field Depends | grep -q "\b$dep\b" || fail "Depends lacks $dep: $(field Depends)"
done
# Messages need the emoji font, the service's certificate the system's authorities, and
# videos the web view's GL sink, H.264 decoder and WebVTT encoder (without them it plays
# less and says so for every video).
for rec in fonts-noto-color-emoji ca-certificates gstreamer1.0-gl gstreamer1.0-libav gstreamer1.0-plugins-bad; do
  field Recommends | grep -q "\b$rec\b" || fail "Recommends lacks $rec: $(field Recommends)"
done
[ -n "$(field Homepage)" ] || fail "no Homepage"

# The files a desktop program installs.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/vy /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/man/man1/vy.1.gz /usr/share/doc/vy/copyright /usr/share/doc/vy/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
for s in 16 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" "$work/files" || fail "no ${s}x${s} icon"
done
grep -qx "/usr/share/icons/hicolor/scalable/apps/$id.svg" "$work/files" || fail "no scalable icon"

# Installed-Size counts apparent sizes as dpkg-gencontrol does (KiB rounded up a file,
# one an entry that is not a file), so it does not depend on the file system it was
# built on.
listed_size() {
  dpkg-deb -c "$1" | awk '$6 != "./" { kib += ($1 ~ /^-/) ? int(($3 + 1023) / 1024) : 1 } END { print kib + 0 }'
}
dbgsym="$(dirname "$deb")/vy-dbgsym_${version}_$(dpkg --print-architecture).deb"
for pkg in "$deb" "$dbgsym"; do
  [ "$(dpkg-deb -f "$pkg" Installed-Size)" = "$(listed_size "$pkg")" ] ||
    fail "$(basename "$pkg") says Installed-Size $(dpkg-deb -f "$pkg" Installed-Size), its files take $(listed_size "$pkg") KiB"
done

# The checkers Debian's tools give.
[ -f "$dbgsym" ] || fail "no debug symbols package beside the package"
lintian --fail-on error,warning "$deb" "$dbgsym" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log"
  fail "lintian reports errors or warnings"
}
# apt can resolve what it declares (a simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get cannot install the package's dependencies"
}
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'MimeType=x-scheme-handler/velko;' "$work/root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not handle the link scheme"
grep -qx 'X-GNOME-UsesNotifications=true' "$work/root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not say the program notifies"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
for url in bugtracker help; do
  grep -q "<url type=\"$url\">http" "$work/root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo has no $url link"
done
# The manual page names its version and date.
heading=$(zcat "$work/root/usr/share/man/man1/vy.1.gz" | sed -n 1p)
grep -Eq "^\.TH VY 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"vy $version\"" <<<"$heading" ||
  fail "the manual page's heading is $heading"
program="$work/root/usr/bin/vy"
if readelf -S "$program" | grep -q '\.debug_'; then fail "the program is not stripped"; fi

# The hardening dpkg-buildflags gives a package (what hardening-check looks for).
# (Each listing is read whole first: grep -q ending a pipe early fails it under pipefail.)
elf_header=$(readelf -hW "$program") segments=$(readelf -lW "$program") dynamic=$(readelf -dW "$program")
symbols=$(readelf --dyn-syms -W "$program")
grep -q 'Type: *DYN' <<<"$elf_header" || fail "the program is not position independent"
grep -q 'GNU_RELRO' <<<"$segments" || fail "the program has no RELRO"
grep -Eq '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" || fail "the program binds lazily (no BIND_NOW)"
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
grep -Eq ' __[a-z0-9_]+_chk(@|$| )' <<<"$symbols" || fail "the program calls no fortified functions (_FORTIFY_SOURCE)"
# The program carries its own SQLite, as SQLCipher: one that the system's library took
# over at link time would keep the user's database in the clear.
if grep -Eq ' UND +sqlite3_' <<<"$symbols"; then fail "the program takes SQLite from a shared library"; fi
# Nor does it lend its own to the libraries it loads, whose SQLite is the system's.
if grep -Eq ' (FUNC|OBJECT) +GLOBAL +DEFAULT +[0-9]+ +sqlite3_' <<<"$symbols"; then
  fail "the program exports its SQLite to the libraries it loads"
fi
# Control-flow protection: the branch targets' landing pads. (Debian 12's C library start
# files carry no such marks, so the linker marks no program of that system as a whole.)
landing_pads=$(objdump -d --no-show-raw-insn "$program" | grep -c endbr64)
[ "$landing_pads" -gt 10000 ] || fail "the program was built without control-flow protection ($landing_pads landing pads)"

# The debug file is the program's (same build id), holds its line tables, and gdb
# finds it by the build id alone and names the source of main.
build_id=$(readelf -nW "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "the program has no build id"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
[ "$(dpkg-deb -f "$dbgsym" Build-Ids)" = "$build_id" ] || fail "the debug package names another build id"
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "vy (= $version)" ] || fail "the debug package depends on $(dpkg-deb -f "$dbgsym" Depends)"
debug_file="$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
[ -f "$debug_file" ] || fail "the debug package lacks $debug_file"
grep -q '\.debug_line' <<<"$(readelf -SW "$debug_file")" || fail "the debug file has no line tables"
gdb -batch -nx -iex "set debug-file-directory $work/dbgsym/usr/lib/debug" -ex "info line main" "$program" \
  >"$work/gdb.log" 2>&1 || true
grep -q 'main\.cpp' "$work/gdb.log" || { cat "$work/gdb.log"; fail "gdb does not find the program's lines"; }

# The copyright file lists every runtime package of the web interface with its licence.
node -e '
  const lock = require(process.argv[1]);
  for (const [path, p] of Object.entries(lock.packages)) if (path && !p.dev) console.log(path.replace(/^.*node_modules\//, "") + " " + p.version);
' "$top/ui/package-lock.json" >"$work/components"
[ -s "$work/components" ] || fail "no runtime packages in the lock file"
while read -r name v; do
  grep -qxF "Comment: $name $v, part of the embedded web interface." "$work/root/usr/share/doc/vy/copyright" ||
    fail "the copyright file lacks $name $v"
done <"$work/components"
for part in third_party/sqlcipher usr/include/boost usr/include/stb usr/include/date; do
  grep -q "^Files: $part/" "$work/root/usr/share/doc/vy/copyright" || fail "the copyright file lacks $part"
done

# The extracted program answers its command line, meets the desktop, maps its window
# and signs in, with a keyring and without one (the encrypted road without a keyring
# runs with the program tests).
VY_INSTALLED_PROGRAM="$program" "$sign_in_test" \
  --gtest_filter='CommandLine.*:DesktopIntegration.*:ProgramWithService.SignsInRestoresAndSignsOut:SignInWithoutKeyring.FilesMadeUnderAKeyringThatDoesNotRunNowStayWhole' 2>&1 |
  tee "$work/sign_in.log"
grep -q '\[  PASSED  \] 5 tests' "$work/sign_in.log" || fail "the extracted program failed its tests"
