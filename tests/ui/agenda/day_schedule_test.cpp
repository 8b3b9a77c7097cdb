// The agenda panel over a real space: what a week shows, filters and search, navigation, the day
// headers, the entry dialog with its task toggle, the quick jumps and the kept offset.

#include "day_schedule_fixture.h"

#include "ui/academic/course_detail.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/agenda/agenda_entry_dialog.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/search_field.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the agenda panel through its named widgets and compares what it then shows with the
// fixture's generated week. Most tests seed, open the panel, click, and read back placements,
// labels or the filter; the clock is set before the panel opens, or is followed by a call that
// makes the panel read it again. Session ids are generated, so this lookup turns a course and a
// date into the entry key that placements and tileOf use. Two tests host the panel in a page stack
// or a scroll area instead, where the fixture's find and click do not reach it.
QString sessionKeyOn(const AcademicController& academic, const QString& courseId, const QString& date)
{
    for (const CourseSession& session : academic.snapshot().sessions()) {
        // The match is on the origin date and skips sessions that are not live. The first hit
        // wins, so a course with two classes on one date yields one key.
        if (session.courseId() == courseId && session.originDate() == date && session.meta().isLive())
            return QStringLiteral("session:") + session.id();
    }
    // An empty key equals no entry's key, so a session that was not generated makes the caller's
    // comparison fail.
    return QString();
}

TEST_F(DayScheduleTest, FirstShowIsTodayInTheSemesterZone)
{
    seedWeek();
    openPanel();
    EXPECT_EQ(panel->shownDate(), "2026-09-16");
    EXPECT_EQ(find<QLabel>("day-schedule-title")->text(), "日课表");
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2026-09-16 周三");
    EXPECT_EQ(find<QPushButton>("day-today")->text(), "回到今天");
    EXPECT_NE(find("day-semester-sem-1"), nullptr);
    EXPECT_EQ(find<QLabel>("day-zone")->text(),
              "显示时区：Asia/Shanghai。课程和考试按所选学期；任务默认显示全部，个人安排默认隐藏。");
    // Reading order puts the class in periods 3-4 before the task at 14:00. t-club has a due time
    // but no start, so it is expected in the deadline list alone.
    EXPECT_EQ(placements("2026-09-16"),
              (QStringList{sessionKeyOn(*controller, "c1", "2026-09-16"), "task:t-timed"}));
    // The deadline list of the day: the club task due at 18:00.
    EXPECT_EQ(find<QLabel>("day-deadline-heading")->text(), "截止事项 · 1");
    EXPECT_NE(find("deadline-2026-09-16-t-club"), nullptr);
    EXPECT_EQ(find<QLabel>("deadline-due-2026-09-16-t-club")->text(), "18:00 截止");
    // A single day needs no date line above its deadlines; week view adds one for each day that
    // has some.
    EXPECT_EQ(find("day-deadline-date-2026-09-16"), nullptr);

    // The home screen's periodic refresh carries an unpicked date over midnight.
    clock.set(at("2026-09-17", "00:05"));
    // 00:05 in Shanghai is still 16:05 on the 16th in UTC, so the new date appears only if the day
    // is taken in the semester's zone.
    panel->followClock();
    EXPECT_EQ(panel->shownDate(), "2026-09-17");
}

