// The home screen on a real offline space: width classes, sections and navigation, header and
// links, the counters with their 30-second and foreground rebuilds, the failed-load line, and
// the new-task shortcut.

#include "home_fixture.h"

#include "models/common/timings.h"
#include "ui/agenda/day_schedule.h"
#include "ui/home/home_navigation.h"
#include "ui/sync/sync_preparation_screen.h"
#include "ui/tasks/review_screen.h"
#include "ui/tasks/task_editor.h"
#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/search_field.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// Drives the home screen mostly the way a user does, by clicks, typed keys and window widths, and
// reads back labels, visibility, counters, the open section and the page stack. Stored tasks and
// courses are written first, then reload() and show() bring them to the page. Date and timers are
// faked apart from one another: device.clock says what time it is, device.timers says when a
// periodic rebuild runs, so moving the clock alone leaves the page as it was. flushEvents() stands
// between an action and checks that rest on queued work, such as the deletion of a section that
// was left. Failed reads come from renaming the tasks table for a while.
class HomeScreenTest : public HomeTest {
protected:
    // Reads the number the tile holds, not the task data, so a check sees the state of the last
    // rebuild even when the clock has moved since.
    int count(TaskStatistic statistic) const { return page().counter(statistic)->count(); }
};

TEST_F(HomeScreenTest, SidebarFromSevenHundredSixtyPixelsBottomBarBelow)
{
    putTask(task("t1", QStringLiteral("写实验报告"), kHomeNow + kHomeHour));
    reload();
    show(QSize(1120, 780));
    // 759 and 760 sit on either side of the limit, which belongs to the wide layout. Starting from
    // 1120, the order flips the layout at each step (narrow, wide, narrow, wide), so no case can
    // pass on what the one before it left behind.
    const struct {
        int width;
        bool wide;
        const char* newTask;
    } cases[] = {{759, false, "新建"}, {760, true, "新建任务"}, {390, false, "新建"}, {1120, true, "新建任务"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        resize(c.width);
        EXPECT_EQ(home->isWide(), c.wide);
        EXPECT_EQ(shown("home-sidebar"), c.wide);
        EXPECT_EQ(shown("home-bottom-bar"), !c.wide);
        EXPECT_EQ(find<QPushButton>("home-new-task")->text(), QString::fromUtf8(c.newTask));
        // The space's label sits in the sidebar when wide, under the header when narrow.
        EXPECT_EQ(shown("home-space-label"), !c.wide);
    }
    // The last case left the window at 1120, where this label is hidden, so this checks its text
    // and not its visibility.
    EXPECT_EQ(text("home-space-label"), workspace->spaceLabel());
}

TEST_F(HomeScreenTest, HeaderShowsTheLocalDateAndTheViewsTexts)
{
    show();
    // The fixture's fixed time falls on Monday, 14 September 2026; the later dates in this test
    // count on from there.
    EXPECT_EQ(text("home-date"), QStringLiteral("2026年9月14日 · 周一"));
    EXPECT_EQ(text("home-title"), QStringLiteral("今天，也慢慢来。"));
    EXPECT_EQ(text("home-guidance"), QStringLiteral("在日历中安排一天，也可以切换周视图看看这一周。"));
    EXPECT_EQ(text("home-list-title"), QStringLiteral("今日待办与逾期"));
    EXPECT_EQ(text("home-list-order"), QStringLiteral("按截止时间排序"));
    EXPECT_EQ(text("home-local-note"), QStringLiteral("以下统计和任务列表按设备本地今天计算，不随上方日历日期切换。"));
    EXPECT_TRUE(shown("home-day-schedule"));
    EXPECT_FALSE(shown("home-view-switch"));

    // Section 1 is the task list. It reuses the labels read above with other texts, and the
    // agenda, counters and links give way to the view switch.
    home->navigate(1);
    EXPECT_EQ(text("home-title"), QStringLiteral("任务"));
    EXPECT_EQ(text("home-guidance"), QStringLiteral("课程作业、学校事务和生活琐事，都可以放在这里。"));
    EXPECT_EQ(text("home-list-title"), QStringLiteral("全部任务"));
    EXPECT_TRUE(shown("home-view-switch"));
    // Made as the section first shows, the switch stands in its place: below the header, above
    // the guidance.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // geometry() is relative to the parent, so these comparisons mean something as long as the
    // three widgets share one. QRect::bottom() is the last row inside the box: a header from 0
    // with height 50 ends at 49, and a switch starting at 50 passes.
    const QRect switchBox = find("home-view-switch")->geometry();
    EXPECT_GE(switchBox.top(), find("home-header")->geometry().bottom());
    EXPECT_LE(switchBox.bottom(), find("home-guidance")->geometry().top());
    EXPECT_FALSE(shown("home-day-schedule"));
    EXPECT_FALSE(shown("home-counters"));
    EXPECT_FALSE(shown("home-links"));

    ASSERT_TRUE(clickByName(window.get(), "view-completed"));
    EXPECT_EQ(page().filters().view, TaskView::completed);
    EXPECT_EQ(text("home-guidance"), QStringLiteral("每一次完成都值得留下。需要继续时，可以恢复为待办。"));
    EXPECT_EQ(text("home-list-title"), QStringLiteral("已完成"));
    EXPECT_EQ(text("home-list-order"), QStringLiteral("最近完成优先"));
    // Neither status nor due filters belong to the completed view.
    EXPECT_FALSE(shown("home-status-filter"));
    EXPECT_FALSE(shown("home-due-filter"));

    // A minute past midnight the date line has moved on, without any user action.
    device.clock.set(shanghai(2026, 9, 15, 0, 1));
    // The clock has to be set before the timer fires, because the rebuild takes its date from the
    // clock at that moment.
    device.timers.advance(timings::kPageRefresh);
    EXPECT_EQ(text("home-date"), QStringLiteral("2026年9月15日 · 周二"));
}

TEST_F(HomeScreenTest, NavigationSetsTheViewAndClearsEveryFilter)
{
    putSemester();
    putCourse("c1", "MATH101", "高等数学");
    reload();
    show();
    // ASSERT_TRUE needs a function returning void and leaves only the lambda: a failed click is
    // recorded, but the test goes on to its next check.
    const auto sidebar = [this](const char* key) {
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("sidebar-") + QLatin1String(key)));
        flushEvents();
    };

    sidebar("tasks");
    EXPECT_EQ(home->section(), 1);
    EXPECT_EQ(page().filters().view, TaskView::all);
    // Category, status, due range and search text are all moved off their defaults, so the checks
    // after the trip to the today section can tell a cleared filter from one that was not touched.
    ASSERT_TRUE(clickByName(window.get(), "category-club"));
    ASSERT_TRUE(clickByName(window.get(), "status-doing"));
    ASSERT_TRUE(clickByName(window.get(), "due-week"));
    typeText(page().searchField(), QStringLiteral("报告"));
    EXPECT_EQ(page().filters().category, TaskCategory::club);
    EXPECT_EQ(page().filters().status, TaskStatus::doing);
    EXPECT_EQ(page().filters().due, TaskFilter::week);

    sidebar("today");
    EXPECT_EQ(home->section(), 0);
    const HomeTaskFilters& cleared = page().filters();
    EXPECT_EQ(cleared.view, TaskView::today);
    // An unset category, status or course means no restriction, while the due filter has a value
    // of its own for that, TaskFilter::all.
    EXPECT_FALSE(cleared.category);
    EXPECT_FALSE(cleared.status);
    EXPECT_FALSE(cleared.courseId);
    EXPECT_EQ(cleared.due, TaskFilter::all);
    EXPECT_TRUE(page().searchField()->text().isEmpty());
    EXPECT_FALSE(page().searchField()->clearButton()->isVisible());
    // The chips hold a selection of their own. If they did not follow the cleared filter, the page
    // would mark a category that no longer restricts the list; the key "all" stands for the unset
    // category.
    EXPECT_EQ(find<ChoiceChips>("home-category-filter")->currentKey(), QStringLiteral("all"));

    // The completed view stays while the task page is left for another section; filters do not.
    sidebar("tasks");
    ASSERT_TRUE(clickByName(window.get(), "view-completed"));
    ASSERT_TRUE(clickByName(window.get(), "category-study"));
    sidebar("review");
    // Going to the today section earlier set the view to today. The review section leaves it
    // alone, so the completed view survives here while the category is dropped.
    EXPECT_EQ(page().filters().view, TaskView::completed);
    EXPECT_FALSE(page().filters().category);

    // The selected entry is the only highlighted one, in the sidebar and the bottom bar alike.
    for (const HomeSection& section : homeSections()) {
        // Both bars are looked up whatever the width, including the one now hidden; a stale mark
        // there would come into sight at the next change of layout. Index 3 is the review section
        // opened just above.
        EXPECT_EQ(find<HomeNavButton>(QStringLiteral("sidebar-") + QLatin1String(section.key))->isSelected(),
                  section.index == 3);
        EXPECT_EQ(find<HomeNavButton>(QStringLiteral("bottom-") + QLatin1String(section.key))->isSelected(),
                  section.index == 3);
    }
}

