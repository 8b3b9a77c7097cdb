#!/usr/bin/python3
"""What a started planner shows, over the AT-SPI bus.

usage: started_page.py welcome PID   waits for the welcome page of a first start and completes it
                                      offline ("暂不登录，仅本机使用"), then waits for the home page
       started_page.py home PID      waits for the home page and switches from section to section

The exit status is 0 when it was seen, 1 when the program left the bus before that, 2 when it
never came.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
from screen_reader import ENTRY_ROLES, Driver, alive, current, find_app  # noqa: E402


def home(d):
    entries = {name: d.wait(f"the section entry {name}", lambda n=name: d.shown(n, ENTRY_ROLES), 60)
               for name in ("今日", "任务")}
    # It answers as it did before: each section shows when asked for.
    for name in ("任务", "今日"):
        d.press(entries[name])
        d.wait(f"the section {name}", lambda e=entries[name]: current(e), 30)


def main(argv):
    mode, pid = argv[1], int(argv[2])
    sys.stdout.reconfigure(line_buffering=True)
    app = find_app(pid, 60)
    if app is None:
        print(f"{mode}: the program never reached the bus")
        return 1
    d = Driver(pid, app)
    try:
        if mode == "welcome":
            d.press(d.wait("the welcome page", lambda: d.shown("暂不登录，仅本机使用"), 60))
            print("welcome: shown and completed offline")
        home(d)
        print(f"{mode}: the home page answers")
        return 0
    except TimeoutError as error:
        if alive(pid):
            print(f"{mode}: timed out waiting for {error}")
            return 2
        print(f"{mode}: the program ended")
        return 1
    except Exception as error:
        if alive(pid):
            print(f"{mode}: {error!r}")
            return 2
        print(f"{mode}: the program ended")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