TEST_F(DayScheduleTest, AWeekShowsOverlapsExamTasksAndAPersonalEventAcrossMidnight)
{
    seedWeek();
    openPanel();
    click("week-view");
    openFilters();
    click("show-personal-schedules");
    EXPECT_EQ(find<QLabel>("day-schedule-title")->text(), "周课表");
    // Weeks run from Monday to Sunday: the clock's Wednesday, 09-16, falls in 09-14 to 09-20.
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2026-09-14 至 2026-09-20");
    EXPECT_EQ(find<QToolButton>("day-previous")->toolTip(), "上一周");
    EXPECT_EQ(find<QPushButton>("day-today")->text(), "回到本周");
    ASSERT_EQ(panel->days().size(), 7);

    const QString math = sessionKeyOn(*controller, "c1", "2026-09-14");
    const QString physics = sessionKeyOn(*controller, "c2", "2026-09-14");
    EXPECT_EQ(placements("2026-09-14"), (QStringList{math, physics}));
    TimelineTile* mathTile = tileOf("2026-09-14", math);
    TimelineTile* physicsTile = tileOf("2026-09-14", physics);
    ASSERT_TRUE(mathTile && physicsTile);
    // Side by side, each half of a column widened for two: 08:00-09:40 and 08:55-10:45.
    EXPECT_GE(panel->timeline()->columnWidth(), 2 * timeline::kSideBySideWidth);
    // timeline::y takes minutes after midnight, so 08:00 is 480. The position is read from the
    // tile's parent, the holder placed on the column, since the tile sits inside it.
    EXPECT_EQ(mathTile->parentWidget()->y(), qRound(timeline::y(8 * 60)));
    // The scale is 1.2 pixels a minute: 08:00 to 09:40 is 100 minutes, hence 120 pixels.
    EXPECT_EQ(mathTile->height(), qRound(1.2 * 100));
    EXPECT_LT(mathTile->parentWidget()->x() + mathTile->width(), physicsTile->parentWidget()->x());
    EXPECT_EQ(mathTile->accessibleDescription(), "课程，高等数学 · MATH101，08:00–09:40，有时间重叠，查看详情");
    // A tile's object name puts the date between the kind and the id. This keeps the names apart
    // when one entry has tiles on two days, as the run across midnight does.
    EXPECT_EQ(mathTile->objectName(), QString(math).replace("session:", "session-2026-09-14-"));
    EXPECT_TRUE(mathTile->toolTip().endsWith("\n点击查看详情"));

    EXPECT_EQ(placements("2026-09-17"), (QStringList{"task:t-point", "exam:e1"}));
    TimelineTile* point = tileOf("2026-09-17", "task:t-point");
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->look().isShort);
    EXPECT_TRUE(point->look().isPoint);
    // The task has no end to derive a height from; 36 pixels equal 30 minutes at the timeline's
    // scale.
    EXPECT_EQ(point->height(), 36);
    EXPECT_EQ(point->objectName(), "timed-2026-09-17-t-point");
    EXPECT_EQ(point->look().timeText, "09:00 · 开始时刻");
    EXPECT_EQ(tileOf("2026-09-17", "exam:e1")->look().colour, QColor(0xAA, 0x76, 0x25));

    // The run: on Saturday a tile from 23:00 to 24:00, on Sunday from 00:00 to 01:00.
    TimelineTile* saturday = tileOf("2026-09-19", "personal:p-run");
    TimelineTile* sunday = tileOf("2026-09-20", "personal:p-run");
    ASSERT_TRUE(saturday && sunday);
    // Each part prints the whole run and adds the date only to the end that lies on another day:
    // Sunday's date before 01:00 here, Saturday's before 23:00 on the next tile.
    EXPECT_EQ(saturday->look().timeText, "23:00–2026-09-20 01:00");
    EXPECT_EQ(sunday->look().timeText, "2026-09-19 23:00–01:00");
    EXPECT_EQ(saturday->parentWidget()->y(), qRound(timeline::y(23 * 60)));
    // The run is cut at midnight, leaving 60 minutes on Saturday: 60 times 1.2 is 72 pixels.
    EXPECT_EQ(saturday->height(), 72);
    EXPECT_EQ(sunday->parentWidget()->y(), timeline::topInset());
    EXPECT_EQ(sunday->look().colour, QColor(0x6B, 0x63, 0xA0));

    // Deadlines of the week, each day under its date.
    EXPECT_EQ(find<QLabel>("day-deadline-heading")->text(), "截止事项 · 2");
    EXPECT_NE(find("day-deadline-date-2026-09-18"), nullptr);
    EXPECT_EQ(find<QLabel>("deadline-course-2026-09-18-t-due")->text(), controller->courseLabel(*controller->course("c1")));
}

// Folded, the filter section is its header only: its controls are made when it first opens, and
// then show the filter as it stands.
TEST_F(DayScheduleTest, TheFoldedFiltersAreMadeWhenTheyFirstOpen)
{
    seedWeek();
    openPanel();
    for (const char* key : {"day-search", "show-courses", "day-category-all", "reset-schedule-filters"})
        EXPECT_EQ(find(QString::fromLatin1(key)), nullptr) << key;
    // Changing the view while the section is still folded lets the last check show that making the
    // controls leaves the filter alone.
    click("week-view");
    openFilters();
    ASSERT_NE(find<SearchField>("day-search"), nullptr);
    EXPECT_TRUE(find<SearchField>("day-search")->isVisibleTo(panel.get()));
    EXPECT_TRUE(find<Chip>("show-courses")->isChecked());
    EXPECT_FALSE(find<Chip>("show-personal-schedules")->isChecked());
    EXPECT_TRUE(find<Chip>("day-category-all")->isChecked());
    // The drop-down's object name ends in the chosen course, so an empty ending means that no
    // course is chosen.
    EXPECT_NE(find("schedule-course-"), nullptr);
    click("show-personal-schedules");
    EXPECT_TRUE(panel->filter().showPersonal);
    EXPECT_TRUE(panel->filter().weekView);
}

