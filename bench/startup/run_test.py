#!/usr/bin/env python3
"""Tests of bench/startup/run's own helpers: the homes it makes for each kind of run, the check
that the filled home holds the full term, the check of what the planner said it drew, and the
checks of the surveys of its pages and of what the same-text windows drew."""

import importlib.machinery
import importlib.util
import json
import os
import sqlite3
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def load_run():
    loader = importlib.machinery.SourceFileLoader("startup_run", os.path.join(HERE, "run"))
    spec = importlib.util.spec_from_loader("startup_run", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


run = load_run()


def write_space(home, tasks, sessions):
    folder = os.path.join(home, ".local", "share", "Velorin", "databases", "offline")
    os.makedirs(folder)
    connection = sqlite3.connect(os.path.join(folder, "space.db"))
    connection.execute("CREATE TABLE tasks (id INTEGER PRIMARY KEY)")
    connection.execute("CREATE TABLE course_sessions (id INTEGER PRIMARY KEY)")
    connection.executemany("INSERT INTO tasks VALUES (?)", [(i,) for i in range(tasks)])
    connection.executemany("INSERT INTO course_sessions VALUES (?)", [(i,) for i in range(sessions)])
    connection.commit()
    connection.close()


class Homes(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.template = os.path.join(self.work.name, "template")
        os.mkdir(self.template)
        write_space(self.template, run.FULL_TERM["tasks"], run.FULL_TERM["course_sessions"])

    def tearDown(self):
        self.work.cleanup()

    def test_only_the_returning_home_is_filled_and_each_run_has_its_own(self):
        paths = set()
        for kind in run.KINDS:
            for number in (0, 1):
                with self.subTest(kind=kind, number=number):
                    path = run.make_home(self.work.name, kind, number, self.template)
                    paths.add(path)
                    self.assertTrue(os.path.isdir(path))
                    if kind == run.RETURNING:
                        run.check_filled(path)
                        self.assertEqual(run.count_rows(path), run.FULL_TERM)
                    else:
                        self.assertEqual(os.listdir(path), [])
        self.assertEqual(len(paths), 2 * len(run.KINDS))

    def test_a_home_short_of_the_full_term_stops_the_benchmark(self):
        for tasks, sessions in ((0, 0), (run.FULL_TERM["tasks"], 0), (10, run.FULL_TERM["course_sessions"])):
            with self.subTest(tasks=tasks, sessions=sessions):
                home = tempfile.mkdtemp(dir=self.work.name)
                write_space(home, tasks, sessions)
                with self.assertRaises(SystemExit):
                    run.check_filled(home)
        with self.assertRaises(SystemExit):
            run.check_filled(tempfile.mkdtemp(dir=self.work.name))

    def test_reading_the_template_leaves_it_as_it_was(self):
        before = sorted(os.listdir(os.path.join(self.template, ".local", "share", "Velorin", "databases", "offline")))
        run.count_rows(self.template)
        after = sorted(os.listdir(os.path.join(self.template, ".local", "share", "Velorin", "databases", "offline")))
        self.assertEqual(before, after)


class Order(unittest.TestCase):
    def test_every_kind_takes_every_place_once_in_as_many_rounds(self):
        kinds = run.KINDS
        orders = [run.round_order(kinds, number) for number in range(len(kinds))]
        for order in orders:
            self.assertEqual(sorted(order), sorted(kinds))
        for place in range(len(kinds)):
            self.assertEqual(sorted(order[place] for order in orders), sorted(kinds))


class Shown(unittest.TestCase):
    TODAY = b"First page drawn at 5 ns.\nFirst page shown: home-screen, \xe4\xbb\x8a\xe6\x97\xa5, 2000 tasks.\n"
    WELCOME = b"First page drawn at 5 ns.\nFirst page shown: welcome-screen, , 0 tasks.\n"
    OTHER_SECTION = "First page drawn at 5 ns.\nFirst page shown: home-screen, 任务, 2000 tasks.\n".encode()
    EMPTY_HOME = "First page drawn at 5 ns.\nFirst page shown: home-screen, 今日, 0 tasks.\n".encode()

    def test_the_line_is_read(self):
        self.assertEqual(run.shown_page(self.TODAY), ("home-screen", "今日", 2000))
        self.assertEqual(run.shown_page(self.WELCOME), ("welcome-screen", "", 0))
        self.assertIsNone(run.shown_page(b"First page drawn at 5 ns.\n"))

    def test_each_timed_kind_must_show_its_own_page(self):
        cases = [
            (run.RETURNING, self.TODAY, True),
            (run.RETURNING, self.WELCOME, False),
            (run.RETURNING, self.OTHER_SECTION, False),
            (run.RETURNING, self.EMPTY_HOME, False),
            (run.RETURNING, b"First page drawn at 5 ns.\n", False),
            (run.FRESH, self.WELCOME, True),
            (run.FRESH, self.TODAY, False),
        ]
        for kind, output, passes in cases:
            with self.subTest(kind=kind, output=output):
                if passes:
                    run.check_shown(kind, output)
                else:
                    with self.assertRaises(SystemExit):
                        run.check_shown(kind, output)

    def test_every_kind_with_a_goal_is_checked_and_held_against_a_same_text_window(self):
        for kind in run.GOALS:
            with self.subTest(kind=kind):
                self.assertIsNotNone(run.expected_page(kind))
                self.assertIn(run.YARDSTICK[kind], run.KINDS)
                self.assertNotIn(run.YARDSTICK[kind], run.GOALS)

    def test_a_run_is_done_once_it_said_all_it_says(self):
        drawn = b"First page drawn at 5 ns.\n"
        cases = [
            (run.BARE, drawn, True),
            (run.BARE, b"", False),
            (run.RETURNING, drawn, False),
            (run.RETURNING, self.TODAY, True),
            (run.FRESH_TEXTS, drawn, False),
            (run.FRESH_TEXTS, drawn + b"Texts drawn: 3 in 2 fonts, as given.\n", True),
            (run.RETURNING_TEXTS, b"Texts drawn: 3 in 2 fonts, as given.\n", False),
        ]
        for kind, output, finished in cases:
            with self.subTest(kind=kind, output=output):
                self.assertEqual(run.done(kind, output), finished)


class Texts(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.work.name, "survey.json")

    def tearDown(self):
        self.work.cleanup()

    def write(self, texts, fonts):
        with open(self.path, "w", encoding="utf-8") as file:
            json.dump({"width": 1120, "height": 780, "fonts": fonts,
                       "texts": [{"text": f"t{i}", "font": "f", "x": 0, "y": 0, "width": 1} for i in range(texts)]},
                      file)

    def test_a_survey_must_be_written_and_hold_what_it_said(self):
        said = b"First page shown: welcome-screen, , 0 tasks.\nTexts surveyed: 3 in 2 fonts.\n"
        self.write(3, 2)
        self.assertEqual(run.check_surveyed(run.FRESH, said, self.path), (3, 2))
        for texts, fonts, output in ((3, 2, b"Texts surveyed: none, no single window is shown.\n"),
                                     (4, 2, said), (0, 0, b"Texts surveyed: 0 in 0 fonts.\n")):
            with self.subTest(texts=texts, output=output):
                self.write(texts, fonts)
                with self.assertRaises(SystemExit):
                    run.check_surveyed(run.FRESH, output, self.path)
        with self.assertRaises(SystemExit):
            run.check_surveyed(run.FRESH, said, os.path.join(self.work.name, "none.json"))

    def test_a_same_text_window_must_draw_every_text_in_its_font(self):
        cases = [
            (b"Texts drawn: 3 in 2 fonts, as given.\n", True),
            (b"Texts drawn: 2 in 2 fonts, as given.\n", False),
            (b"Texts drawn: 3 in 1 fonts, as given.\n", False),
            ('Texts drawn: 3 in 2 fonts, not as given: "今日" in f missing 1 times.\n'.encode(), False),
            (b"First page drawn at 5 ns.\n", False),
        ]
        for output, passes in cases:
            with self.subTest(output=output):
                if passes:
                    run.check_drawn(run.FRESH_TEXTS, output, (3, 2))
                else:
                    with self.assertRaises(SystemExit):
                        run.check_drawn(run.FRESH_TEXTS, output, (3, 2))


if __name__ == "__main__":
    unittest.main()
