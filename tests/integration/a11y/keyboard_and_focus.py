#!/usr/bin/python3
"""Where the keyboard and the focus are, read over the AT-SPI bus, on an X server with no window
manager; keys are typed through the X server (xdotool), as a keyboard types them.

usage: keyboard_and_focus.py focus PID         after each section is chosen, exactly one showing
                                               object claims the focus: that section's entry
       keyboard_and_focus.py time-columns PID  the time picker's hour and minute columns are spin
                                               buttons with a value that Increase and Decrease step
       keyboard_and_focus.py keyboard PID      the date and time pickers, the task menu and the
                                               deletion question have the keyboard once they open,
                                               and the window below gets it back when they close;
                                               none takes it from another program's window

Every line printed starts with the mode. The exit status is 0 when every check passed, 1 when the
program left the bus, 2 when a check failed (the line says which).
"""
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_reader import ENTRY_ROLES, Driver, alive, current, find_app, showing, walk, xlib as x11  # noqa: E402


class CheckFailed(Exception):
    pass


def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise CheckFailed(f"xdotool {' '.join(arguments)} failed: {done.stderr.strip()}")
    return done.stdout


def key(name):
    xdotool("key", "--clearmodifiers", name)


def park_pointer():
    # With no window manager the X server sends keys to the window under the pointer when no
    # window has the keyboard: the pointer goes to a corner no window covers, so a key reaches a
    # window only when that window has the keyboard.
    xdotool("mousemove", "--sync", "1279", "859")


def give_main_window_the_keyboard(pid):
    """What a window manager does for a window it shows or gets back to: X input focus."""
    ids = xdotool("search", "--sync", "--onlyvisible", "--pid", str(pid), "--name", "^Velorin$").split()
    if not ids:
        raise CheckFailed("the main window was not found on the X server")
    xdotool("windowfocus", "--sync", ids[0])


def is_active(window):
    try:
        return window.getState().contains(pyatspi.STATE_ACTIVE)
    except Exception:
        return False


def focused(app):
    """Every showing object that claims the focused state, in reading order."""
    claims = []
    for node in walk(app):
        try:
            if showing(node) and node.getState().contains(pyatspi.STATE_FOCUSED):
                claims.append(node)
        except Exception:
            continue
    return claims


def describe(nodes):
    parts = []
    for node in nodes:
        try:
            parts.append(f"{node.getRoleName()} '{node.name}'")
        except Exception:
            parts.append("(gone)")
    return "[" + ", ".join(parts) + "]"


class Session(Driver):
    def window(self, name):
        for window in self.windows():
            try:
                if window.name == name:
                    return window
            except Exception:
                continue
        return None

    def window_with(self, name, roles=("push button",)):
        """The shown dialog window holding a control of that name."""
        for window in self.windows():
            try:
                if window.getRoleName() == "dialog" and self.shown(name, roles, window):
                    return window
            except Exception:
                continue
        return None

    def active(self, what, window, timeout=10):
        """Waits until the window has the keyboard: the X server sends its keys there."""
        try:
            self.wait(what, lambda: is_active(window), timeout)
        except TimeoutError:
            raise CheckFailed(f"{what} never got the keyboard") from None

    def gone(self, what, find, timeout=10):
        try:
            self.wait(what, lambda: find() is None, timeout)
        except TimeoutError:
            raise CheckFailed(f"{what} is still open") from None

    def answer(self, what, find, *keys):
        """Waits for the dialog, which must get the keyboard by itself, types the keys into it and
        waits for it to close."""
        dialog = self.wait(what, find, 10)
        self.active(what, dialog)
        for name in keys:
            key(name)
        self.gone(f"{what} after {' '.join(keys)}", find)

    def home(self):
        entry = self.wait("the welcome page or the home page",
                          lambda: self.shown("暂不登录，仅本机使用") or self.shown("任务", ENTRY_ROLES), 30)
        if entry.name == "暂不登录，仅本机使用":
            self.press(entry)
        return {name: self.wait(f"the section entry {name}", lambda n=name: self.shown(n, ENTRY_ROLES), 30)
                for name in ("今日", "任务", "课程", "复习")}

    def open_editor(self):
        self.press(self.wait("新建任务", lambda: self.shown("新建任务"), 15))
        return self.wait("the task editor", self.dialog, 15)

    def press_named(self, node, name):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if name not in names:
            raise CheckFailed(f"{node.name} has no action {name}: {names}")
        action.doAction(names.index(name))

    def wait_focus(self, what, node, timeout=10):
        """Waits until exactly that node claims the focus; fails with what claims it instead."""
        end = time.monotonic() + timeout
        claims = []
        while time.monotonic() < end:
            self.check()
            claims = focused(self.app)
            if len(claims) == 1 and claims[0].path == node.path:
                return
            time.sleep(0.05)
        raise CheckFailed(f"{what}: the focus is claimed by {describe(claims)}")