TEST_F(DayScheduleTest, FiltersAndSearchNarrowTheTimelineAndTheDeadlines)
{
    seedWeek();
    openPanel();
    click("week-view");
    openFilters();
    const QString math = sessionKeyOn(*controller, "c1", "2026-09-14");
    const QString physics = sessionKeyOn(*controller, "c2", "2026-09-14");

    // The word occurs in the title of c2 and in no seeded task, so Monday keeps one class and both
    // deadlines of the week drop out.
    typeText(find<SearchField>("day-search"), QStringLiteral("物理"));
    flushEvents();
    EXPECT_EQ(placements("2026-09-14"), QStringList{physics});
    // The hidden class still marks the shown one as overlapping.
    EXPECT_TRUE(tileOf("2026-09-14", physics)->look().overlapping);
    EXPECT_EQ(find<QLabel>("day-deadline-heading")->text(), "截止事项 · 0");
    EXPECT_TRUE(find<QLabel>("day-deadline-empty")->isVisibleTo(panel.get()));

    click("reset-schedule-filters");
    EXPECT_EQ(find<SearchField>("day-search")->text(), "");
    EXPECT_EQ(placements("2026-09-14"), (QStringList{math, physics}));

    // Only tasks without a course.
    auto* courses = find<ElidedComboBox>("schedule-course-");
    ASSERT_NE(courses, nullptr);
    courses->setCurrentIndex(1);
    // The test emits the signal itself in place of a person's pick; its argument is the value that
    // the filter receives.
    Q_EMIT courses->chosen(QStringLiteral("unlinked"));
    flushEvents();
    // The name follows the choice, so the drop-down has to be looked up again under its new name
    // from here on.
    EXPECT_NE(find("schedule-course-unlinked"), nullptr);
    // Classes and exams belong to a course and leave. Of the timed tasks t-point stays, while
    // t-timed is linked to c1 and goes; of the deadlines t-club stays and t-due goes.
    EXPECT_TRUE(placements("2026-09-14").isEmpty());
    EXPECT_EQ(placements("2026-09-17"), QStringList{"task:t-point"});
    EXPECT_EQ(placements("2026-09-16"), QStringList{});
    EXPECT_EQ(find<QLabel>("day-deadline-heading")->text(), "截止事项 · 1");

    // A course: its sessions, exams and tasks; personal schedules stay hidden even when asked for.
    Q_EMIT find<ElidedComboBox>("schedule-course-unlinked")->chosen(QStringLiteral("c1"));
    click("show-personal-schedules");
    EXPECT_EQ(placements("2026-09-14"), QStringList{math});
    EXPECT_EQ(placements("2026-09-17"), QStringList{"exam:e1"});
    // Saturday would hold the start of p-run, but a personal schedule belongs to no course, so the
    // course filter outweighs the chip just clicked.
    EXPECT_TRUE(placements("2026-09-19").isEmpty());
    EXPECT_EQ(placements("2026-09-16"), (QStringList{sessionKeyOn(*controller, "c1", "2026-09-16"), "task:t-timed"}));

    // Categories: choosing one keeps only its tasks; deselecting the last shows all again.
    click("reset-schedule-filters");
    EXPECT_NE(find("schedule-course-"), nullptr);
    click("day-category-administrative");
    EXPECT_EQ(panel->filter().taskCategories, std::set<TaskCategory>{TaskCategory::administrative});
    EXPECT_FALSE(find<Chip>("day-category-all")->isChecked());
    // Categories narrow tasks alone. The study task t-timed leaves, while Wednesday's class and
    // Thursday's exam stay.
    EXPECT_EQ(placements("2026-09-16"), QStringList{sessionKeyOn(*controller, "c1", "2026-09-16")});
    EXPECT_EQ(placements("2026-09-17"), (QStringList{"task:t-point", "exam:e1"}));
    click("day-category-administrative");
    // An empty set means no restriction, not that no task is shown, which is why the chip for all
    // categories is ticked again.
    EXPECT_TRUE(panel->filter().taskCategories.empty());
    EXPECT_TRUE(find<Chip>("day-category-all")->isChecked());

    // Chips hide kinds; the cancelled-personal tick box waits for personal schedules.
    click("show-exams");
    EXPECT_EQ(placements("2026-09-17"), QStringList{"task:t-point"});
    click("show-tasks");
    // The deadline list is made of tasks, so hiding tasks hides the whole section and not just its
    // rows.
    EXPECT_FALSE(find("day-deadlines")->isVisibleTo(panel.get()));
    // The last reset switched personal schedules off, and without them the box has nothing to act
    // on.
    EXPECT_FALSE(find<QCheckBox>("include-cancelled-personal")->isEnabled());
}

