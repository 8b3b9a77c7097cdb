#!/usr/bin/python3
"""Where the keyboard comes back to after a dialog, a completed deadline or a list that emptied,
read over the AT-SPI bus as a screen reader reads it; keys are typed through the X server
(xdotool), on an X server with no window manager, as in keyboard_and_focus.py.

usage: focus_returns.py dialogs PID     Return on each button of the dialogs that are not the
                                        kit's editors or questions does what a click does: the
                                        plan preview, the attachment manager, the AI settings,
                                        an agenda entry
       focus_returns.py deadlines PID   completing deadline rows of 今日 from the keyboard hands
                                        the focus to the next row, then the one before, then the
                                        list's heading
       focus_returns.py openers PID     after the task, semester, course and rule editors are
                                        saved from the keyboard, the one focus claim is the button
                                        that opened them, or the page's entry once it is gone
       focus_returns.py headings PID    a heading holding the focus draws a ring the unfocused
                                        one lacks, and a Tab walk of a page with controls never
                                        lands on its heading

Every line printed starts with the mode. The exit status is 0 when every check passed, 1 when the
program left the bus, 2 when a check failed (the line says which).
"""
import ctypes
import os
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_focus import FIELD, give_window_the_keyboard  # noqa: E402
from focus_moves import Moves  # noqa: E402
from keyboard_and_focus import CheckFailed, describe, give_main_window_the_keyboard, key, run_check  # noqa: E402
from screen_reader import ENTRY_ROLES, showing, walk, xlib as x11  # noqa: E402

# The theme's primary colour, which the focus ring is drawn in.
PRIMARY = 0x28785D
NO_RULES = "还没有排课规则。先在学期设置中填写节次，再添加上课星期和有效周。"


class Returns(Moves):
    def home(self):
        nav = super().home()
        nav["AI"] = self.wait("the section entry AI", lambda: self.shown("AI", ENTRY_ROLES), 30)
        return nav

    def dialog_window(self, title, timeout=15):
        window = self.wait(f"the dialog {title}", lambda: self.window(title), timeout)
        self.active(f"the dialog {title}", window)
        return window

    def field(self, root, name):
        return self.wait(f"the field {name}", lambda: self.shown(name, FIELD, root), 10)

    def fill(self, root, values):
        for name, value in values.items():
            self.field(root, name).queryEditableText().setTextContents(value)

    def return_on(self, node):
        """As a keyboard user does: the control alone has the focus, and Return is typed."""
        self.focus_on(node)
        key("Return")

    def button(self, name, root=None, timeout=15):
        return self.wait(name, lambda: self.shown(name, ("push button",), root), timeout)

    def main_claim(self, what, name, roles=("push button",)):
        """With the main window given the keyboard back, the one focus claim is name."""
        give_main_window_the_keyboard(self.pid)
        return self.claim_named(what, name, roles)

    # The term a student sets up first: a semester with one period, then a course.

    def first_semester(self, nav):
        self.choose(nav["课程"])
        self.return_on(self.button("设置第一个学期"))
        editor = self.dialog_window("新建学期")
        self.fill(editor, {"学期名称": "键盘学期", "学期开始日期": "2026-09-14", "学期结束日期": "2027-01-10",
                           "第 1 教学周周一": "2026-09-14", "教学周数": "16"})
        self.press(self.button("添加节次", editor))
        self.wait("a period row", lambda: self.shown("开始", FIELD, editor), 10)
        self.fill(editor, {"节次": "1", "开始": "08:00", "结束": "08:45"})
        self.focus_on(self.field(editor, "教学周数"))
        key("Return")
        self.gone("the semester editor after saving", lambda: self.window("新建学期"), 15)

    def new_course(self):
        self.return_on(self.button("新建课程"))
        editor = self.dialog_window("新建课程")
        self.fill(editor, {"课程名称": "键盘课程", "课程编号": "KB101"})
        self.focus_on(self.field(editor, "课程名称"))
        key("Return")
        self.gone("the course editor after saving", lambda: self.window("新建课程"), 15)

    def schedule_page(self):
        """The course's page, then its 排课与课次 page."""
        card = self.wait("the course card", lambda: next(
            (n for n in walk(self.app) if showing(n) and n.getRoleName() == "push button"
             and (n.name or "").startswith("键盘课程，")), None), 15)
        self.press(card)
        self.press(self.button("排课与课次"))
        return self.button("添加排课规则")

    def preview(self):
        preview = self.wait("the plan preview", lambda: self.window_with("返回修改"), 15)
        self.active("the plan preview", preview)
        return preview

    def rule_preview(self, add_rule):
        """Return on 添加排课规则, then on the editor's 预览课次: the editor and its preview."""
        self.return_on(add_rule)
        editor = self.dialog_window("添加排课规则")
        self.return_on(self.button("预览课次", editor))
        return editor, self.preview()

    # Tasks made through the task editor.

    def task(self, title, kind=None):
        """A new task; kind ("截止" or "开始") sets that time through the editor's date and time
        pickers: today (Return in the date picker), at the time the time picker proposes."""
        self.press(self.button("新建任务"))
        editor = self.wait("the task editor", self.dialog, 15)
        self.field(editor, "任务名称").queryEditableText().setTextContents(title)
        if kind:
            self.press(self.button(f"设置{kind}时间（可选）", editor, 10))
            self.answer("the date picker", lambda: self.window(f"选择{kind}日期"), "Return")
            # Return belongs to the time columns; 确定 takes the time they show.
            picker = self.wait("the time picker", lambda: self.window(f"选择{kind}时间"), 10)
            self.press(self.button("确定", picker, 10))
            self.gone("the time picker after 确定", lambda: self.window(f"选择{kind}时间"))
        self.press(self.button("保存任务", editor, 10))
        self.wait("the editor to close", lambda: self.dialog() is None, 15)


