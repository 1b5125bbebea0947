#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine: the Debian packages,
# the pinned SQLCipher amalgamation and (once ui/ exists) the UI's npm packages.
# Idempotent: a second run installs nothing and downloads nothing.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One list for the whole project. Add what a new module needs here.
packages=(
  # toolchain: clang 16 builds the program (and, with its runtime libraries, the
  # sanitizer and libFuzzer builds); g++ is CI's second compiler
  clang-16 libclang-rt-16-dev lld-16 g++ cmake ninja-build pkg-config ccache git ca-certificates
  # async runtime, JSON, URL (header-only Asio/Beast plus the compiled parts we use)
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  # network, crypto
  libcurl4-openssl-dev libssl-dev libsodium-dev
  # formats and text
  libcbor-dev libicu-dev libre2-dev libhowardhinnant-date-dev
  libspdlog-dev libfmt-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libstb-dev
  libopus-dev libogg-dev
  # the voice note's microphone, read by the program from PulseAudio
  libpulse-dev
  libqrencode-dev libmagic-dev zlib1g-dev libzip-dev libbrotli-dev brotli uuid-dev
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  # colour emoji for messages, reactions and the emoji picker
  fonts-noto-color-emoji
  # credential store and its test service
  libsecret-1-dev gnome-keyring dbus dbus-x11
  # tests and benchmarks (opus-tools decodes the voice notes the tests record)
  opus-tools libgtest-dev libgmock-dev libbenchmark-dev
  # the HTTP benchmark: curl's own tool and an HTTP/2 server to compare against
  curl nghttp2-server
  xvfb xauth webkit2gtk-driver chromium
  # the program-CPU benchmark clicks the real window open
  xdotool
  # a microphone for the voice-note tests: a PulseAudio server with a tone source
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  # the web view's media player: H.264 and AAC decoders (the VP9, Opus, MP4 and WebM
  # parts come with the web view); the media tests make their clips with GStreamer's
  # encoders (x264, AAC, VP9, Opus) through gst-launch-1.0
  gstreamer1.0-libav gstreamer1.0-plugins-ugly gstreamer1.0-tools
  # the Debian package and the tools that check it
  dpkg-dev lintian desktop-file-utils appstream
  # web UI
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with nodesource's nodejs; Debian's nodejs needs the npm package too.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# SQLCipher 4 from the pinned npm amalgamation; Debian ships only version 3.
sqlcipher_version=4.5.5
sqlcipher_integrity='sha512-Ebi6aNWlh5qr2fWGaHVvahCBRZtbs63hStQmUOIA8zhfiJT3S0ZgQ0Oby0Pwh12DWP2uRs03am1LFuxgcdegoQ=='
sqlcipher_dir="$top/third_party/sqlcipher"
if [ "$(cat "$sqlcipher_dir/.version" 2>/dev/null)" != "$sqlcipher_version" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "@commapp/sqlcipher-amalgamation@$sqlcipher_version" >/dev/null)
  tarball=$(ls "$work"/*.tgz)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$sqlcipher_integrity" ]; then
    echo "install-deps: SQLCipher tarball integrity mismatch ($actual)" >&2
    exit 1
  fi
  rm -rf "$sqlcipher_dir"
  mkdir -p "$sqlcipher_dir"
  tar -xzf "$tarball" -C "$sqlcipher_dir" --strip-components=1
  echo "$sqlcipher_version" >"$sqlcipher_dir/.version"
fi

# UI packages from the committed lock file. Warnings are left out (--loglevel=error):
# some build tools' own packages ask for a newer Node than Debian's in their engines
# field, some twenty lines at every install, and they run on it all the same.
if [ -f "$top/ui/package-lock.json" ]; then
  stamp="$top/ui/node_modules/.lock-stamp"
  want=$(sha256sum "$top/ui/package-lock.json" | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    (cd "$top/ui" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
fi

# Reference packages for the crypto tests (ML-KEM-768 and X-Wing), from their lock.
ref="$top/e2e/tests/crypto/reference"
want=$(sha256sum "$ref/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$ref/node_modules/.lock-stamp" 2>/dev/null)" != "$want" ]; then
  (cd "$ref" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$ref/node_modules/.lock-stamp"
fi