TEST_F(DayScheduleTest, ACancelledSessionShowsGreyThroughItsTickBox)
{
    seedWeek();
    const CourseSession monday = liveSession(QStringLiteral("2026-09-14"));
    // The session is cancelled before the panel exists, so the panel meets it in that state when
    // it is first built.
    ASSERT_TRUE(run(controller->saveSessionPatch(monday, JsonObject{{"status", "cancelled"}})));
    openPanel();
    click("week-view");
    // The key comes from the patched session itself, so the test does not depend on which of the
    // two Monday classes was returned.
    const QString key = QStringLiteral("session:") + monday.id();
    EXPECT_FALSE(placements("2026-09-14").contains(key));
    openFilters();
    click("show-cancelled-sessions");
    TimelineTile* tile = tileOf("2026-09-14", key);
    ASSERT_NE(tile, nullptr) << placements("2026-09-14").join(",").toStdString() << " " << key.toStdString();
    EXPECT_EQ(tile->look().colour, QColor(0x8A, 0x91, 0x8C));
    EXPECT_TRUE(tile->accessibleDescription().endsWith("，已取消，查看详情"));
    // The index counts from zero, so this is the third line; QList::at requires that it exists.
    EXPECT_EQ(tile->shownLines().at(2), QStringLiteral("已取消 · A101"));
}

// The tile widgets paint nothing: their column draws them, and the focus ring of the one that
// has keyboard focus.
TEST_F(DayScheduleTest, TheColumnDrawsItsTilesAndTheFocusRing)
{
    seedWeek();
    openPanel();
    click("week-view");
    const QString key = sessionKeyOn(*controller, "c1", "2026-09-14");
    TimelineTile* tile = tileOf("2026-09-14", key);
    ASSERT_NE(tile, nullptr) << placements("2026-09-14").join(",").toStdString();
    // The tile's parent is its holder, and the holder's parent is the column that does the
    // painting.
    QWidget* column = tile->parentWidget()->parentWidget();
    const QPoint at = tile->mapTo(column, QPoint(0, 0));
    // Every call grabs the column afresh, so the same spot can be compared before, during and
    // after focus. The offsets count from the tile's top left corner, translated to the column.
    const auto pixel = [&](int x, int y) { return column->grab().toImage().pixelColor(at + QPoint(x, y)); };
    // Grabbed alone, the tile lacks its colour at the left edge; the next line finds that colour
    // at the same spot in the column.
    EXPECT_TRUE(tile->grab().toImage().pixelColor(1, tile->height() / 2) != tile->look().colour);
    EXPECT_EQ(pixel(1, tile->height() / 2), tile->look().colour);
    // The middle of the top edge is where the ring will pass. Its colour without focus is kept as
    // the value to return to.
    const QColor ringSpot = pixel(tile->width() / 2, 1);
    EXPECT_NE(ringSpot, theme::kPrimary);

    // A widget has keyboard focus only while its window is active, so the window is activated
    // before the tile is given focus.
    panel->activateWindow();
    tile->setFocus(Qt::TabFocusReason);
    flushEvents();
    ASSERT_TRUE(tile->hasFocus());
    EXPECT_EQ(pixel(tile->width() / 2, 1), theme::kPrimary);
    tile->clearFocus();
    flushEvents();
    // Comparing with the kept colour shows that the column was repainted without the ring, which a
    // mere difference from the ring colour would not.
    EXPECT_EQ(pixel(tile->width() / 2, 1), ringSpot);
}

TEST_F(DayScheduleTest, NavigationCrossesAMonthAndAYear)
{
    seedWeek();
    clock.set(at("2026-09-30", "09:00"));
    openPanel();
    click("day-next");
    EXPECT_EQ(panel->shownDate(), "2026-10-01");
    click("day-previous");
    // Two steps back from 10-01 pass 09-30 and land on 09-29, crossing the month end in the other
    // direction.
    click("day-previous");
    EXPECT_EQ(panel->shownDate(), "2026-09-29");
    click("day-today");
    EXPECT_EQ(panel->shownDate(), "2026-09-30");

    clock.set(at("2026-12-30", "09:00"));
    // Moving the clock tells the panel nothing, so it is rebuilt. The return to today above left
    // no picked date behind, so the new today, 2026-12-30, decides the week.
    panel->rebuild();
    click("week-view");
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2026-12-28 至 2027-01-03");
    click("day-next");
    // A week step moves the date by seven days and keeps the weekday: Wednesday 12-30 becomes
    // Wednesday 01-06.
    EXPECT_EQ(panel->filter().pickedDate, std::optional<QString>("2027-01-06"));
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2027-01-04 至 2027-01-10");
    // Day view continues from the picked date, not from the Monday of the week: six steps back
    // from 01-06 reach 12-31.
    click("day-view");
    click("day-previous");
    click("day-previous");
    click("day-previous");
    click("day-previous");
    click("day-previous");
    click("day-previous");
    EXPECT_EQ(panel->shownDate(), "2026-12-31");
    click("day-previous");
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2026-12-30 周三");
    click("day-next");
    click("day-next");
    EXPECT_EQ(find<QPushButton>("day-picker")->text(), "2027-01-01 周五");
}

