#!/usr/bin/python3
"""A screen reader's load on a running program, over the AT-SPI bus.

usage: screen_reader.py read PID STOPFILE     reads the whole tree again and again until STOPFILE exists
       screen_reader.py listen PID STOPFILE   follows the program's events and reads each source
       screen_reader.py drive PID SWITCHES    switches sections and opens and closes the task editor

Every line printed starts with the mode. The exit status is 0 when the work was done, 1 when the
program left the bus before that, 2 when something the driver waits for never came.
"""
import ctypes
import os
import sys
import time

import pyatspi

ACTIONS = ("Press", "press", "click", "Toggle", "activate")
# What a section entry may be shown as.
ENTRY_ROLES = ("push button", "toggle button", "radio button", "page tab", "list item")


def xlib():
    """libX11 through ctypes, with the calls every check makes declared: opening and closing the
    display and its root window. A check declares the others it uses."""
    lib = ctypes.cdll.LoadLibrary("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def find_app(pid, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.get_process_id() == pid:
                    return app
        except Exception:
            pass
        time.sleep(0.1)
    return None


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    found = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            found.append(child)
    return found


def walk(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children(node)))


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def read_node(node):
    """Everything a screen reader asks of an object when it lands on it."""
    node.name
    node.description
    node.getRoleName()
    node.getState().getStates()
    node.getIndexInParent()
    node.getRelationSet()
    node.getAttributes()
    parent = node.parent
    if parent is not None:
        parent.childCount
    try:
        component = node.queryComponent()
        component.getExtents(pyatspi.DESKTOP_COORDS)
        component.getExtents(pyatspi.WINDOW_COORDS)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            action.getName(i)
            action.getKeyBinding(i)
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        text.getText(0, -1)
        text.caretOffset
    except NotImplementedError:
        pass
    try:
        value = node.queryValue()
        value.currentValue
    except NotImplementedError:
        pass


def read(pid, stop):
    app = find_app(pid)
    if app is None:
        print("read: the program never reached the bus")
        return 1
    passes = objects = 0
    # Scroll areas seen so far, by object path, with the most children counted in them.
    areas = {}
    while not os.path.exists(stop):
        for node in walk(app):
            try:
                read_node(node)
                objects += 1
                if node.getRoleName() == "scroll bar":
                    area = node.parent.parent
                    known = areas.get(area.path, (area, 0))[1]
                    areas[area.path] = (area, max(known, area.childCount))
            except Exception:
                # Gone between two requests: a reader simply moves on.
                pass
        passes += 1
        # Scroll areas gain and lose their scroll bars as pages change: a reader goes by the
        # children it counted, which may be gone by the time it asks for them.
        end = time.monotonic() + 0.5
        while areas and time.monotonic() < end and not os.path.exists(stop):
            for area, counted in list(areas.values()):
                for i in range(counted):
                    try:
                        area.getChildAtIndex(i)
                    except Exception:
                        pass
            time.sleep(0.01)
        if not alive(pid):
            print(f"read: the program ended after {passes} passes")
            return 1
    print(f"read: {passes} passes, {objects} objects read")
    return 0


def listen(pid, stop):
    app = find_app(pid)
    if app is None:
        print("listen: the program never reached the bus")
        return 1
    seen = [0]

    def on_event(event):
        if os.path.exists(stop) or not alive(pid):
            # What is still queued is dropped unread.
            pyatspi.Registry.stop()
            return
        # As a screen reader does: who sent it, what it is, where it sits.
        seen[0] += 1
        try:
            read_node(event.source)
        except Exception:
            pass

    kinds = ["object:children-changed", "object:state-changed", "object:property-change",
             "object:visible-data-changed", "object:bounds-changed", "object:text-changed",
             "focus:", "window:"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)

    def tick():
        if os.path.exists(stop) or not alive(pid):
            pyatspi.Registry.stop()
            return False
        return True

    from gi.repository import GLib
    GLib.timeout_add(100, tick)
    pyatspi.Registry.start()
    print(f"listen: {seen[0]} events followed")
    return 0 if alive(pid) else 1