// The agenda panel goes when the today section is left and a new one is made on return, so week
// view, picked date and opened filters must come back at their defaults.
TEST_F(HomeScreenTest, LeavingTodayDropsTheAgendasViewSettings)
{
    putSemester();
    reload();
    show();
    // Two ways of leaving: the task list stays on the same page widget, while the courses section
    // puts another widget in its place. The panel has to go in both.
    for (const char* away : {"tasks", "courses"}) {
        SCOPED_TRACE(away);
        // Week view, the next week and the open filter section, then a trip away and back.
        ASSERT_TRUE(clickByName(window.get(), "week-view"));
        ASSERT_TRUE(clickByName(window.get(), "day-next"));
        auto* filters = find<CollapsibleSection>("day-filters");
        // This pointer is good only until the section is left, since the widget belongs to the
        // panel that is dropped; after the return it is looked up again by name.
        ASSERT_NE(filters, nullptr);
        QTest::mouseClick(filters->header(), Qt::LeftButton);
        flushEvents();
        // Without these three preconditions the defaults checked after the return would prove
        // nothing, as the settings might not have changed at all.
        ASSERT_TRUE(page().daySchedule()->filter().weekView);
        ASSERT_TRUE(page().daySchedule()->filter().pickedDate);
        ASSERT_TRUE(filters->isExpanded());

        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("sidebar-") + QLatin1String(away)));
        flushEvents();
        EXPECT_EQ(page().daySchedule(), nullptr);
        ASSERT_TRUE(clickByName(window.get(), "sidebar-today"));
        flushEvents();

        const DaySchedule* agenda = page().daySchedule();
        ASSERT_NE(agenda, nullptr);
        EXPECT_TRUE(agenda->isVisible());
        EXPECT_FALSE(agenda->filter().weekView);
        EXPECT_FALSE(agenda->filter().pickedDate);
        // With no picked date the agenda falls back to the clock's day, 14 September, and not to
        // the week chosen before leaving.
        EXPECT_EQ(agenda->shownDate(), QStringLiteral("2026-09-14"));
        EXPECT_EQ(text("day-schedule-title"), QStringLiteral("日课表"));
        EXPECT_FALSE(find<CollapsibleSection>("day-filters")->isExpanded());
        // The old panel is gone once its deletion is delivered; only the new one is left.
        EXPECT_EQ(home->findChildren<DaySchedule*>().size(), 1);
    }
}