TEST_F(DayScheduleTest, DayHeadersNameTheTeachingWeekAndTheCalendarRecord)
{
    seedWeek();
    // The record makes Sunday 09-27 use the timetable of Monday 10-05. It is prepared as a plan
    // and then applied, so the sessions have moved before the panel opens.
    const std::optional<SchedulePlan> plan = controller->prepareCalendar(
        {.date = "2026-09-27", .effect = CalendarEffect::useDay, .label = "国庆调休", .semesterId = "sem-1",
         .source = QStringLiteral("2026-10-05")});
    ASSERT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
    ASSERT_TRUE(run(controller->applySchedule(*plan)));
    // 09-13 is the Sunday before the semester's first Monday, 09-14, so it lies in no teaching
    // week.
    clock.set(at("2026-09-13", "09:00"));
    openPanel();
    QWidget* before = find("schedule-day-2026-09-13");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(find<QLabel>("schedule-week-2026-09-13")->text(), "非教学周");
    EXPECT_EQ(before->findChildren<QLabel*>().first()->text(), "周日 · 09-13 · 今天");

    // The make-up Sunday: its week, its record; the Monday whose lessons it takes.
    click("week-view");
    click("day-next");
    // Two week steps lead from 09-13 to 09-27, the Sunday that ends the week of 09-21, the second
    // one counted from 09-14.
    click("day-next");
    EXPECT_EQ(find<QLabel>("schedule-week-2026-09-27")->text(), "第 2 教学周");
    EXPECT_EQ(find<QLabel>("schedule-record-2026-09-27")->text(), "调休补课：使用 2026-10-05 的课表 · 国庆调休");
    // Both Monday classes, c1 and c2, arrive on the Sunday.
    EXPECT_EQ(placements("2026-09-27").size(), 2);
    click("day-next");
    // Two more steps give 10-11, whose week begins with 10-05, the Monday that gave its classes
    // away.
    click("day-next");
    EXPECT_EQ(find<QLabel>("schedule-moved-2026-10-05")->text(), "本日的课已移动至 2026-09-27。");
    EXPECT_TRUE(placements("2026-10-05").isEmpty());
}

TEST_F(DayScheduleTest, ATileOpensTheEntryDialogWhichTogglesTheTask)
{
    seedWeek();
    openPanel();
    click("timed-2026-09-16-t-timed");
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("agenda-entry-title")->text(), "小组讨论");
    EXPECT_EQ(dialog->lines(), (QStringList{"2026-09-16 · 14:00–15:30", "显示时区：Asia/Shanghai", "学习 · 待办",
                                            controller->courseLabel(*controller->course("c1"))}));
    // A task linked to a course has no course button; only its own actions and 关闭.
    QStringList buttons;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{"编辑任务", "标记完成", "关闭"}));
    // The pointer becomes null if closing deletes the dialog, so the wait below never touches a
    // dead object.
    const QPointer<QWidget> guard(dialog);
    ASSERT_TRUE(clickByName(dialog, "timed-complete-2026-09-16-t-timed"));
    EXPECT_TRUE(waitUntilClosed(guard));
    // The task is saved asynchronously, so the controller's list is polled until it holds the new
    // status; the dialog may close before that.
    EXPECT_TRUE(QTest::qWaitFor([this] {
        for (const VeloTask& task : tasks->tasks()) {
            if (task.id() == "t-timed")
                return task.status() == TaskStatus::done;
        }
        return false;
    }));
    // A done task leaves the timeline.
    flushEvents();
    // The class is all that remains of Wednesday's two placements.
    EXPECT_EQ(placements("2026-09-16"), QStringList{sessionKeyOn(*controller, "c1", "2026-09-16")});
}

TEST_F(DayScheduleTest, TheEntryDialogOfASessionListsItsOverlapsAndCloses)
{
    seedWeek();
    openPanel();
    click("week-view");
    const QString math = sessionKeyOn(*controller, "c1", "2026-09-14");
    click(QString(math).replace("session:", "session-2026-09-14-"));
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    // The last line names the other class: 大学物理 starts at 08:55, before this one ends at 09:40.
    EXPECT_EQ(dialog->lines(), (QStringList{"2026-09-14 · 08:00–09:40", "显示时区：Asia/Shanghai", "W1L1 · 讲课\nA101",
                                            "时间重叠：大学物理"}));
    const QPointer<QWidget> guard(dialog);
    clickOutside(dialog);
    EXPECT_TRUE(waitUntilClosed(guard));
}