def check_focus(s):
    nav = s.home()
    park_pointer()
    give_main_window_the_keyboard(s.pid)
    s.wait_focus("on the shown home page", nav["今日"])
    for name in ("任务", "课程", "复习", "今日", "任务"):
        entry = nav[name]
        # As a screen reader moves to an entry and presses it.
        entry.queryComponent().grabFocus()
        s.press(entry)
        s.wait(f"the section {name}", lambda e=entry: current(e), 10)
        s.wait_focus(f"after choosing {name}", entry)
        print(f"focus: {name} chosen, only its entry claims the focus")


def step(s, column, action, expected, reading, picker):
    s.press_named(column, action)
    try:
        s.wait(f"{column.name} at {expected}", lambda: int(column.queryValue().currentValue) == expected, 5)
        s.wait(f"the picker reading {reading}", lambda: s.shown(reading, ("label",), picker) is not None, 5)
    except TimeoutError as error:
        raise CheckFailed(f"{action} on {column.name} did not step it: waited for {error}") from None


def check_time_columns(s):
    s.home()
    editor = s.open_editor()
    s.press(s.wait("设置开始时间（可选）", lambda: s.shown("设置开始时间（可选）", root=editor), 10))
    date_picker = s.wait("the date picker", lambda: s.window_with("上个月"), 10)
    s.press(s.wait("确定", lambda: s.shown("确定", root=date_picker), 10))
    picker = s.wait("the time picker", lambda: s.window_with("小时", ("spin button", "list")), 10)
    columns = {}
    for name in ("小时", "分钟"):
        column = s.shown(name, ("spin button", "list"), picker)
        role = column.getRoleName()
        if role != "spin button":
            raise CheckFailed(f"{name} is a {role} of {column.childCount} objects, not a spin button")
        if column.childCount != 0:
            raise CheckFailed(f"{name} still has {column.childCount} objects to read one by one")
        action = column.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Increase" not in names or "Decrease" not in names:
            raise CheckFailed(f"{name} offers {names}, not Increase and Decrease")
        value = column.queryValue()
        if (value.minimumValue, value.maximumValue) != (0, 23 if name == "小时" else 59):
            raise CheckFailed(f"{name} runs from {value.minimumValue} to {value.maximumValue}")
        columns[name] = column
    reading = re.compile(r"^(\d\d):(\d\d)$")
    shown = next(n.name for n in walk(picker) if n.getRoleName() == "label" and reading.match(n.name or ""))
    hour, minute = (int(part) for part in reading.match(shown).groups())
    if (int(columns["小时"].queryValue().currentValue), int(columns["分钟"].queryValue().currentValue)) != (hour, minute):
        raise CheckFailed(f"the columns' values do not read {shown}")
    # Up from the hour shown (down first at the end of the day), and the minute likewise.
    if hour == 23:
        step(s, columns["小时"], "Decrease", 22, f"22:{minute:02d}", picker)
        hour = 22
    step(s, columns["小时"], "Increase", hour + 1, f"{hour + 1:02d}:{minute:02d}", picker)
    hour += 1
    if minute == 59:
        step(s, columns["分钟"], "Decrease", 58, f"{hour:02d}:58", picker)
        minute = 58
    step(s, columns["分钟"], "Increase", minute + 1, f"{hour:02d}:{minute + 1:02d}", picker)
    print(f"time-columns: 小时 and 分钟 are spin buttons; Increase stepped them to {hour:02d}:{minute + 1:02d}")
    s.press(s.shown("取消", root=picker))


