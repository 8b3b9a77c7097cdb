#!/usr/bin/python3
"""Where the focus is after an editor's own work, read over the AT-SPI bus, on an X server with no
window manager; keys are typed through the X server (xdotool), as a keyboard types them.

usage: editor_focus.py work PID   a save the controller refuses (the semester editor without a
                                  name) and plan previews declined with Escape (the calendar-record
                                  editor) and with 返回修改 (the semester editor): afterwards exactly
                                  one object claims the focus, the field that had it, and a key
                                  typed lands in it; while a preview is open its editor's button
                                  keeps its name

Every line printed starts with the mode. The exit status is 0 when every check passed, 1 when the
program left the bus, 2 when a check failed (the line says which).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keyboard_and_focus  # noqa: E402
from keyboard_and_focus import (CheckFailed, Session, give_main_window_the_keyboard, key,  # noqa: E402
                                park_pointer, xdotool)

FIELD = ("text",)


def text_of(node):
    return node.queryText().getText(0, -1)


def give_window_the_keyboard(pid, title):
    """What a window manager does when a dialog over the window closes: X input focus back to it.
    Window-modal dialogs (the editors, the plan preview) leave that to the window manager."""
    # xdotool's name search does not match names outside ASCII reliably: every window is asked.
    ids = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".*").split()
    named = [i for i in ids if xdotool("getwindowname", i).strip() == title]
    if not named:
        raise CheckFailed(f"the window {title} was not found on the X server")
    xdotool("windowfocus", "--sync", named[0])


class EditorSession(Session):
    def editor(self, title):
        window = self.wait(f"the editor {title}", lambda: self.window(title), 15)
        self.active(f"the editor {title}", window)
        return window

    def field(self, editor, name):
        return self.wait(f"the field {name}", lambda: self.shown(name, FIELD, editor), 10)

    def focus_field(self, editor, name):
        """As a screen reader moves to a field; the field alone claims the focus."""
        field = self.field(editor, name)
        field.queryComponent().grabFocus()
        self.wait_focus(f"on {name}", field)
        return field

    def fill(self, editor, values):
        for name, value in values.items():
            self.field(editor, name).queryEditableText().setTextContents(value)

    def types_into(self, what, field, character):
        """The focus is on the field alone, and a key typed through the X server lands in it."""
        self.wait_focus(what, field)
        before = text_of(field)
        key(character)
        try:
            self.wait(f"{character} typed into {field.name}", lambda: text_of(field) == before + character, 5)
        except TimeoutError:
            raise CheckFailed(f"{what}: a typed {character} did not reach {field.name} "
                              f"(it reads '{text_of(field)}')") from None

    def preview(self, editor, button=None):
        """The plan preview opened from the editor, whose button (when named) keeps its name
        meanwhile: a preview saves nothing."""
        preview = self.wait("the plan preview", lambda: self.window_with("返回修改"), 15)
        if button and self.shown(button, root=editor) is None:
            shown = "保存中…" if self.shown("保存中…", root=editor) else "something else"
            raise CheckFailed(f"while the preview is open the editor's {button} reads {shown}")
        return preview


def check_work(s):
    nav = s.home()
    park_pointer()
    give_main_window_the_keyboard(s.pid)
    s.press(nav["课程"])

    # A refused save: Return in the week count, without a name.
    s.press(s.wait("新建学期", lambda: s.shown("新建学期"), 15))
    editor = s.editor("新建学期")
    weeks = s.focus_field(editor, "教学周数")
    key("Return")
    s.wait("the refusal", lambda: s.shown("请填写学期名称。", ("label",), editor), 10)
    s.types_into("after the refused save", weeks, "7")
    print("work: after the refused save the week count alone had the focus and took a typed key")

    s.fill(editor, {"学期名称": "键盘测试学期", "学期开始日期": "2026-09-14", "学期结束日期": "2027-01-10",
                    "第 1 教学周周一": "2026-09-14", "教学周数": "16"})
    s.press(s.shown("保存学期", root=editor))
    s.gone("the semester editor after saving", lambda: s.window("新建学期"), 15)
    give_main_window_the_keyboard(s.pid)

    # A preview declined with Escape: Return in the label of a new calendar record.
    s.press(s.wait("校历与调休", lambda: s.shown("校历与调休"), 15))
    s.press(s.wait("添加校历记录", lambda: s.shown("添加校历记录"), 15))
    editor = s.editor("添加校历记录")
    s.fill(editor, {"实际日期": "2026-10-01"})
    label = s.focus_field(editor, "说明（例如：国庆停课）")
    key("Return")
    preview = s.preview(editor, "预览课次")
    s.active("the plan preview", preview)
    key("Escape")
    s.gone("the plan preview after Escape", lambda: s.window_with("返回修改"))
    if s.window("添加校历记录") is None:
        raise CheckFailed("Escape in the plan preview closed the calendar-record editor")
    give_window_the_keyboard(s.pid, "添加校历记录")
    s.types_into("after the preview was closed with Escape", label, "a")
    print("work: after Escape in the preview the record's label alone had the focus and took a typed key")
    # Saved this time: with a calendar record the semester's own save previews too.
    s.press(s.shown("预览课次", root=editor))
    s.press(s.wait("确认并保存", lambda: s.shown("确认并保存", root=s.window_with("返回修改")), 15))
    s.gone("the calendar-record editor after saving", lambda: s.window("添加校历记录"), 15)
    give_main_window_the_keyboard(s.pid)

    # A preview declined with 返回修改.
    s.press(s.wait("the calendar page's 返回", lambda: s.shown("返回"), 15))
    s.press(s.wait("学期与节次设置", lambda: s.shown("学期与节次设置"), 15))
    editor = s.editor("学期与节次设置")
    # A new name: a preview with nothing to save offers no 返回修改.
    s.fill(editor, {"学期名称": "键盘测试学期 2026 秋"})
    name = s.focus_field(editor, "学期名称")
    key("Return")
    # Its save runs through the preview: "保存学期" reads "保存中…" meanwhile.
    preview = s.preview(editor)
    s.press(s.shown("返回修改", root=preview))
    s.gone("the plan preview after 返回修改", lambda: s.window_with("返回修改"))
    give_window_the_keyboard(s.pid, "学期与节次设置")
    s.types_into("after 返回修改 in the preview", name, "b")
    print("work: after 返回修改 in the preview the semester's name alone had the focus and took a typed key")


def main(argv):
    # Run as a mode of the keyboard client, with its reporting and exit statuses.
    keyboard_and_focus.CHECKS["work"] = lambda s: check_work(EditorSession(s.pid, s.app))
    if len(argv) != 3 or argv[1] != "work":
        print(__doc__)
        return 2
    return keyboard_and_focus.main(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
