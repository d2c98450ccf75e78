# Sourced by scripts/test, scripts/sanitize and scripts/bench: the project's
# tests and benchmarks run as a user without privileges, as people run
# korvi. Root opens every port, writes every folder, reads every file and
# runs the web engine without its sandbox, so started as root these scripts
# hand their work to a system user of the tests' own (KORVI_TEST_USER,
# default korvi-test), made once, with its own home, runtime folder, session
# bus and gnome-keyring. Started as a normal user, they run as that user.

KORVI_TEST_USER=${KORVI_TEST_USER:-korvi-test}

# True when this script runs as root.
running_as_root() { [ "$(id -u)" -eq 0 ]; }

# Makes the tests' user when it is missing: a system user with a home of its
# own, in no group but its own (not dialout: a port of that group is closed
# to it, as to a person who never joined it).
ensure_test_user() {
    if ! getent passwd "$KORVI_TEST_USER" >/dev/null; then
        echo "tests run as the system user $KORVI_TEST_USER, made now" >&2
        useradd --system --user-group --create-home --home-dir "/var/lib/$KORVI_TEST_USER" \
            --shell /usr/sbin/nologin --comment "korvi's test suite" "$KORVI_TEST_USER"
    fi
    local home uid
    home=$(test_user_home)
    uid=$(id -u "$KORVI_TEST_USER")
    mkdir -p "$home"
    chown "$KORVI_TEST_USER:" "$home"
    chmod 0750 "$home"
    # Its runtime folder, where logind would make it.
    mkdir -p /run/user
    install -d -m 0700 -o "$KORVI_TEST_USER" -g "$(id -g "$KORVI_TEST_USER")" "/run/user/$uid"
}

test_user_home() { getent passwd "$KORVI_TEST_USER" | cut -d: -f6; }

# Files this user cannot make itself, made afresh as root in a folder of the
# tests' user (which may move them in and out): a data file and a data
# folder of root's, as `sudo korvi-cli sync` leaves them, and dock ports of
# group dialout. The tests find them through KORVI_TEST_OTHER_OWNER.
other_owner_folder() { echo "$(test_user_home)/of-another-user"; }

make_other_owner_fixtures() {
    local folder node
    folder=$(other_owner_folder)
    rm -rf "$folder"
    install -d -m 0755 -o "$KORVI_TEST_USER" -g "$(id -g "$KORVI_TEST_USER")" "$folder"
    printf 'root'"'"'s ring data\n' >"$folder/data-file.dat"
    chmod 0600 "$folder/data-file.dat"
    install -d -m 0700 "$folder/data-home/korvi"
    printf '[Setting]\nLanguage=en\n' >"$folder/data-home/korvi/setting.ini"
    chmod 0600 "$folder/data-home/korvi/setting.ini"
    # One whose settings anyone may read (a signed-in session among them).
    install -d -m 0755 "$folder/data-home-open" "$folder/data-home-open/korvi"
    printf '[Setting]\nServer=http://127.0.0.1:9\n' >"$folder/data-home-open/korvi/setting.ini"
    printf '[Account]\nName=tester\nToken=korvi-test-token\nSocialType=mobile\nSocialId=10086\n' \
        >"$folder/data-home-open/korvi/session.ini"
    chmod 0644 "$folder/data-home-open/korvi/setting.ini" "$folder/data-home-open/korvi/session.ini"
    # The ports: plain files, which a user outside the group may not open
    # either, and which no other program has open.
    for node in dialout-0660 dialout-0620; do
        install -m "${node#dialout-}" -o root -g dialout /dev/null "$folder/$node"
    done
}

# The build trees of the tree given belong to the tests' user; a tree it
# cannot read (under a folder closed to others, as /root is) is copied to
# its home first. KORVI_TEST_TREE is then the tree to test.
prepare_tree_for_test_user() {
    local tree=$1 target copy
    target=$tree
    if ! runuser -u "$KORVI_TEST_USER" -- test -r "$tree/CMakeLists.txt" -a -x "$tree/scripts"; then
        copy=$(test_user_home)/tree
        echo "the tree $tree is closed to $KORVI_TEST_USER: testing a copy in $copy" >&2
        # The copy's build trees stay, so that the next run builds only what changed.
        mkdir -p "$copy"
        find "$copy" -mindepth 1 -maxdepth 1 ! -name 'build' ! -name 'build-*' -exec rm -rf {} +
        tar -C "$tree" --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$copy" -xf -
        chown -R "$KORVI_TEST_USER:" "$copy"
        target=$copy
    fi
    local d
    for d in build build-asan build-tsan build-fuzz build-fault; do
        mkdir -p "$target/$d"
        chown -R "$KORVI_TEST_USER:" "$target/$d"
    done
    KORVI_TEST_TREE=$target
}

# Runs a command as the tests' user in its own session: a clean environment
# (a few of the caller's settings kept), its home and runtime folder, a
# session bus of its own with gnome-keyring's Secret Service unlocked on it.
run_as_test_user() {
    local home uid
    home=$(test_user_home)
    uid=$(id -u "$KORVI_TEST_USER")
    local keep=()
    local name
    for name in TERM KORVI_KILLS KORVI_KILL_SECONDS KORVI_KILL_SEED CTEST_PARALLEL_LEVEL; do
        [ -n "${!name:-}" ] && keep+=("$name=${!name}")
    done
    runuser -u "$KORVI_TEST_USER" -- env -i \
        PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$KORVI_TEST_USER" \
        LOGNAME="$KORVI_TEST_USER" SHELL=/bin/bash XDG_RUNTIME_DIR="/run/user/$uid" \
        KORVI_TEST_OTHER_OWNER="$(other_owner_folder)" "${keep[@]}" \
        dbus-run-session -- bash -c '
            eval "$(printf korvi-test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
            export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
            exec "$@"' session "$@"
}

# Started as root: makes what the tests' user needs and runs the script
# given (a path inside the tree, with its arguments) as that user.
hand_over_to_test_user() {
    local script=$1
    shift
    ensure_test_user
    make_other_owner_fixtures
    prepare_tree_for_test_user "$PWD"
    run_as_test_user "$KORVI_TEST_TREE/$script" "$@"
}