TEST_F(DayScheduleTest, TheEntryDialogOfASessionOpensItsLearningPage)
{
    seedWeek();
    PageStack stack;
    stack.resize(1120, 1500);
    // The schedule is created here and pushed on the stack, so the fixture's panel stays null.
    // Clicks therefore go through clickByName with this schedule as the root.
    auto* schedule = new DaySchedule(*controller, *tasks, *personal);
    stack.push(schedule);
    stack.show();
    flushEvents();
    ASSERT_TRUE(clickByName(schedule, "week-view"));
    flushEvents();
    const QString math = sessionKeyOn(*controller, "c1", "2026-09-14");
    ASSERT_TRUE(clickByName(schedule, QString(math).replace("session:", "session-2026-09-14-")));
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    QStringList buttons;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{"高等数学 · MATH101", "课次学习", "仅修改这次", "关闭"}));
    ASSERT_TRUE(clickByName(dialog, "agenda-entry-session-learning"));
    // A depth of 2 is the schedule plus the page opened from it. The page arrives some time after
    // the click, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&stack] { return stack.depth() == 2; }, 2000));
    auto* page = qobject_cast<SessionLearningScreen*>(stack.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("高等数学 · W1L1"));
    // Going back uncovers the same schedule, still in week view, so the tile can be clicked again
    // for the second button.
    stack.pop();
    flushEvents();

    // The course button opens the course's home page.
    ASSERT_TRUE(clickByName(schedule, QString(math).replace("session:", "session-2026-09-14-")));
    dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(clickByName(dialog, "agenda-entry-course"));
    ASSERT_TRUE(QTest::qWaitFor([&stack] { return stack.depth() == 2; }, 2000));
    auto* course = qobject_cast<CourseDetail*>(stack.top());
    ASSERT_NE(course, nullptr);
    EXPECT_EQ(course->title(), QStringLiteral("高等数学"));
}

TEST_F(DayScheduleTest, QuickJumpsAnimateAndTheOffsetSurvivesRebuilds)
{
    seedWeek();
    openPanel();
    ScheduleTimeline* timeline = panel->timeline();
    QScrollBar* bar = timeline->verticalScroll()->verticalScrollBar();
    EXPECT_EQ(timeline->verticalOffset(), timeline::initialOffset());

    click("timeline-jump-evening");
    ASSERT_NE(timeline->jumpAnimation(), nullptr);
    EXPECT_EQ(timeline->jumpAnimation()->duration(), 200);
    // The target is capped at the scroll bar's maximum, because in a tall window the timeline
    // cannot scroll as far as the evening offset.
    EXPECT_EQ(timeline->jumpAnimation()->endValue().toInt(), std::min(bar->maximum(), timeline::eveningOffset()));
    // Setting the animation's time to its full 200 milliseconds finishes the jump at once, without
    // waiting for it to play.
    timeline->jumpAnimation()->setCurrentTime(200);
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), timeline::eveningOffset()));
    click("timeline-jump-night");
    timeline->jumpAnimation()->setCurrentTime(200);
    // The night jump goes to the very top of the day, offset 0.
    EXPECT_EQ(bar->value(), 0);

    bar->setValue(800);
    openFilters();
    click("show-exams");
    click("day-next");
    click("week-view");
    // Emitting the signal stands in for a change of the stored tasks. Together with the filter,
    // day and view clicks it gives the panel several reasons to rebuild, and none may move the
    // offset.
    Q_EMIT tasks->changed();
    flushEvents();
    EXPECT_EQ(bar->value(), 800);
}

TEST_F(DayScheduleTest, TheHeaderFollowsTheColumnsSideways)
{
    seedWeek();
    // Seven day columns do not fit into 700 pixels, which is what makes the timeline wide and lets
    // it scroll sideways.
    openPanel({700, 1500});
    click("week-view");
    ScheduleTimeline* timeline = panel->timeline();
    EXPECT_TRUE(timeline->isWide());
    EXPECT_TRUE(find("timeline-wide-note")->isVisibleTo(panel.get()));
    timeline->horizontalBar()->setValue(300);
    EXPECT_EQ(timeline->horizontalOffset(), 300);
    // The header scrolls in an area of its own, so it needs the same offset as the columns or the
    // dates would stand over the wrong days.
    EXPECT_EQ(timeline->headerOffset(), 300);
    // The ruler stays where it is.
    EXPECT_EQ(find("timeline-ruler")->x(), 0);
}

