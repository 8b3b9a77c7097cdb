#!/usr/bin/python3
"""Where the focus lands when a page opens, a list changes or the window is resized, read over the
AT-SPI bus as a screen reader reads it; keys are typed through the X server (xdotool), on an X
server with no window manager, as in keyboard_and_focus.py.

usage: focus_moves.py pages PID        the welcome page, 关于 Velorin and a statistics page each give
                                       the focus to one named object (a control, else the title);
                                       the date picker to one, the chosen day; going back gives it
                                       to the control that opened the page
       focus_moves.py return-key PID   Return presses the focused button of a page: a counter
                                       tile, a link of 今日, 新建任务
       focus_moves.py lists PID        a task completed or deleted from its card by the keyboard
                                       hands the focus to the next card, the one before it at the
                                       end, and the list's heading once the list is empty
       focus_moves.py resize PID       after the window is narrowed to 390 px, the focused counter
                                       tile lies inside the window

Every line printed starts with the mode. The exit status is 0 when every check passed, 1 when the
program left the bus, 2 when a check failed (the line says which).
"""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from keyboard_and_focus import (CheckFailed, Session, describe, focused, give_main_window_the_keyboard,  # noqa: E402
                                key, park_pointer, run_check, xdotool)
from screen_reader import ENTRY_ROLES, current, showing, walk  # noqa: E402


class Moves(Session):
    def claim(self, what, accept, timeout=10):
        """Waits until exactly one showing object claims the focus and accept(it) holds; answers it,
        or fails with what claims the focus instead."""
        end = time.monotonic() + timeout
        claims = []
        while time.monotonic() < end:
            self.check()
            claims = focused(self.app)
            try:
                if len(claims) == 1 and accept(claims[0]):
                    return claims[0]
            except Exception:
                pass
            time.sleep(0.05)
        raise CheckFailed(f"{what}: the focus is claimed by {describe(claims)}")

    def claim_named(self, what, name, roles):
        return self.claim(what, lambda node: node.name == name and node.getRoleName() in roles)

    def keyboard(self):
        park_pointer()
        give_main_window_the_keyboard(self.pid)

    def welcome(self):
        return self.wait("the welcome page", lambda: self.shown("暂不登录，仅本机使用"), 30)

    def home(self):
        self.press(self.welcome())
        return {name: self.wait(f"the section entry {name}", lambda n=name: self.shown(n, ENTRY_ROLES), 30)
                for name in ("今日", "任务", "课程", "复习")}

    def choose(self, entry):
        self.press(entry)
        self.wait(f"the section {entry.name}", lambda: current(entry), 10)

    def focus_on(self, node):
        node.queryComponent().grabFocus()
        self.claim(f"after moving to {node.name}", lambda claimed: claimed.path == node.path)

    def new_task(self, title):
        self.press(self.wait("新建任务", lambda: self.shown("新建任务"), 15))
        editor = self.wait("the task editor", self.dialog, 15)
        field = self.wait("the title field", lambda: self.shown("任务名称", ("text",), editor), 10)
        field.queryEditableText().setTextContents(title)
        self.press(self.wait("保存任务", lambda: self.shown("保存任务", root=editor), 10))
        self.wait("the editor to close", lambda: self.dialog() is None, 15)

    def cards(self):
        """The shown task cards (buttons named by their title and state), in reading order."""
        return [node for node in walk(self.app)
                if showing(node) and node.getRoleName() == "push button" and (node.name or "").startswith("焦点任务")]

    def card(self, title):
        return next((node for node in self.cards() if node.name.split("，")[0] == title), None)

    def inside(self, card, name):
        """A control of that name on the card."""
        node = self.shown(name, ("push button",), card)
        if node is None:
            raise CheckFailed(f"{card.name} has no {name}")
        return node


def focus_events(action, seconds=1.5):
    """What the focus events sent while action runs name, in order: (role, name, description)."""
    from gi.repository import GLib
    heard = []

    def on_event(event):
        if event.detail1 != 1:
            return
        try:
            heard.append((event.source.getRoleName(), event.source.name, event.source.description))
        except Exception:
            heard.append(("(gone)", "", ""))

    def act():
        action()
        return False

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add(100, act)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:focused")
    return heard


def title_of(node):
    return (node.name or "").split("，")[0]


