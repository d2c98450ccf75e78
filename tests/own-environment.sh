#!/usr/bin/env bash
# Runs a test in an environment of its own, so that nothing of the machine or
# of the person running the suite reaches it: a fresh home with its XDG
# folders and runtime folder (a person's own korvi data is never touched),
# UTC, no session bus (a test that needs a Secret Service starts its own with
# with-keyring.sh), no display, the locale the test asks for in LC_ALL
# (C.UTF-8 when it asks for none) and no udev rules of the machine's (an
# empty folder in KORVI_UDEV_RULES_PATH). Every test of tests/CMakeLists.txt
# runs through it.
# usage: own-environment.sh PROGRAM [ARGUMENT]...
set -euo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/korvi-test-home.XXXXXX")
cleanup() { rm -rf "$home"; }
trap cleanup EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" \
    "$home/run" "$home/no-udev-rules"
chmod 700 "$home/run"

export HOME=$home
export XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/run
unset XDG_CONFIG_DIRS XDG_DATA_DIRS XDG_CURRENT_DESKTOP XDG_SESSION_TYPE
export TZ=UTC
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
unset DBUS_SYSTEM_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY
export KORVI_UDEV_RULES_PATH=$home/no-udev-rules
# The locale: LC_ALL alone decides.
for name in $(compgen -e); do
    case $name in
    LANG | LANGUAGE | LC_ALL) ;;
    LC_*) unset "$name" ;;
    esac
done
unset LANG LANGUAGE
export LC_ALL=${LC_ALL:-C.UTF-8}
# A desktop's theme, scale or style is no test's.
for name in $(compgen -e); do
    case $name in
    QT_QPA_PLATFORM) ;;
    QT_*) unset "$name" ;;
    esac
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# The test runs as a child, so that its home goes when it ends.
status=0
"$@" || status=$?
exit "$status"
