#!/usr/bin/python3
"""Drives a running korvi through the desktop's accessibility tree (AT-SPI), as
a screen reader or a voice-control tool does: finds its window, checks that
every control it shows has a name, presses the sync button by its name and
waits for the sync's result, switches to the 我的 page, and opens the firmware
and ring-initialisation dialogs and closes them by their buttons' names.

usage: korvi_atspi.py --pid PID --uploads DIR --account NAME
  PID      korvi's process id
  DIR      the stand-in service's --upload-dir (the synced data file lands there)
  NAME     the signed-in account's name, shown once the sign-in is known
Exits 0 when every step held, else 1 with the reason on standard error.
"""

import argparse
import os
import sys
import time

import pyatspi

# Roles of controls a user acts on; each must have a name.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
}
BUTTON_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON}
# The page tabs are a group of options, one of them chosen.
TAB_ROLES = BUTTON_ROLES | {pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB}
# The alarm switches say whether they are on.
SWITCH_ROLES = BUTTON_ROLES | {pyatspi.ROLE_CHECK_BOX}

# How long one step may take on a loaded machine, and how often the tree is
# looked at meanwhile.
STEP_SECONDS = 90
POLL_SECONDS = 0.1


class Failure(Exception):
    pass


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # the object went while we looked
        return False


def walk(acc, only_showing=True):
    """Every object under acc (acc included), depth first; with only_showing,
    hidden branches are skipped."""
    try:
        if only_showing and not showing(acc):
            return
        yield acc
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child, only_showing)


def wait_for(what, find, seconds=STEP_SECONDS):
    """Polls find() until it gives something other than None or False."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(POLL_SECONDS)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def windows(app):
    """korvi's top-level windows that are shown."""
    try:
        tops = [app.getChildAtIndex(i) for i in range(app.childCount)]
    except Exception:
        return []
    return [w for w in tops if w is not None and showing(w)]


def spoken_name(acc):
    """What a screen reader calls the object: a combo box's own name is the
    item it shows, and its label (the Label relation) says what it is for."""
    if acc.getRole() == pyatspi.ROLE_COMBO_BOX:
        for relation in acc.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    name = relation.getTarget(i).name
                    if name.strip():
                        return name
    return acc.name


def find(root, name, roles, only_showing=True):
    for acc in walk(root, only_showing):
        try:
            if acc.getRole() in roles and spoken_name(acc) == name:
                return acc
        except Exception:
            continue
    return None


def find_in(app, name, roles):
    for window in windows(app):
        found = find(window, name, roles)
        if found:
            return found
    return None


def unnamed_controls(root):
    bad = []
    for acc in walk(root):
        try:
            if acc.getRole() in CONTROL_ROLES and not any(c.isalnum() for c in spoken_name(acc)):
                bad.append("%s %r" % (acc.getRoleName(), spoken_name(acc)))
        except Exception:
            continue
    return bad


def check_names(app, where):
    bad = []
    for window in windows(app):
        bad += unnamed_controls(window)
    if bad:
        raise Failure("controls without a name on %s: %s" % (where, ", ".join(bad)))


def press(acc):
    """The control's own action ("Press" or "Toggle"), as assistive tools call it."""
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "toggle", "click"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    raise Failure("%r has no press action (%s)" % (acc.name, ", ".join(names)))


def do_named_action(acc, wanted):
    """The control's action of that name, as Orca's activate calls it."""
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if wanted not in names:
        raise Failure("%r has no %s action (%s)" % (acc.name, wanted, ", ".join(names)))
    action.doAction(names.index(wanted))


def window_holding(app, name, roles):
    """The shown window that holds a control of that name."""
    for window in windows(app):
        if find(window, name, roles):
            return window
    return None