TEST_F(HomeScreenTest, SectionsShowTheirScreensAndOnlyTheAssistantStopsCloudApplies)
{
    show(QSize(390, 700));
    EXPECT_TRUE(workspace->homeSafe());
    // Courses, review and tasks follow the assistant directly or after one further step, so
    // homeSafe() has to drop to false on entering it and rise again on leaving, three times over.
    // Today follows review and checks that a change between two other sections keeps it true.
    const struct {
        const char* key;
        int section;
        bool homeSafe;
    } steps[] = {{"ai", 4, false}, {"courses", 2, true}, {"ai", 4, false}, {"review", 3, true},
                 {"today", 0, true}, {"ai", 4, false}, {"tasks", 1, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("bottom-") + QLatin1String(step.key)));
        flushEvents();
        EXPECT_EQ(home->section(), step.section);
        EXPECT_EQ(workspace->homeSafe(), step.homeSafe);
        // Fetched anew at each step, because the widget of a section that was left is deleted and
        // an older pointer would dangle.
        QWidget* current = home->sectionWidget();
        switch (step.section) {
        case 2:
            EXPECT_EQ(current->objectName(), QStringLiteral("home-section-courses"));
            break;
        case 3:
            EXPECT_NE(qobject_cast<ReviewScreen*>(current), nullptr);
            break;
        case 4:
            EXPECT_EQ(current->objectName(), QStringLiteral("home-section-ai"));
            break;
        default:
            // Today and tasks are two sections on one widget, the task page, so there is no screen
            // of their own to look for.
            EXPECT_EQ(current, home->taskPage());
        }
    }
    // The screens of sections that were left are gone.
    EXPECT_EQ(home->findChildren<ReviewScreen*>().size(), 0);
    // The last step was tasks, so the assistant's widget must have been deleted too, not just
    // hidden: find() looks it up by name.
    EXPECT_EQ(find(QStringLiteral("home-section-ai")), nullptr);
}