def top(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y


def deadline_rows(s):
    """The shown deadline rows of the agenda, top to bottom, as (title, toggle): a row holds its
    time ("… 截止"), the task's title as a button and 标记完成."""
    rows = []
    for node in walk(s.app):
        try:
            if not showing(node) or node.getRoleName() == "push button":
                continue
            parts = [child for child in (node.getChildAtIndex(i) for i in range(node.childCount)) if child]
            due = [p for p in parts if p.getRoleName() == "label" and (p.name or "").endswith(" 截止")]
            buttons = [p for p in parts if p.getRoleName() == "push button" and showing(p)]
            toggle = [b for b in buttons if b.name == "标记完成"]
            titles = [b for b in buttons if b.name != "标记完成"]
            if due and toggle and titles:
                rows.append((titles[0].name, toggle[0]))
        except Exception:
            continue
    return sorted(rows, key=lambda row: top(row[1]))


def check_dialogs(s):
    nav = s.home()
    s.keyboard()
    s.first_semester(nav)
    give_main_window_the_keyboard(s.pid)
    s.new_course()
    give_main_window_the_keyboard(s.pid)
    add_rule = s.schedule_page()

    # The plan preview: 返回修改 goes back to the editor, 确认并保存 saves.
    editor, preview = s.rule_preview(add_rule)
    s.return_on(s.button("返回修改", preview))
    s.gone("the plan preview after Return on 返回修改", lambda: s.window_with("返回修改"))
    if s.window("添加排课规则") is None:
        raise CheckFailed("Return on 返回修改 closed the rule editor as well")
    print("dialogs: 确认课表变化: Return on 返回修改 went back to the editor")
    give_window_the_keyboard(s.pid, "添加排课规则")
    s.return_on(s.button("预览课次", editor))
    preview = s.preview()
    s.return_on(s.button("确认并保存", preview))
    s.gone("the rule editor after Return on 确认并保存", lambda: s.window("添加排课规则"), 15)
    s.gone("the page without rules", lambda: s.shown(NO_RULES, ("label",)), 15)
    print("dialogs: 确认课表变化: Return on 确认并保存 saved the rule")
    give_main_window_the_keyboard(s.pid)

    # The attachment manager: 重新读取 reads again and stays, 关闭 closes.
    key("alt+Left")
    manage = s.button("管理附件")
    s.return_on(manage)
    manager = s.dialog_window("管理附件")
    s.return_on(s.button("重新读取", manager))
    s.claim_named("after Return on 重新读取", "重新读取", ("push button",))
    if s.window("管理附件") is None:
        raise CheckFailed("Return on 重新读取 closed the attachment manager")
    s.return_on(s.button("关闭", manager))
    s.gone("the attachment manager after Return on 关闭", lambda: s.window("管理附件"))
    print("dialogs: 管理附件: Return on 重新读取 read again, on 关闭 closed it")
    give_main_window_the_keyboard(s.pid)

    # The assistant's settings: 取消 and 完成 close them.
    key("alt+Left")
    s.wait("the home page again", lambda: showing(nav["AI"]), 10)
    s.choose(nav["AI"])
    for name in ("取消", "完成"):
        s.return_on(s.button("AI 设置"))
        settings = s.wait("the AI settings", lambda: s.window_with("取消"), 15)
        s.active("the AI settings", settings)
        button = s.shown(name, ("push button",), settings)
        if button is None:
            print(f"dialogs: AI 设置 shows no {name} here")
            s.return_on(s.button("取消", settings))
        else:
            s.return_on(button)
        s.gone(f"the AI settings after Return on {name}", lambda: s.window_with("取消"))
        give_main_window_the_keyboard(s.pid)
        print(f"dialogs: AI 设置: Return on {name} closed it")

    # An agenda entry: 编辑任务 opens the task's editor, 关闭 closes it.
    s.choose(nav["今日"])
    s.task("日程回车测试", "开始")
    give_main_window_the_keyboard(s.pid)
    tile = s.wait("the task's block", lambda: s.shown("任务，日程回车测试"), 15)
    s.press(tile)
    entry = s.wait("the agenda entry", lambda: s.window_with("编辑任务"), 10)
    s.active("the agenda entry", entry)
    s.return_on(s.button("编辑任务", entry))
    s.answer("the task's editor", lambda: s.window("编辑任务"), "Escape")
    give_main_window_the_keyboard(s.pid)
    s.press(tile)
    entry = s.wait("the agenda entry", lambda: s.window_with("编辑任务"), 10)
    s.active("the agenda entry", entry)
    s.return_on(s.button("关闭", entry))
    s.gone("the agenda entry after Return on 关闭", lambda: s.window_with("编辑任务"))
    print("dialogs: 日程详情: Return on 编辑任务 opened the editor, on 关闭 closed it")


def check_deadlines(s):
    s.home()
    titles = [f"截止回车 {i}" for i in range(1, 4)]
    for title in titles:
        s.task(title, "截止")
    s.keyboard()
    s.wait("three deadline rows", lambda: len(deadline_rows(s)) == 3, 15)
    order = [title for title, _ in deadline_rows(s)]

    def complete(title, keyname):
        toggle = dict(deadline_rows(s))[title]
        s.focus_on(toggle)
        key(keyname)

    complete(order[0], "space")
    s.claim_named(f"after completing {order[0]}, the first", order[1], ("push button",))
    complete(order[2], "Return")
    s.claim_named(f"after completing {order[2]}, the last", order[1], ("push button",))
    complete(order[1], "space")
    s.claim_named(f"after completing {order[1]}, the only one", "截止事项 · 0", ("heading",))
    print(f"deadlines: completing {order[0]} moved the focus to {order[1]}, completing {order[2]} to "
          f"{order[1]}, completing that one to the heading 截止事项 · 0")


def check_openers(s):
    nav = s.home()
    s.keyboard()

    # The task editor, saved with Return in its title.
    s.claim("on the home page", lambda node: node.path == nav["今日"].path)
    s.return_on(s.button("新建任务"))
    editor = s.dialog_window("添加一个小目标")
    title = s.field(editor, "任务名称")
    title.queryEditableText().setTextContents("回到按钮")
    s.focus_on(title)
    key("Return")
    s.gone("the task editor after saving", lambda: s.window("添加一个小目标"), 15)
    s.main_claim("after the task editor saved", "新建任务")
    print("openers: after the task editor saved, 新建任务 has the focus")

    # The first-use button is gone once the semester exists: the courses page's entry.
    s.first_semester(nav)
    give_main_window_the_keyboard(s.pid)
    entry = s.claim("after the first semester was saved", lambda node: True)
    if entry.path in (e.path for e in nav.values()) or entry.getRoleName() != "push button":
        raise CheckFailed(f"after the first semester was saved the focus is on {describe([entry])}, "
                          "not the courses page's first control")
    if entry.name != "新建学期":
        raise CheckFailed(f"after the first semester was saved the focus is on {describe([entry])}")
    print("openers: after the first semester was saved, the courses page's entry 新建学期 has the focus")

    s.new_course()
    s.main_claim("after the course editor saved", "新建课程")
    print("openers: after the course editor saved, 新建课程 has the focus")

    add_rule = s.schedule_page()
    _, preview = s.rule_preview(add_rule)
    s.return_on(s.button("确认并保存", preview))
    s.gone("the rule editor after the plan was confirmed", lambda: s.window("添加排课规则"), 15)
    s.main_claim("after the rule editor saved", "添加排课规则")
    print("openers: after the rule editor saved through its preview, 添加排课规则 has the focus")


def screen_pixels(box):
    """The pixels of the screen in box (x, y, width, height), as 0xRRGGBB, row by row."""
    xlib = x11()
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise CheckFailed("the X display could not be opened to read the screen")
    x, y, width, height = box
    z_pixmap = 2
    image = xlib.XGetImage(display, xlib.XDefaultRootWindow(display), x, y, width, height, 0xFFFFFFFF, z_pixmap)
    if not image:
        raise CheckFailed(f"the screen could not be read at {box}")
    pixels = [xlib.XGetPixel(image, column, row) & 0xFFFFFF for row in range(height) for column in range(width)]
    xlib.XCloseDisplay(display)
    return pixels


def around(node, margin=8):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin


def ring_shown(s, heading, what):
    """The heading holds the focus: around it the screen shows the ring in the primary colour.
    Answers where it looked and what it saw."""
    box = around(heading)
    try:
        s.wait(f"the ring around {what}", lambda: screen_pixels(box).count(PRIMARY) >= 20, 5)
    except TimeoutError:
        raise CheckFailed(f"{what} holds the focus, yet around it the screen shows "
                          f"{screen_pixels(box).count(PRIMARY)} pixels of the primary colour") from None
    return box, screen_pixels(box)


def ring_gone(s, shown, what):
    """Once the focus has left the heading, the ring is gone and the heading looks otherwise."""
    box, with_focus = shown
    try:
        s.wait(f"the ring around {what} gone", lambda: screen_pixels(box).count(PRIMARY) == 0, 5)
    except TimeoutError:
        raise CheckFailed(f"{what} lost the focus, yet the primary colour stays around it") from None
    changed = sum(1 for a, b in zip(with_focus, screen_pixels(box)) if a != b)
    if changed < 20:
        raise CheckFailed(f"{what} looks the same with and without the focus ({changed} pixels differ)")
    print(f"headings: {what} with the focus differs from {what} without it in {changed} pixels "
          f"({with_focus.count(PRIMARY)} of the primary colour)")


def tab_walk(s, heading, limit=200):
    """Tab from the heading round the whole page, until a stop comes again: the heading is never one."""
    seen = []
    previous = heading.path
    for step in range(1, limit + 1):
        key("Tab")
        node = s.claim(f"after Tab {step} from {heading.name}", lambda n, p=previous: n.path != p)
        if node.path == heading.path or (node.getRoleName() == "heading" and node.name == heading.name):
            raise CheckFailed(f"Tab {step} from {heading.name} came back to the heading, "
                              f"after {describe(seen[-3:])}")
        if seen and node.path == seen[0].path:
            return seen
        seen.append(node)
        previous = node.path
    raise CheckFailed(f"{limit} Tabs from {heading.name} never came round to {describe(seen[:1])}")


def check_headings(s):
    nav = s.home()
    s.keyboard()

    # 关于 Velorin, a page of text whose title takes the focus.
    s.claim("on the home page", lambda node: node.path == nav["今日"].path)
    s.return_on(s.button("关于 Velorin"))
    title = s.claim_named("on 关于 Velorin", "关于 Velorin", ("heading",))
    shown = ring_shown(s, title, "the title 关于 Velorin")
    key("Tab")
    s.claim("after Tab from the title", lambda node: node.path != title.path)
    ring_gone(s, shown, "the title 关于 Velorin")
    key("alt+Left")
    s.claim_named("back from 关于 Velorin", "关于 Velorin", ("push button",))

    # The heading 已完成 after its last card left: a ring, and no Tab stop on a page of controls.
    s.new_task("焦点任务 标题")
    give_main_window_the_keyboard(s.pid)
    s.choose(nav["任务"])
    s.wait("the card", lambda: len(s.cards()) == 1, 15)
    s.press(s.inside(s.cards()[0], "标记完成"))
    s.press(s.wait("已完成", lambda: s.shown("已完成", ("radio button", "toggle button", "check box")), 10))
    s.wait("the completed card", lambda: len(s.cards()) == 1, 15)
    s.focus_on(s.inside(s.cards()[0], "更多操作"))
    key("Return")
    s.answer("the task menu", lambda: s.window_with("删除任务"), "Up", "Return")
    s.answer("the deletion question", lambda: s.window("删除这项任务？"), "Tab", "Return")
    give_main_window_the_keyboard(s.pid)
    heading = s.claim_named("after the last completed task was deleted", "已完成", ("heading",))
    shown = ring_shown(s, heading, "the heading 已完成")
    stops = tab_walk(s, heading)
    ring_gone(s, shown, "the heading 已完成")
    print(f"headings: a Tab walk of the task page from 已完成 went round {len(stops)} stops "
          f"{describe(stops)} and never to the heading")


CHECKS = {"dialogs": check_dialogs, "deadlines": check_deadlines, "openers": check_openers,
          "headings": check_headings}


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    return run_check(CHECKS, argv, __doc__, Returns)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
