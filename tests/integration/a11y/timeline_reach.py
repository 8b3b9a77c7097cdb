#!/usr/bin/python3
"""The day timeline's tiles out of view, read over the AT-SPI bus as a screen reader reads them;
keys are typed through the X server (xdotool), on an X server with no window manager, as in
keyboard_and_focus.py. The home holds, for the day shown (and the days around it), the tasks 夜读
(01:00), 早起背词 (03:00), 早读 (08:00), 社团准备 (18:00) and 晚间复盘 (23:00), each an hour long.

usage: timeline_reach.py tiles PID   the blocks at 03:00 and 18:00, out of view when 今日 opens,
                                     are buttons of the tree with their names; Tab from 早读
                                     reaches 社团准备 and scrolls it into view, and pressing
                                     早起背词 opens its entry

Every line printed starts with the mode. The exit status is 0 when every check passed, 1 when the
program left the bus, 2 when a check failed (the line says which).
"""
import os
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from focus_moves import Moves  # noqa: E402
from keyboard_and_focus import CheckFailed, key, run_check  # noqa: E402
from screen_reader import ENTRY_ROLES  # noqa: E402


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def main_window(s):
    return next(w for w in s.windows() if w.name == "Velorin")


def below(node, window):
    """The node lies below the bottom of the window (scrolled out of view)."""
    return extents(node)[1] >= extents(window)[1] + extents(window)[3]


def inside(node, window):
    x, y, w, h = extents(node)
    wx, wy, ww, wh = extents(window)
    return wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh


def check_tiles(s):
    s.wait("the section entry 今日", lambda: s.shown("今日", ENTRY_ROLES), 30)
    s.keyboard()
    window = main_window(s)
    morning = s.wait("the block 早读", lambda: s.shown("任务，早读"), 15)
    evening = s.wait("the block 社团准备", lambda: s.shown("任务，社团准备"), 10)
    night = s.wait("the block 早起背词", lambda: s.shown("任务，早起背词"), 10)
    for block in (evening, night):
        if not block.description.startswith(block.name + "，"):
            raise CheckFailed(f"{block.name} is described as {block.description!r}")
    # Both are the day column's own: the block that stands for a tile not built yet, while a built
    # tile sits in its placement's widget.
    column = evening.parent
    if night.parent != column or morning.parent == column or morning.parent.parent != column:
        raise CheckFailed("the blocks out of view are not the day column's stand-ins")
    if not below(evening, window):
        raise CheckFailed(f"社团准备 lies at {extents(evening)}, in the window at {extents(window)}")
    print(f"tiles: out of view at {extents(evening)}, 社团准备 is a button of the tree: {evening.description}")

    # Tab from the block in view goes to the next one of the day, which comes into view.
    s.focus_on(morning)
    key("Tab")
    reached = s.claim_named("after Tab from 早读", "任务，社团准备", ("push button",))
    s.wait("社团准备 in view", lambda: inside(reached, window), 10)
    print(f"tiles: Tab from 早读 reached 社团准备, now in view at {extents(reached)}")

    # Pressing a block still out of view opens its entry, as a click does.
    s.press(night)
    entry = s.wait("the entry of 早起背词", lambda: s.window_with("编辑任务"), 10)
    s.active("the entry of 早起背词", entry)
    s.press(s.wait("关闭", lambda: s.shown("关闭", ("push button",), entry), 10))
    s.gone("the entry of 早起背词 after 关闭", lambda: s.window_with("编辑任务"))
    print("tiles: pressing 早起背词 out of view opened its entry")


CHECKS = {"tiles": check_tiles}

if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    sys.exit(run_check(CHECKS, sys.argv, __doc__, session=Moves))