TEST_F(HomeScreenTest, LinksOpenTheirPagesAndCloudSyncNeedsAnAccountSpace)
{
    show();
    EXPECT_TRUE(shown("about-velorin"));
    EXPECT_TRUE(shown("account-space"));
    EXPECT_TRUE(shown("reminder-settings"));
    EXPECT_TRUE(shown("sync-preparation"));
    // The offline space has no cloud sync controller, so neither the link nor a notice shows.
    EXPECT_FALSE(shown("cloud-sync"));
    EXPECT_FALSE(shown("home-cloud-sync-notice"));
    EXPECT_FALSE(shown("home-auto-sync"));
    EXPECT_FALSE(shown("home-update-notice"));

    // The last link sits in the day's agenda and the others on the home page itself, so the whole
    // list needs the today section to be open.
    const struct {
        const char* link;
        const char* page;
    } links[] = {{"about-velorin", "about-page"},
                 {"account-space", "account-screen"},
                 {"reminder-settings", "reminder-settings-screen"},
                 {"sync-preparation", "sync-preparation-screen"},
                 {"day-personal-schedules", "personal-schedules-screen"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.link);
        ASSERT_TRUE(clickByName(window.get(), QLatin1String(link.link)));
        flushEvents();
        // Depth 2 is the home screen plus one page. The test stops here if nothing was opened,
        // since pop() would then take away the home screen itself.
        ASSERT_EQ(stack->depth(), 2);
        EXPECT_EQ(stack->top()->objectName(), QLatin1String(link.page));
        stack->pop();
        flushEvents();
    }
    // The sync preparation page is the real inventory of the open space.
    ASSERT_TRUE(clickByName(window.get(), "sync-preparation"));
    auto* preparation = qobject_cast<SyncPreparationScreen*>(stack->top());
    ASSERT_NE(preparation, nullptr);
    // The inventory is filled in after the page opens, so this polls up to 200 times with 5 ms
    // between, about one second. The loop ends either way; the checks below decide.
    for (int i = 0; i < 200 && !findByName<QLabel>(preparation, "sync-preparation-message")->isVisible(); ++i)
        QTest::qWait(5);
    EXPECT_EQ(findByName<QLabel>(preparation, "sync-preparation-message")->text(), QStringLiteral("本机清单已更新。"));
    EXPECT_NE(findByName(preparation, "sync-preparation-summary"), nullptr);
}

TEST_F(HomeScreenTest, CountersCountTheDeviceDayAndOpenTheirStatistics)
{
    // One task per counter and one for none: due in two hours counts as today, due a day ago as
    // overdue, done without a due time as completed today, and the one five days ahead appears in
    // no tile and not in the today list.
    putTask(task("due-today", QStringLiteral("交报名表"), kHomeNow + 2 * kHomeHour));
    putTask(task("late", QStringLiteral("还书"), kHomeNow - kHomeDay));
    putTask(task("done-today", QStringLiteral("跑步"), std::nullopt, TaskStatus::done));
    putTask(task("later", QStringLiteral("期末复习"), kHomeNow + 5 * kHomeDay));
    reload();
    show();
    EXPECT_EQ(count(TaskStatistic::today), 1);
    EXPECT_EQ(count(TaskStatistic::overdue), 1);
    EXPECT_EQ(count(TaskStatistic::completedToday), 1);
    auto* tile = find<CounterTile>("statistic-today");
    ASSERT_NE(tile, nullptr);
    // The spoken description carries the number as well, so it has to be renewed together with the
    // count.
    EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("今日事项，1 条，查看明细"));
    EXPECT_NE(find("statistic-overdue"), nullptr);
    EXPECT_NE(find("statistic-completedToday"), nullptr);
    // The today list holds what is due before tomorrow, overdue included, by due time.
    EXPECT_EQ(listed(), QStringList({"late", "due-today"}));
    EXPECT_EQ(text("home-list-count"), QStringLiteral("2"));

    // A disabled tile ignores the click, so this is checked first to tell a shut tile from a link
    // that does not work.
    ASSERT_TRUE(tile->isEnabled());
    QTest::mouseClick(tile, Qt::LeftButton);
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_NE(qobject_cast<TaskStatisticsScreen*>(stack->top()), nullptr);
}