def close_dialog(app, opener, mark, button):
    """Opens a dialog with the main window's button opener, finds it by a
    control named mark, checks its names, presses its button named button and
    waits until it has gone."""
    press(wait_for("the button " + opener, lambda: find_in(app, opener, BUTTON_ROLES)))
    dialog = wait_for("the dialog with " + mark, lambda: window_holding(app, mark, BUTTON_ROLES))
    bad = unnamed_controls(dialog)
    if bad:
        raise Failure("controls without a name in the dialog of %s: %s" % (opener, ", ".join(bad)))
    close = wait_for(
        "the button %s in the dialog of %s" % (button, opener),
        lambda: find(dialog, button, BUTTON_ROLES),
    )
    press(close)
    wait_for(
        "the dialog of %s to go after %s" % (opener, button),
        lambda: window_holding(app, mark, BUTTON_ROLES) is None,
    )


def run(pid, uploads, account):
    app = wait_for("korvi in the accessibility tree", lambda: application(pid))
    main = wait_for("korvi's window", lambda: find_in(app, "同步", BUTTON_ROLES))
    # Signed in once the Secret Service has given the token.
    wait_for("the account " + account, lambda: find_in(app, account, {pyatspi.ROLE_LABEL}))
    check_names(app, "the home page")
    # The home cells open their pages: they are buttons.
    for name in ("步数", "水份"):
        wait_for("the home cell " + name, lambda: find_in(app, name, {pyatspi.ROLE_PUSH_BUTTON}))
    for name in ("关闭", "最小化", "刷新"):
        wait_for("the control " + name, lambda: find_in(app, name, BUTTON_ROLES))
    for name in ("首页", "健康", "运动", "我的"):
        wait_for("the page tab " + name, lambda: find_in(app, name, TAB_ROLES))

    # The sync, from its button's name to its result.
    press(main)
    wait_for(
        "the sync's result",
        lambda: find_in(app, "同步", BUTTON_ROLES)
        and any(
            find(window, "数据分析成功 ...", {pyatspi.ROLE_LABEL}, only_showing=False)
            for window in windows(app)
        ),
    )
    if not os.path.exists(os.path.join(uploads, "77.dat")):
        raise Failure("the service never received the ring's data file")

    # The history's table by the toggle a screen reader calls: the view
    # follows the button's state.
    press(find_in(app, "历史", TAB_ROLES))
    table_button = wait_for(
        "the button 以表格显示", lambda: find_in(app, "以表格显示", SWITCH_ROLES)
    )
    do_named_action(table_button, "toggle")
    wait_for("the history's table", lambda: find_in(app, "历史表格", {pyatspi.ROLE_TABLE}))
    do_named_action(table_button, "toggle")
    wait_for(
        "the history's charts again",
        lambda: find_in(app, "历史表格", {pyatspi.ROLE_TABLE}) is None,
    )

    # The 我的 page by its tab's name.
    press(find_in(app, "我的", TAB_ROLES))
    for name, roles in (
        ("闹钟1 小时", {pyatspi.ROLE_COMBO_BOX}),
        ("闹钟3 开关", SWITCH_ROLES),
        ("插入充电座后自动同步", {pyatspi.ROLE_CHECK_BOX}),
        ("升级固件", BUTTON_ROLES),
    ):
        wait_for("the 我的 page's control " + name, lambda: find_in(app, name, roles))
    check_names(app, "the 我的 page")

    # Dialogs, closed by their buttons' names.
    close_dialog(app, "升级固件", "升级", "取消")
    close_dialog(app, "升级固件", "升级", "关闭")
    close_dialog(app, "初始化戒指", "继续", "取消")
    close_dialog(app, "初始化戒指", "继续", "关闭")

    # Back home.
    press(find_in(app, "首页", TAB_ROLES))
    wait_for("the home page", lambda: find_in(app, "同步", BUTTON_ROLES))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--uploads", required=True)
    parser.add_argument("--account", required=True)
    args = parser.parse_args()
    try:
        run(args.pid, args.uploads, args.account)
    except Failure as failure:
        print("korvi_atspi: " + str(failure), file=sys.stderr)
        return 1
    print("korvi_atspi: every step held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
