#!/usr/bin/python3
"""Where the planner's dialogs say they are over AT-SPI, against where the X server draws them.

usage: dialog_positions.py ROUNDS PID

Opens the task editor, its date and time pickers, the task menu and the deletion question ROUNDS
times each. Every time, once the dialog is drawn, its screen extents must be the rectangle of its
window on the X server, and every shown object inside it must lie in that rectangle: what a
magnifier or a screen reader's mouse review is told is where the dialog is drawn.

Every line printed starts with "positions". The exit status is 0 when every check passed, 1 when
the program left the bus, 2 when a check failed (the line says which).
"""
import ctypes
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keyboard_and_focus  # noqa: E402
from keyboard_and_focus import CheckFailed, describe  # noqa: E402
from screen_reader import alive, find_app, showing, walk, xlib as x11  # noqa: E402


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2


class XServer:
    """Asks the X server itself where a window is drawn: its rectangle on the root window."""

    def __init__(self):
        xlib = x11()
        xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                               ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        self.xlib = xlib
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise CheckFailed("the X server could not be reached")
        self.root = xlib.XDefaultRootWindow(self.display)

    def rectangle(self, window):
        """(x, y, width, height) on the screen, or None while the window is not drawn."""
        attributes = XWindowAttributes()
        if not self.xlib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        if attributes.map_state != IS_VIEWABLE:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.xlib.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x),
                                               ctypes.byref(y), ctypes.byref(child)):
            return None
        return (x.value, y.value, attributes.width, attributes.height)


def x_windows(pid, title):
    done = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}$"],
                          capture_output=True, text=True, timeout=20)
    return [int(word) for word in done.stdout.split()]


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def inside(box, frame):
    x, y, width, height = box
    fx, fy, fwidth, fheight = frame
    return fx <= x and fy <= y and x + width <= fx + fwidth and y + height <= fy + fheight


class Session(keyboard_and_focus.Session):
    def __init__(self, pid, app):
        super().__init__(pid, app)
        self.x = XServer()

    def drawn(self, title):
        """The rectangle the X server draws the planner's window of that title in, once drawn."""
        for window in x_windows(self.pid, title):
            rectangle = self.x.rectangle(window)
            if rectangle:
                return rectangle
        return None

    def check_position(self, what, dialog, title, controls=None):
        """Waits until the dialog is drawn and says where, and so do the controls inside it (every
        shown one unless named); fails with what they say instead."""
        end = time.monotonic() + 5
        frame = said = None
        strays = []
        while time.monotonic() < end:
            self.check()
            frame = self.drawn(title)
            said = extents(dialog)
            strays = []
            for node in controls or walk(dialog):
                box = None
                try:
                    if node.path != dialog.path and showing(node):
                        box = extents(node)
                except Exception:
                    # Gone between two requests, or no place of its own.
                    continue
                if box and box[2] > 0 and box[3] > 0 and (frame is None or not inside(box, frame)):
                    strays.append((node, box))
            if frame and said == frame and not strays:
                return frame
            time.sleep(0.1)
        if frame is None:
            raise CheckFailed(f"{what} was never drawn on the X server")
        if said != frame:
            raise CheckFailed(f"{what} is drawn at {frame} but says it is at {said}")
        node, box = strays[0]
        raise CheckFailed(f"{what} is drawn at {frame}, but its {describe([node])} says it is at {box} "
                          f"({len(strays)} objects outside)")


def check_pickers(s, rounds):
    for turn in range(1, rounds + 1):
        editor = s.open_editor()
        # A framed dialog; the fields below its scrolled view say where they are, out of sight.
        field = s.wait("the title field", lambda: s.shown("任务名称", ("text",), editor), 10)
        deadline = s.wait("设置截止时间（可选）", lambda: s.shown("设置截止时间（可选）", root=editor), 10)
        s.check_position(f"the task editor ({turn})", editor, editor.name, [field, deadline])
        s.press(deadline)
        picker = s.wait("the date picker", lambda: s.window("选择截止日期"), 10)
        drawn = s.check_position(f"the date picker ({turn})", picker, "选择截止日期")
        grid = extents(s.wait("the calendar", lambda: s.shown("选择截止日期", ("table",), picker), 10))
        s.press(s.wait("the date picker's 确定", lambda: s.shown("确定", root=picker), 10))
        times = s.wait("the time picker", lambda: s.window("选择截止时间"), 10)
        s.check_position(f"the time picker ({turn})", times, "选择截止时间")
        s.press(s.wait("the time picker's 取消", lambda: s.shown("取消", root=times), 10))
        s.gone("the time picker", lambda: s.window("选择截止时间"))
        s.press(s.wait("the editor's 取消", lambda: s.shown("取消", root=editor), 10))
        s.gone("the task editor", s.dialog, 15)
        print(f"positions: round {turn}: the date picker drawn at {drawn} says so, its calendar is at {grid}; "
              "the time picker says where it is drawn too")


def check_menus(s, nav, rounds):
    editor = s.open_editor()
    field = s.wait("the title field", lambda: s.shown("任务名称", ("text",), editor), 10)
    field.queryEditableText().setTextContents("位置检查任务")
    s.press(s.wait("保存任务", lambda: s.shown("保存任务", root=editor), 10))
    s.gone("the task editor after saving", s.dialog, 15)
    s.press(nav["任务"])
    for turn in range(1, rounds + 1):
        s.press(s.wait("the task's 更多操作", lambda: s.shown("更多操作"), 15))
        menu = s.wait("the task menu", lambda: s.window_with("删除任务"), 10)
        drawn = s.check_position(f"the task menu ({turn})", menu, "更多操作")
        entry = extents(s.shown("编辑任务", root=menu))
        s.press(s.shown("删除任务", root=menu))
        question = s.wait("the deletion question", lambda: s.window("删除这项任务？"), 10)
        s.check_position(f"the deletion question ({turn})", question, "删除这项任务？")
        s.press(s.wait("保留", lambda: s.shown("保留", root=question), 10))
        s.gone("the deletion question", lambda: s.window("删除这项任务？"))
        s.wait("the task kept by 保留", lambda: s.shown("更多操作"), 10)
        print(f"positions: round {turn}: the task menu drawn at {drawn} says so, its entry 编辑任务 is at {entry}; "
              "the question says where it is drawn too")


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    if len(argv) != 3:
        print(__doc__)
        return 2
    rounds, pid = int(argv[1]), int(argv[2])
    app = find_app(pid)
    if app is None:
        print("positions: the program never reached the bus")
        return 1
    try:
        s = Session(pid, app)
        nav = s.home()
        check_pickers(s, rounds)
        check_menus(s, nav, rounds)
        return 0
    except CheckFailed as failure:
        print(f"positions: {failure}")
        return 2
    except Exception as error:
        if not alive(pid):
            print("positions: the program ended")
            return 1
        waited = isinstance(error, TimeoutError)
        print(f"positions: timed out waiting for {error}" if waited else f"positions: {error!r}")
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