TEST_F(DayScheduleTest, OneDayWithoutPeriodsUsesTheWholeWidth)
{
    clock.set(at("2026-09-16", "10:00"));
    // Starting without putTerm leaves no semester, and so no periods for the ruler to show.
    start();
    startSpace();
    openPanel({900, 1200});
    ScheduleTimeline* timeline = panel->timeline();
    EXPECT_EQ(timeline->rulerWidth(), 48);
    EXPECT_EQ(timeline->columnWidth(), timeline->availableWidth());
    EXPECT_FALSE(timeline->isWide());
    // No semester: device-local time, no semester drop-down.
    EXPECT_EQ(find<QLabel>("day-zone")->text().left(11), "显示时区：设备本地时区");
    // The drop-down still exists and is merely hidden; the call would fail on a null pointer if it
    // were not made at all.
    EXPECT_FALSE(find("day-semester-")->isVisibleTo(panel.get()));
    EXPECT_TRUE(find<TimelineRuler>("timeline-ruler")->periods().isEmpty());
}

} // namespace

TEST_F(DayScheduleTest, APersonalEntryOpensItsScheduleEditor)
{
    seedWeek();
    openPanel();
    click("week-view");
    openFilters();
    click("show-personal-schedules");
    flushEvents();
    // The run has a tile on each of its two days, so the date in the name picks Saturday's part;
    // the editor it leads to is for the whole schedule.
    click("personal-2026-09-19-p-run");
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    QStringList buttons;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{"编辑安排", "关闭"}));
    ASSERT_TRUE(clickByName(dialog, "agenda-entry-edit-schedule"));
    auto* editor = waitForDialog<PersonalScheduleEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "personal-schedule-editor");
    const QPointer<QWidget> guard(editor);
    // Rejecting leaves the editor as its cancel path does, and the guard tells when it has gone.
    editor->reject();
    EXPECT_TRUE(waitUntilClosed(guard));
}