def current(entry):
    """Whether a section entry tells a screen reader that its section is the one shown."""
    states = entry.getState()
    return (entry.description == "当前页面" or states.contains(pyatspi.STATE_SELECTED)
            or states.contains(pyatspi.STATE_CHECKED))


class Driver:
    def __init__(self, pid, app):
        self.pid = pid
        self.app = app

    def check(self):
        if not alive(self.pid):
            raise ProcessLookupError(self.pid)

    def wait(self, what, find, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.check()
            try:
                found = find()
                if found:
                    return found
            except Exception:
                pass
            time.sleep(0.02)
        raise TimeoutError(what)

    def shown(self, name, roles=("push button",), root=None):
        """The first shown object of that name and role, in reading order."""
        for node in walk(root or self.app):
            try:
                if node.name == name and node.getRoleName() in roles and showing(node):
                    return node
            except Exception:
                continue
        return None

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        index = next((i for i, n in enumerate(names) if n in ACTIONS), 0)
        action.doAction(index)

    def windows(self):
        return [w for w in children(self.app) if showing(w)]

    def dialog(self):
        for window in self.windows():
            try:
                if window.getRoleName() == "dialog":
                    return window
            except Exception:
                continue
        return None


def drive(pid, switches):
    app = find_app(pid)
    if app is None:
        print("drive: the program never reached the bus")
        return 1
    d = Driver(pid, app)
    started = time.monotonic()
    try:
        # A first start shows the welcome page; the offline space is enough here.
        entry = d.wait("the welcome page or the home page",
                       lambda: d.shown("暂不登录，仅本机使用") or d.shown("任务"), 30)
        if entry.name == "暂不登录，仅本机使用":
            d.press(entry)
        nav = {}
        for name in ("今日", "任务", "课程", "复习"):
            nav[name] = d.wait(f"the section entry {name}", lambda n=name: d.shown(n, ENTRY_ROLES), 30)
        # A few tasks, so that the lists have cards to rebuild.
        for i in range(3):
            d.press(d.wait("新建任务", lambda: d.shown("新建任务"), 15))
            dialog = d.wait("the task editor", d.dialog, 15)
            field = d.wait("the title field", lambda: d.shown("任务名称", ("text",), dialog), 10)
            field.queryEditableText().setTextContents(f"读屏压力测试任务 {i + 1}")
            d.press(d.wait("保存任务", lambda: d.shown("保存任务", root=dialog), 10))
            d.wait("the editor to close", lambda: d.dialog() is None, 15)
        ready = time.monotonic()
        order = ["任务", "今日"] * 3 + ["课程", "今日", "任务", "复习"]
        editors = 0
        for i in range(switches):
            name = order[i % len(order)]
            target = nav[name]
            d.press(target)
            d.wait(f"the section {name}", lambda t=target: current(t), 10)
            if i % 25 == 24 and name in ("今日", "任务"):
                # The editor opened and cancelled, as a reader who changed their mind.
                d.press(d.wait("新建任务", lambda: d.shown("新建任务"), 10))
                dialog = d.wait("the task editor", d.dialog, 10)
                d.press(d.wait("取消", lambda: d.shown("取消", root=dialog), 10))
                d.wait("the editor to close", lambda: d.dialog() is None, 10)
                editors += 1
        print(f"drive: {switches} switches, {editors} editors opened and closed "
              f"({ready - started:.1f} s to set up, {time.monotonic() - ready:.1f} s to switch)")
        return 0
    except TimeoutError as error:
        if alive(pid):
            print(f"drive: timed out waiting for {error}")
            return 2
        print("drive: the program ended")
        return 1
    except Exception as error:
        # A call to a program that died fails with the bus's error; anything else is reported.
        if alive(pid):
            print(f"drive: {error!r}")
            return 2
        print("drive: the program ended")
        return 1


def main(argv):
    mode, pid = argv[1], int(argv[2])
    sys.stdout.reconfigure(line_buffering=True)
    if mode == "read":
        return read(pid, argv[3])
    if mode == "listen":
        return listen(pid, argv[3])
    if mode == "drive":
        return drive(pid, int(argv[3]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
