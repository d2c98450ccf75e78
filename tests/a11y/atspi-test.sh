#!/usr/bin/env bash
# korvi as a screen reader meets it: the real program on an X server (Xvfb)
# with the accessibility bus, signed in through the Secret Service, a
# simulated ring in the dock and the stand-in service, driven through AT-SPI
# by korvi_atspi.py. Run it inside tests/with-keyring.sh (a private session
# bus with GNOME Keyring).
# usage: atspi-test.sh KORVI RINGSIM CLOUDSIM
set -euo pipefail
korvi=$1 ringsim=$2 cloudsim=$3
here=$(cd "$(dirname "$0")" && pwd)
# Debian's Python, which python3-pyatspi and python3-gi belong to.
python=/usr/bin/python3
work=$(mktemp -d)
account="测试用户"

pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 1' INT TERM # a test run that times out ends them too

# Polls until the file holds a first line, at most 60 s; prints it.
first_line() {
    local file=$1 deadline=$((SECONDS + 60)) line=""
    while [ $SECONDS -lt $deadline ]; do
        if [ -s "$file" ] && IFS= read -r line <"$file" && [ -n "$line" ]; then
            printf '%s\n' "$line"
            return 0
        fi
        sleep 0.1
    done
    echo "atspi-test: nothing came in $file" >&2
    return 1
}

# The X server: -displayfd writes the number of the display it found free.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
export DISPLAY=":$(first_line "$work/display")"

# The accessibility bus, on the session bus as org.a11y.Bus.
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>"$work/atspi.log" &
pids+=($!)
deadline=$((SECONDS + 60))
# Asked without starting it: the bus would start its own copy on demand.
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; do
    [ $SECONDS -lt $deadline ] || { echo "atspi-test: no accessibility bus" >&2; exit 1; }
    sleep 0.1
done

# A ring with one data file in the dock, and the service.
"$ringsim" --file 77:4000 --state "$work/ring-state" >"$work/ring.out" &
pids+=($!)
mkdir -p "$work/uploads"
"$cloudsim" --log "$work/service.log" --upload-dir "$work/uploads" >"$work/service.out" &
pids+=($!)
port=$(first_line "$work/ring.out")
server=$(first_line "$work/service.out")

# Signed in: the account in session.ini, its token in the Secret Service.
data=$work/data
mkdir -p "$data/korvi" "$work/state" "$work/config"
printf '[Setting]\nServer=%s\nDock=%s\n' "$server" "$port" >"$data/korvi/setting.ini"
printf '[Account]\nName=%s\nSocialType=mobile\nSocialId=10086\n' "$account" \
    >"$data/korvi/session.ini"
"$python" - "$data/korvi/" <<'EOF'
import sys
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("org.korvi.AuthToken", Secret.SchemaFlags.NONE,
                           {"folder": Secret.SchemaAttributeType.STRING})
if not Secret.password_store_sync(schema, {"folder": sys.argv[1]}, Secret.COLLECTION_DEFAULT,
                                  "korvi sign-in", "korvi-test-token", None):
    sys.exit("atspi-test: the Secret Service did not take the token")
EOF

XDG_DATA_HOME=$data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config \
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL=zh_CN.UTF-8 \
    "$korvi" >"$work/korvi.out" 2>&1 &
korvi_pid=$!
pids+=("$korvi_pid")

status=0
"$python" "$here/korvi_atspi.py" --pid "$korvi_pid" --uploads "$work/uploads" \
    --account "$account" || status=$?
if ! kill -0 "$korvi_pid" 2>/dev/null; then
    echo "atspi-test: korvi ended early" >&2
    status=1
fi
if [ $status -ne 0 ]; then
    echo "---- korvi's output" >&2
    cat "$work/korvi.out" >&2 || true
    # Whether the X server of DISPLAY still ran, and what it said.
    if kill -0 "${pids[0]}" 2>/dev/null; then
        echo "---- the X server on $DISPLAY runs; its log:" >&2
    else
        echo "---- the X server on $DISPLAY has ended; its log:" >&2
    fi
    cat "$work/xvfb.log" >&2 || true
fi
exit $status