def check_pages(s):
    # At start the welcome page: its first control, not the page.
    s.welcome()
    s.keyboard()
    s.claim_named("on the welcome page", "暂不登录，仅本机使用", ("push button",))
    print("pages: the welcome page gives the focus to 暂不登录，仅本机使用")

    # 关于 Velorin, a page of text: its title, as a heading; back gives the focus to the opener.
    about = s.shown("关于 Velorin")
    s.focus_on(about)
    key("Return")
    s.claim_named("on 关于 Velorin", "关于 Velorin", ("heading",))
    key("alt+Left")
    s.claim("back from 关于 Velorin", lambda node: node.path == about.path)
    print("pages: 关于 Velorin gives the focus to its title, and back to the button that opened it")

    # The main window keeps the keyboard from the welcome page to the home page.
    nav = s.home()
    s.claim("on the home page", lambda node: node.path == nav["今日"].path)
    tile = s.wait("the counter 今日完成", lambda: s.shown("今日完成"), 10)
    s.focus_on(tile)
    key("Return")
    s.claim_named("on 今日完成明细", "今日完成明细", ("heading",))
    key("alt+Left")
    s.claim("back from 今日完成明细", lambda node: node.path == tile.path)
    print("pages: 今日完成明细 gives the focus to its title, and back to the counter that opened it")

    # The date picker: the chosen day alone, while the grid has the keyboard.
    editor = s.open_editor()
    s.active("the task editor", editor)
    deadline = s.wait("设置截止时间（可选）", lambda: s.shown("设置截止时间（可选）", root=editor), 10)
    opening = focus_events(lambda: s.press(deadline))
    picker = s.wait("the date picker", lambda: s.window("选择截止日期"), 10)
    s.active("the date picker", picker)
    line = s.wait("the typed date", lambda: s.shown("选择截止日期（YYYY-MM-DD）", ("text",), picker), 10)
    typed = lambda: line.queryText().getText(0, -1)  # noqa: E731
    day = s.claim("in the date picker", lambda node: node.getRoleName() == "table cell" and node.description == typed())
    if not day.name or day.name != str(int(typed()[-2:])):
        raise CheckFailed(f"the chosen day {typed()} is named {day.name!r}")
    # What a reader hears last, as the picker opens and as the cursor moves, is the day.
    if not opening or opening[-1] != ("table cell", day.name, typed()):
        raise CheckFailed(f"opening the date picker, the focus events named {opening}")
    moving = focus_events(lambda: key("Right"))
    s.claim("after Right in the date picker",
            lambda node: node.getRoleName() == "table cell" and node.description == typed() and node.path != day.path)
    if not moving or moving[-1][0] != "table cell" or moving[-1][2] != typed():
        raise CheckFailed(f"after Right to {typed()}, the focus events named {moving}")
    key("Tab")
    s.claim("after Tab in the date picker", lambda node: node.getRoleName() == "push button")
    print(f"pages: the date picker gives the focus to the chosen day {day.name} ({day.description}) alone")
    key("Escape")


def check_return_key(s):
    nav = s.home()
    s.keyboard()
    s.claim("on the home page", lambda node: node.path == nav["今日"].path)
    for name, opened in (("今日完成", lambda: s.shown("今日完成明细", ("heading", "label"))),
                         ("提醒设置", lambda: s.shown("返回") and s.shown("提醒设置", ("heading", "label"))),
                         ("新建任务", s.dialog)):
        control = s.wait(name, lambda n=name: s.shown(n), 10)
        s.focus_on(control)
        key("Return")
        try:
            s.wait(f"what {name} opens", opened, 10)
        except TimeoutError:
            raise CheckFailed(f"Return on {name} opened nothing") from None
        if name == "新建任务":
            s.answer("the task editor", s.dialog, "Escape")
            give_main_window_the_keyboard(s.pid)
        else:
            key("alt+Left")
            s.claim(f"back from what {name} opened", lambda node, c=control: node.path == c.path)
        print(f"return-key: Return on {name} pressed it")


def check_lists(s):
    nav = s.home()
    titles = [f"焦点任务 {i}" for i in range(1, 5)]
    for title in titles:
        s.new_task(title)
    s.keyboard()
    s.choose(nav["任务"])
    s.wait("the four cards", lambda: len(s.cards()) == 4, 15)
    order = [title_of(card) for card in s.cards()]

    # Completed from its card by the keyboard: the next card; at the end, the one before.
    s.focus_on(s.inside(s.card(order[1]), "标记完成"))
    key("space")
    s.claim(f"after completing {order[1]}", lambda node: title_of(node) == order[2])
    s.focus_on(s.inside(s.card(order[3]), "标记完成"))
    key("Return")
    s.claim(f"after completing {order[3]}, the last", lambda node: title_of(node) == order[2])
    print(f"lists: completing {order[1]} moved the focus to {order[2]}, completing the last one to the one before")

    # Deleted under 已完成: the next card, then the heading of the emptied list.
    s.press(s.wait("已完成", lambda: s.shown("已完成", ("radio button", "toggle button", "check box")), 10))
    s.wait("the two completed cards", lambda: len(s.cards()) == 2, 15)
    done = [title_of(card) for card in s.cards()]
    for at, title in enumerate(done):
        s.focus_on(s.inside(s.card(title), "更多操作"))
        key("Return")
        s.answer("the task menu", lambda: s.window_with("删除任务"), "Up", "Return")
        s.answer("the deletion question", lambda: s.window("删除这项任务？"), "Tab", "Return")
        give_main_window_the_keyboard(s.pid)
        if at + 1 < len(done):
            s.claim(f"after deleting {title}", lambda node: title_of(node) == done[at + 1])
        else:
            s.claim_named(f"after deleting {title}, the last", "已完成", ("heading",))
    print(f"lists: deleting {done[0]} moved the focus to {done[1]}, deleting the last one to the heading 已完成")


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def check_resize(s):
    nav = s.home()
    s.keyboard()
    s.claim("on the home page", lambda node: node.path == nav["今日"].path)
    tile = s.wait("the counter 今日完成", lambda: s.shown("今日完成"), 10)
    s.focus_on(tile)
    window = s.window("Velorin")
    ids = xdotool("search", "--sync", "--onlyvisible", "--pid", str(s.pid), "--name", "^Velorin$").split()
    xdotool("windowsize", "--sync", ids[0], "390", str(extents(window)[3]))
    s.wait("the narrow window", lambda: extents(window)[2] == 390, 10)

    def inside():
        wx, wy, ww, wh = extents(window)
        x, y, w, h = extents(tile)
        return wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh

    try:
        s.wait("the counter inside the window", inside, 10)
    except TimeoutError:
        raise CheckFailed(f"the focused counter lies at {extents(tile)}, the window at {extents(window)}") from None
    s.claim("after the resize", lambda node: node.path == tile.path)
    print(f"resize: at 390 px the focused counter lies at {extents(tile)}, inside the window at {extents(window)}")


CHECKS = {"pages": check_pages, "return-key": check_return_key, "lists": check_lists, "resize": check_resize}


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    return run_check(CHECKS, argv, __doc__, Moves)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
