#!/usr/bin/env bash
# The Debian package: built from the build folder, its contents and control fields
# checked, lintian, desktop-file-validate and appstreamcli satisfied, then extracted
# into a temporary root whose program signs in to the fake service (the sign-in test,
# run on the extracted copy). Nothing is installed on the machine.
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

deb=$(VY_PACKAGE_SKIP_BUILD=1 VY_BUILD_DIR="$build" "$top/scripts/package" "$work/out" | tail -1)
[ -f "$deb" ] || fail "scripts/package made no package"
version=$(sed -n 's/^project(vy VERSION \([0-9][0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(basename "$deb")" = "vy_${version}_$(dpkg --print-architecture).deb" ] || fail "named $(basename "$deb")"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vy ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), the program's is $version"
for dep in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libsodium23; do
  field Depends | grep -q "\b$dep\b" || fail "Depends lacks $dep: $(field Depends)"
done

# The files a desktop program installs.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/vy /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/man/man1/vy.1.gz /usr/share/doc/vy/copyright /usr/share/doc/vy/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
for s in 16 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" "$work/files" || fail "no ${s}x${s} icon"
done

# The checkers Debian's tools give.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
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
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
if readelf -S "$work/root/usr/bin/vy" | grep -q '\.debug_info'; then fail "the program is not stripped"; fi

# The extracted program maps its window and signs in.
VY_INSTALLED_PROGRAM="$work/root/usr/bin/vy" "$sign_in_test" \
  --gtest_filter=ProgramWithService.SignsInRestoresAndSignsOut 2>&1 |
  tee "$work/sign_in.log"
grep -q '\[  PASSED  \] 1 test' "$work/sign_in.log" || fail "the extracted program did not sign in"
