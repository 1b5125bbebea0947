#!/bin/sh
# Runs a program inside a private D-Bus session with an unlocked gnome-keyring login
# keyring in a throwaway home, so that libsecret can store in a real Secret Service.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
dbus-run-session -- sh -c '
  printf "\n" | gnome-keyring-daemon --unlock >/dev/null
  printf "\n" | gnome-keyring-daemon --start >/dev/null
  "$@"' sh "$@"