TEST_F(HomeScreenTest, CountersFollowTheClockAtEveryPageRefreshAndOnReturn)
{
    // The first task is due 10'000 after the start and the clock later moves by 20'000, past it.
    // The second is due ten seconds before midnight, so it stays in today until the day changes.
    putTask(task("soon", QStringLiteral("交作业"), kHomeNow + 10'000));
    putTask(task("tonight", QStringLiteral("打电话"), shanghai(2026, 9, 14, 23, 59, 50)));
    reload();
    show();
    // Exactly one timer: a second one would rebuild the page twice per interval.
    EXPECT_EQ(device.timers.active(timings::kPageRefresh), 1);
    EXPECT_EQ(count(TaskStatistic::today), 2);
    EXPECT_EQ(count(TaskStatistic::overdue), 0);

    // The due time passes: nothing moves until the next 30-second rebuild.
    device.clock.advance(20'000);
    EXPECT_EQ(count(TaskStatistic::overdue), 0);
    device.timers.advance(timings::kPageRefresh);
    EXPECT_EQ(count(TaskStatistic::overdue), 1);
    // A task due earlier on the same day counts in both tiles: "soon" is now overdue and still one
    // of today's two.
    EXPECT_EQ(count(TaskStatistic::today), 2);

    // Midnight: both leave today and count as overdue.
    device.clock.set(shanghai(2026, 9, 15, 0, 0, 10));
    device.timers.advance(timings::kPageRefresh);
    EXPECT_EQ(count(TaskStatistic::today), 0);
    EXPECT_EQ(count(TaskStatistic::overdue), 2);

    // Back in the foreground after a sleep longer than the timer noticed.
    device.clock.set(shanghai(2026, 9, 16, 9, 0));
    putTask(task("new-day", QStringLiteral("晨读"), shanghai(2026, 9, 16, 12, 0)));
    await(tasks().load());
    // Taken after the load, which may already have moved the counter; what matters is that going
    // inactive leaves the value alone.
    const int before = count(TaskStatistic::today);
    // Emitted by hand, since a test cannot send its own process to the background. This runs the
    // connected slots without changing the state Qt itself reports.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(count(TaskStatistic::today), before);
    // No timer is advanced before the checks below, so the new date comes from the return to the
    // foreground. At 9:00 on the 16th only "new-day", due at noon, counts as today; the other two
    // are two days old.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(text("home-date"), QStringLiteral("2026年9月16日 · 周三"));
    EXPECT_EQ(count(TaskStatistic::today), 1);

    // The timer ends with the page.
    window.reset();
    flushEvents();
    // A timer that outlived the page would go on firing for a widget that no longer exists.
    EXPECT_EQ(device.timers.active(timings::kPageRefresh), 0);
}

TEST_F(HomeScreenTest, AFailedReadOffersRetryAndKeepsTheCountersShut)
{
    putTask(task("t1", QStringLiteral("写实验报告"), kHomeNow + kHomeHour));
    reload();
    show();
    // With the table renamed the next read fails, yet the rows stay intact and the opposite rename
    // brings them back.
    db().execute(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_away"));
    await(tasks().load());
    flushEvents();
    // Must hold before the text check, which dereferences message() and so needs one to be there.
    ASSERT_TRUE(tasks().loadFailed());
    EXPECT_TRUE(shown("home-task-message"));
    EXPECT_EQ(text("home-task-message"), *tasks().message());
    // The list read before stays; only the retry is missing, since the list is still loaded.
    EXPECT_EQ(listed(), QStringList({"t1"}));
    // Counters shut on a failed read even though the earlier list is still shown; the click then
    // has to leave the stack at the home screen alone.
    EXPECT_FALSE(find<CounterTile>("statistic-today")->isEnabled());
    QTest::mouseClick(find<CounterTile>("statistic-today"), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(stack->depth(), 1);

    db().execute(QStringLiteral("ALTER TABLE tasks_away RENAME TO tasks"));
    // One successful load is enough to take the message away and open the counters again.
    await(tasks().load());
    flushEvents();
    EXPECT_FALSE(shown("home-task-message"));
    EXPECT_TRUE(find<CounterTile>("statistic-today")->isEnabled());
}

TEST_F(HomeScreenTest, ShortcutAndButtonsOpenTheEditorForANewTask)
{
    show();
    // Qt gives keyboard focus only within an active window; without this wait focusWidget() could
    // still be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The page holds the focus once shown, so the shortcut works without a click.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(home->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_N, Qt::ControlModifier);
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    // QPointer turns null when the editor is destroyed, so the wait can watch it without touching
    // a dead object. It must be made before reject(), and the wait keeps the next waitForDialog()
    // from meeting the old editor.
    QPointer<QWidget> guard(editor);
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();

    // After a tap on a section entry, wherever the focus went, the shortcut still works. (The
    // window manager gives the window back its activation when a dialog closes; offscreen, the
    // test does.)
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(clickByName(window.get(), "sidebar-ai"));
    ASSERT_TRUE(clickByName(window.get(), "sidebar-today"));
    flushEvents();
    // Switching sections may have removed the widget that had the focus, leaving none; the key
    // then goes to the window itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    auto* again = waitForDialog<TaskEditor>();
    ASSERT_NE(again, nullptr);
    QPointer<QWidget> againGuard(again);
    again->reject();
    ASSERT_TRUE(waitUntilClosed(againGuard));
    flushEvents();

    // The header's button and the empty list's "添加任务" open it too.
    EXPECT_EQ(page().emptyState()->actionButton()->text(), QStringLiteral("添加任务"));
    for (const char* name : {"home-new-task", "empty-action"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clickByName(window.get(), QLatin1String(name)));
        auto* opened = waitForDialog<TaskEditor>();
        ASSERT_NE(opened, nullptr);
        QPointer<QWidget> openedGuard(opened);
        opened->reject();
        ASSERT_TRUE(waitUntilClosed(openedGuard));
        flushEvents();
    }
}

TEST_F(HomeScreenTest, UntilTheTasksAreReadNothingWritesAndRetryReadsThem)
{
    putTask(task("t1", QStringLiteral("写实验报告"), kHomeNow + kHomeHour));
    reload();
    // A task controller whose first read failed: not loaded, with its sentence.
    SqliteTaskRepository repository(db(), device.clock, device.ids);
    TaskController fresh(repository, academic(), std::nullopt, device.clock, device.ids, device.zone);
    db().execute(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_away"));
    await(fresh.load());
    // Unlike a failed reload, which keeps the earlier list, a failed first read leaves nothing
    // loaded. That is the case in which the retry button appears.
    ASSERT_FALSE(fresh.loaded());
    show(QSize(1120, 780), &fresh);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    EXPECT_EQ(text("home-task-message"), QStringLiteral("读取失败，你的数据没有被清空。请重试。"));
    auto* retry = find<QPushButton>("home-task-retry");
    ASSERT_TRUE(shown("home-task-retry"));
    EXPECT_TRUE(retry->isEnabled());
    // The ways to a new task are closed while nothing is loaded: the header button, the empty
    // list's button and, below, the shortcut.
    EXPECT_FALSE(find<QPushButton>("home-new-task")->isEnabled());
    EXPECT_FALSE(page().emptyState()->actionButton()->isEnabled());
    EXPECT_FALSE(find<CounterTile>("statistic-overdue")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    // The expected result is that no dialog comes, so the wait is given a short limit of its own.
    EXPECT_EQ(waitForDialog<TaskEditor>(200), nullptr);

    db().execute(QStringLiteral("ALTER TABLE tasks_away RENAME TO tasks"));
    // The button has to start the read itself; the test does not call load() again.
    QTest::mouseClick(retry, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(fresh.loaded());
    EXPECT_FALSE(shown("home-task-message"));
    EXPECT_FALSE(shown("home-task-retry"));
    EXPECT_TRUE(find<QPushButton>("home-new-task")->isEnabled());
    EXPECT_EQ(listed(), QStringList({"t1"}));
    // The page uses the controller and repository local to this test, while the window belongs to
    // the fixture and would outlive them, so it is destroyed first.
    window.reset();
    flushEvents();
}

} // namespace