def check_keyboard(s):
    nav = s.home()
    park_pointer()
    editor = s.open_editor()
    s.active("the task editor", editor)

    # The deadline's date picker, then its time picker: each has the keyboard once it opens.
    s.press(s.wait("设置截止时间（可选）", lambda: s.shown("设置截止时间（可选）", root=editor), 10))
    s.answer("the date picker", lambda: s.window("选择截止日期"), "Return")
    s.answer("the time picker", lambda: s.window("选择截止时间"), "Escape")
    if s.dialog() is None:
        raise CheckFailed("Escape in the time picker closed the task editor below it")
    s.active("the task editor, after its pickers closed", editor)
    if s.shown("设置截止时间（可选）", root=editor) is None:
        raise CheckFailed("the cancelled time picker set a deadline")
    print("keyboard: the date and time pickers had the keyboard and gave it back to the editor")

    field = s.wait("the title field", lambda: s.shown("任务名称", ("text",), editor), 10)
    field.queryEditableText().setTextContents("键盘测试任务")
    s.press(s.wait("保存任务", lambda: s.shown("保存任务", root=editor), 10))
    s.gone("the task editor after saving", s.dialog, 15)

    # The main window has the keyboard, as a window manager gives it back when the editor closes;
    # 任务 lists the new task, which has no time of its own.
    give_main_window_the_keyboard(s.pid)
    s.press(nav["任务"])
    s.press(s.wait("the task's 更多操作", lambda: s.shown("更多操作"), 15))
    # Up goes round to the last entry; Return presses it.
    s.answer("the task menu", lambda: s.window_with("删除任务"), "Up", "Return")
    s.answer("the deletion question", lambda: s.window("删除这项任务？"), "Escape")
    if s.shown("更多操作") is None:
        raise CheckFailed("the task is gone after the deletion question was dismissed")
    main = s.window("Velorin")
    s.active("the main window, after the question closed", main)
    print("keyboard: the task menu and the deletion question had the keyboard and gave it back")

    # Another program has the keyboard: a dialog the planner opens meanwhile leaves it there.
    with OtherProgram() as other:
        xdotool("windowfocus", "--sync", str(other.window))
        try:
            s.wait("the main window to lose the keyboard", lambda: not is_active(main), 10)
        except TimeoutError:
            raise CheckFailed("the main window kept the keyboard another program took") from None
        s.press(s.wait("更多操作", lambda: s.shown("更多操作"), 15))
        menu = s.wait("the task menu", lambda: s.window_with("删除任务"), 10)
        time.sleep(1.0)
        holder = xdotool("getwindowfocus").strip()
        if holder != str(other.window) or is_active(menu):
            raise CheckFailed("the task menu took the keyboard from another program's window")
    print("keyboard: a menu opened while another program had the keyboard left it there")


class OtherProgram:
    """A window of another X client, made with Xlib itself (this script in its other-window mode)."""

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "other-window"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if not line.isdigit():
            self.__exit__()
            raise CheckFailed("the other program's window did not open")
        self.window = int(line)
        return self

    def __exit__(self, *exception):
        self.process.stdin.close()
        self.process.wait(10)


def other_window():
    """Maps a plain window titled "other program", prints its id and waits until stdin closes."""
    import ctypes
    xlib = x11()
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    if not display:
        return 1
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0, 240, 120, 0, 0, 0xFFFFFF)
    xlib.XStoreName(display, window, b"other program")
    xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    print(window, flush=True)
    sys.stdin.read()
    return 0


CHECKS = {"focus": check_focus, "time-columns": check_time_columns, "keyboard": check_keyboard}


def run_check(checks, argv, usage, session=Session):
    """Runs the check the arguments name (mode, program's process id) and answers the exit status."""
    if len(argv) != 3 or argv[1] not in checks:
        print(usage)
        return 2
    mode, pid = argv[1], int(argv[2])
    app = find_app(pid)
    if app is None:
        print(f"{mode}: the program never reached the bus")
        return 1
    try:
        checks[mode](session(pid, app))
        return 0
    except CheckFailed as failure:
        print(f"{mode}: {failure}")
        return 2
    except Exception as error:
        # A call to a program that died fails with the bus's error; anything else is reported.
        if not alive(pid):
            print(f"{mode}: the program ended")
            return 1
        waited = isinstance(error, TimeoutError)
        print(f"{mode}: timed out waiting for {error}" if waited else f"{mode}: {error!r}")
        return 2


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    if argv[1:] == ["other-window"]:
        return other_window()
    return run_check(CHECKS, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