// On a scrolling page, a day of many deadlines builds the cards where they are seen: those near the
// visible part, in due order, while the list keeps about its full height; Tab goes down the list
// card by card, each card built, named and scrolled into view on the way; scrolling to the end
// builds the last ones.
TEST_F(DayScheduleTest, ADayOfManyDeadlinesBuildsTheCardsAsThePageComesToThem)
{
    clock.set(at("2026-09-16", "10:00"));
    putTerm();
    constexpr int kDeadlines = 40;
    QStringList ids;
    for (int n = 0; n < kDeadlines; ++n) {
        // The number is padded to two digits so that the text order of the ids is also their due
        // order; the sort in built() relies on this.
        ids.append(QStringLiteral("t-%1").arg(n, 2, 10, QChar('0')));
        // Six deadlines fall in each hour, ten minutes apart from 12:00: n = 7 gives 13:10 and n =
        // 39 gives 18:30.
        putTask(task(ids.last(), QStringLiteral("截止任务 %1").arg(n), TaskCategory::personal,
                     at("2026-09-16", QStringLiteral("%1:%2").arg(12 + n / 6).arg(n % 6 * 10, 2, 10, QChar('0')))));
    }
    start();
    startSpace();

    QScrollArea page;
    // The canvas follows the viewport's width and grows with its content, so the page does the
    // scrolling and the schedule can be much taller than the window.
    page.setWidgetResizable(true);
    auto* canvas = new QWidget;
    auto* column = new QVBoxLayout(canvas);
    page.setWidget(canvas);
    auto* schedule = new DaySchedule(*controller, *tasks, *personal, canvas);
    column->addWidget(schedule);
    page.resize(1120, 780);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    flushEvents();

    // Names of a card's parts, such as deadline-title-..., do not begin with this prefix, so
    // built() finds whole cards. Cutting the prefix off leaves the task id, for example t-07.
    const QString prefix = QStringLiteral("deadline-2026-09-16-");
    auto built = [&] {
        QStringList keys;
        for (QWidget* card : schedule->findChildren<QFrame*>()) {
            if (card->objectName().startsWith(prefix) && card->isVisible())
                keys.append(card->objectName().mid(prefix.size()));
        }
        keys.sort();
        return keys;
    };
    // Cards scrolled far away wait hidden, with the keys they had, to show other deadlines.
    auto shownCard = [&](const QString& key) {
        for (QWidget* widget : schedule->findChildren<QWidget*>(key)) {
            if (widget->isVisible())
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    };
    auto inView = [&](QWidget* widget) {
        const QRect box(widget->mapTo(page.viewport(), QPoint(0, 0)), widget->size());
        // Touching the viewport is enough: a widget that is partly visible counts as in view.
        return page.viewport()->rect().intersects(box);
    };
    EXPECT_EQ(findByName<QLabel>(schedule, "day-deadline-heading")->text(), "截止事项 · 40");
    const QStringList first = built();
    // Fewer than 20 of the 40 cards may exist at first, although the heading already counts them
    // all.
    EXPECT_LT(first.size(), kDeadlines / 2);
    // The cards built are the first ones, in due order, named by their tasks.
    EXPECT_EQ(first, ids.mid(0, first.size()));
    for (const QString& id : first)
        EXPECT_EQ(shownCard("deadline-title-2026-09-16-" + id)->accessibleName(),
                  QStringLiteral("截止任务 %1").arg(ids.indexOf(id)));
    // The rows not built yet keep their room on the page.
    QWidget* list = findByName<QWidget>(schedule, "day-deadline-list");
    ASSERT_NE(list, nullptr);
    // 60 pixels for each of the 40 rows is 2400, far more than the built cards could fill, so the
    // scroll bar already covers the rows still to come.
    EXPECT_GT(list->height(), kDeadlines * 60);

    // Tab from the first card reads the whole list in order, building each card on the way.
    page.verticalScrollBar()->setValue(list->mapTo(canvas, QPoint(0, 0)).y());
    flushEvents();
    QWidget* firstTitle = shownCard(QStringLiteral("deadline-title-2026-09-16-t-00"));
    ASSERT_NE(firstTitle, nullptr);
    firstTitle->setFocus(Qt::TabFocusReason);
    QStringList reached{ids.first()};
    // A card has two stops counted here, its title and its complete button, so 80 steps cover the
    // list. The limit of 120 ends the loop if the focus gets stuck.
    for (int step = 0; step < 3 * kDeadlines; ++step) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        flushEvents();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (!now->objectName().startsWith(QStringLiteral("deadline-title-2026-09-16-")) &&
            !now->objectName().startsWith(QStringLiteral("deadline-complete-2026-09-16-")))
            break;
        // The last two parts of the name form the id: deadline-title-2026-09-16-t-07 gives t-07.
        const QString id = now->objectName().section(QLatin1Char('-'), -2);
        // Past the last card the focus goes on elsewhere on the page.
        if (ids.indexOf(id) < ids.indexOf(reached.last()))
            break;
        EXPECT_TRUE(inView(now)) << id.toStdString();
        EXPECT_FALSE(now->accessibleName().isEmpty()) << id.toStdString();
        // The second stop on a card has the same id as the first and is not added again.
        if (reached.last() != id)
            reached.append(id);
    }
    // Equal lists mean that Tab skipped no card and met them in due order, including those that
    // did not exist when it started.
    EXPECT_EQ(reached, ids);

    // Scrolling to the end builds the last cards.
    page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum());
    flushEvents();
    EXPECT_TRUE(built().contains(QStringLiteral("t-39")));
    auto* due = qobject_cast<QLabel*>(shownCard(QStringLiteral("deadline-due-2026-09-16-t-39")));
    ASSERT_NE(due, nullptr);
    // Number 39 is due at 12 + 39 / 6 = 18 hours and 39 % 6 * 10 = 30 minutes.
    EXPECT_EQ(due->text(), "18:30 截止");
}

namespace {

// Completing the day's only deadline from the keyboard: its row leaves and the heading, now
// 截止事项 · 0, takes the focus.
TEST_F(DayScheduleTest, TheLastDeadlineLeavingHandsTheFocusToTheHeading)
{
    seedWeek();
    openPanel();
    panel->activateWindow();
    // Key presses and focus checks need an active window, and activation arrives through the event
    // loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    auto* toggle = find("deadline-complete-2026-09-16-t-club");
    ASSERT_NE(toggle, nullptr);
    toggle->setFocus(Qt::TabFocusReason);
    pressKey(toggle, Qt::Key_Space);
    // The completion travels through the event loop, so events are flushed until the heading has
    // changed, for 20 rounds at most.
    for (int round = 0; round < 20 && find<QLabel>("day-deadline-heading")->text() != "截止事项 · 0"; ++round)
        flushEvents();
    ASSERT_EQ(find<QLabel>("day-deadline-heading")->text(), "截止事项 · 0");
    // One more flush lets a focus change that is still queued behind the new heading text take
    // place.
    flushEvents();
    // The focused button leaves with its row. Without a new holder, a keyboard user would lose
    // their place on the page.
    EXPECT_EQ(QApplication::focusWidget(), find("day-deadline-heading"));
}

} // namespace
