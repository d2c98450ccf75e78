#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has a real Secret
# Service: GNOME Keyring with a fresh login keyring, unlocked.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  eval "$(printf korvi-test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  exec "$@"' keyring "$@"
