/*
 * Checks which tasks the controller puts in its lists and home counters, and in what order. Rows
 * are written to the database first and then loaded by startTasks(); the list helper view()
 * depends on the test clock, while statistic() is given its instant. Days and weeks are those of
 * the device's zone, and the academic data decides whether assignments and review actions are
 * shown. Clock, zone and rows must thus be in place before the result they influence is read.
 */
#include "task_controller_fixture.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

class TaskListTest : public TaskControllerTest {
protected:
    void SetUp() override
    {
        TaskControllerTest::SetUp();
        seedAcademics();
    }

    // The counter's tasks; the count the home shows for it is checked to be as many.
    QStringList statistic(TaskStatistic which, qint64 at)
    {
        // The null academic controller makes the task controller use the one it was built with.
        // Comparing the count with the list keeps the number on the home page equal to what opens
        // behind it.
        const QStringList ids = idsOf(tasks->statisticTasks(which, nullptr, at));
        EXPECT_EQ(tasks->statisticCounts(nullptr, at).of(which), ids.size()) << name(which).toStdString();
        return ids;
    }
    // Takes no instant, so the test must set the clock before calling it.
    QStringList view(TaskView which, TaskFilter filter = TaskFilter::all)
    {
        return idsOf(tasks->visible(which, nullptr, std::nullopt, std::nullopt, filter));
    }

    // plainTask() would use the creation time as completion time; withTimes() replaces it with the
    // instant the test needs.
    VeloTask done(const QString& id, qint64 completedAt)
    {
        return withTimes(plainTask(id, "已完成", std::nullopt, TaskStatus::done), std::nullopt,
                         std::nullopt, std::nullopt, completedAt);
    }
};

const char kShanghai[] = "Asia/Shanghai";
const char kBerlin[] = "Europe/Berlin";

} // namespace

TEST_F(TaskListTest, TodayWeekAndOverdueAroundLocalMidnight)
{
    // Tuesday 2026-09-01, 23:30 on a Shanghai device; the week began on Monday
    // 08-31.
    const qint64 now = wall(kShanghai, 2026, 9, 1, 23, 30);
    clock.set(now);
    const qint64 today = wall(kShanghai, 2026, 9, 1, 0);
    const qint64 tomorrow = wall(kShanghai, 2026, 9, 2, 0);
    // One millisecond before local midnight, the last instant that belongs to Monday.
    put(plainTask("yesterday", "昨天", today - 1));
    put(plainTask("midnight", "今天零点", today));
    put(plainTask("last-ms", "今天最后一刻", tomorrow - 1));
    put(plainTask("tomorrow", "明天", tomorrow));
    put(plainTask("no-due", "无截止"));
    put(plainTask("cancelled", "已取消", today + kHour, TaskStatus::cancelled));
    put(plainTask("sunday", "周日晚", wall(kShanghai, 2026, 9, 6, 23, 59)));
    put(plainTask("next-monday", "下周一", wall(kShanghai, 2026, 9, 7, 0)));
    put(plainTask("last-sunday", "上周日", wall(kShanghai, 2026, 8, 30, 23, 59)));
    put(done("done-today", today));
    put(done("done-yesterday", today - 1));
    put(done("done-tomorrow", tomorrow));
    startTasks();

    // A task due at 00:00 today is in both counters at 23:30: its day is today and its time has
    // passed. The one due at the last millisecond is still ahead, so it is not overdue. The
    // cancelled task counts in neither.
    EXPECT_EQ(statistic(TaskStatistic::today, now), (QStringList{"midnight", "last-ms"}));
    EXPECT_EQ(statistic(TaskStatistic::overdue, now),
              (QStringList{"last-sunday", "yesterday", "midnight"}));
    // The day includes its first instant and excludes the next midnight, so completions at today -
    // 1 and at tomorrow both stay out.
    EXPECT_EQ(statistic(TaskStatistic::completedToday, now), (QStringList{"done-today"}));
    // The today list also shows what is overdue.
    EXPECT_EQ(view(TaskView::today),
              (QStringList{"last-sunday", "yesterday", "midnight", "last-ms"}));
    // The week runs from Monday 08-31 00:00 up to, but not including, Monday 09-07 00:00. Sunday
    // 23:59 is in; the Sunday before and the next Monday are out. Tasks without a due time belong
    // to no week.
    EXPECT_EQ(view(TaskView::all, TaskFilter::week),
              (QStringList{"yesterday", "midnight", "last-ms", "tomorrow", "sunday"}));
    EXPECT_EQ(view(TaskView::all, TaskFilter::overdue),
              (QStringList{"last-sunday", "yesterday", "midnight"}));
    EXPECT_EQ(view(TaskView::all, TaskFilter::noDue), (QStringList{"no-due"}));
    // Of the nine tasks not done, the cancelled one is hidden, which leaves eight.
    EXPECT_EQ(view(TaskView::all).size(), 8);

    // Thirty minutes later it is Wednesday.
    clock.set(tomorrow);
    // The task due at this very instant is today's and not yet overdue: overdue needs a due time
    // earlier than now. The one due a millisecond before has just moved over.
    EXPECT_EQ(statistic(TaskStatistic::today, tomorrow), (QStringList{"tomorrow"}));
    EXPECT_EQ(statistic(TaskStatistic::overdue, tomorrow),
              (QStringList{"last-sunday", "yesterday", "midnight", "last-ms"}));
    EXPECT_EQ(statistic(TaskStatistic::completedToday, tomorrow), (QStringList{"done-tomorrow"}));
    EXPECT_EQ(view(TaskView::today),
              (QStringList{"last-sunday", "yesterday", "midnight", "last-ms", "tomorrow"}));
    // The statistics count at the instant they are given, whatever the clock
    // says.
    EXPECT_EQ(statistic(TaskStatistic::today, now), (QStringList{"midnight", "last-ms"}));
}

TEST_F(TaskListTest, DaysAndWeeksFollowTheLocalCalendarAcrossDaylightSavingChanges)
{
    // Must come before startTasks(), which hands the zone to the controller it builds.
    zone = std::make_unique<FixedDeviceZone>(kBerlin);
    // Sunday 2026-10-25 has 25 hours in Berlin; Sunday 2026-03-29 has 23.
    put(plainTask("long-day-late", "长的一天深夜", wall(kBerlin, 2026, 10, 25, 23, 30)));
    put(plainTask("long-day-next", "次日零点", wall(kBerlin, 2026, 10, 26, 0)));
    put(done("long-day-done", wall(kBerlin, 2026, 10, 25, 23, 45)));
    put(plainTask("short-day-late", "短的一天深夜", wall(kBerlin, 2026, 3, 29, 23, 30)));
    put(plainTask("short-day-next", "次日凌晨", wall(kBerlin, 2026, 3, 30, 0, 30)));
    put(plainTask("short-week-first", "周一清晨", wall(kBerlin, 2026, 3, 23, 0, 30)));
    startTasks();

    // Counting 24 hours from midnight would end this day at 23:00 local time and lose the task due
    // at 23:30 and the one completed at 23:45.
    const qint64 autumn = wall(kBerlin, 2026, 10, 25, 12);
    EXPECT_EQ(statistic(TaskStatistic::today, autumn), (QStringList{"long-day-late"}));
    EXPECT_EQ(statistic(TaskStatistic::completedToday, autumn), (QStringList{"long-day-done"}));

    // Here 24 hours from midnight would reach 01:00 on Monday and wrongly take in the task due at
    // 00:30.
    const qint64 spring = wall(kBerlin, 2026, 3, 29, 12);
    EXPECT_EQ(statistic(TaskStatistic::today, spring), (QStringList{"short-day-late"}));
    clock.set(spring);
    // Monday 03-23 00:00 CET to Monday 03-30 00:00 CEST: 167 hours.
    EXPECT_EQ(view(TaskView::all, TaskFilter::week),
              (QStringList{"short-week-first", "short-day-late"}));
    // The task from Monday 03-23 is in the today list because it is overdue, not because of its
    // week.
    EXPECT_EQ(view(TaskView::today), (QStringList{"short-week-first", "short-day-late"}));

    // A quarter of an hour into Monday both the day and the week have changed, so Sunday's late
    // task leaves the week filter.
    clock.set(wall(kBerlin, 2026, 3, 30, 0, 15));
    EXPECT_EQ(statistic(TaskStatistic::today, clock.now()), (QStringList{"short-day-next"}));
    EXPECT_EQ(view(TaskView::all, TaskFilter::week), (QStringList{"short-day-next"}));
}

TEST_F(TaskListTest, ReviewActionsShowOnlyInsideTheirWindow)
{
    clock.set(kNow);
    // The four creation times rise from 1,000 to 4,000 ms, which fixes the newest-first order
    // expected of reviewActions().
    put(reviewAction("open", kNow - kHour, kNow + kHour, TaskStatus::todo, 1'000));
    put(reviewAction("ended", kNow - 2 * kHour, kNow, TaskStatus::todo, 2'000));
    put(reviewAction("later", kNow + kHour, kNow + 2 * kHour, TaskStatus::doing, 3'000));
    put(reviewAction("done-outside", kNow - 3 * kHour, kNow - 2 * kHour, TaskStatus::done, 4'000));
    startTasks();

    // In its window a review action counts for today without any due time.
    EXPECT_EQ(view(TaskView::today), (QStringList{"open"}));
    EXPECT_EQ(view(TaskView::all), (QStringList{"open"}));
    EXPECT_EQ(statistic(TaskStatistic::today, kNow), (QStringList{"open"}));
    // A finished action is listed as completed although its window closed two hours ago; the
    // window limits open actions.
    EXPECT_EQ(view(TaskView::completed), (QStringList{"done-outside"}));
    // The list is newest first, so last() is the action named open, the one whose window holds
    // kNow.
    EXPECT_TRUE(tasks->activeVisible(tasks->reviewActions("ri1").last()));
    // The page of its review item still lists every action, newest first.
    EXPECT_EQ(idsOf(tasks->reviewActions("ri1")),
              (QStringList{"done-outside", "later", "ended", "open"}));
    EXPECT_TRUE(tasks->reviewActions("ri-none").isEmpty());

    // The window end is exclusive, its start inclusive.
    clock.set(kNow + kHour);
    // At this instant the window of open ends and that of later begins, so exactly one of them
    // shows. It also shows with status doing.
    EXPECT_EQ(view(TaskView::today), (QStringList{"later"}));
    EXPECT_EQ(statistic(TaskStatistic::today, kNow + kHour), (QStringList{"later"}));
    EXPECT_TRUE(statistic(TaskStatistic::today, kNow + 2 * kHour).isEmpty());

    // Its source gone, an open action drops out of every list and counter.
    db.execute(QStringLiteral("UPDATE course_contents SET deleted_at=?, revision=2 WHERE id='k1'"),
               {kNow});
    // Reloading the academic data is enough: the tasks are not loaded again, so visibility is
    // worked out from the current academic data on each call.
    await(controller->load());
    EXPECT_TRUE(view(TaskView::all).isEmpty());
    EXPECT_TRUE(statistic(TaskStatistic::today, kNow + kHour).isEmpty());
    EXPECT_FALSE(tasks->canEditTask(tasks->reviewActions("ri1").first()));
    // The rows themselves remain; losing the source hides the actions without deleting them.
    EXPECT_EQ(tasks->reviewActions("ri1").size(), 4);
}

TEST_F(TaskListTest, ArchivedCoursesKeepPlainTasksAndDropTheirAssignments)
{
    clock.set(kNow);
    put(plainTask("plain-arch", "旧课讲义", kNow + kHour, TaskStatus::todo, TaskCategory::study,
                  "c-arch"));
    put(plainTask("assign-arch", "旧课作业", kNow + kHour, TaskStatus::todo,
                  TaskCategory::assignment, "c-arch"));
    put(plainTask("assign-done", "旧课作业完成", std::nullopt, TaskStatus::done,
                  TaskCategory::assignment, "c-arch"));
    put(plainTask("assign-live", "作业", kNow + 2 * kHour, TaskStatus::todo,
                  TaskCategory::assignment, "c1"));
    startTasks();

    EXPECT_EQ(view(TaskView::today), (QStringList{"plain-arch", "assign-live"}));
    // The finished assignment is dropped as well, since its course is archived.
    EXPECT_TRUE(view(TaskView::completed).isEmpty());
    EXPECT_EQ(statistic(TaskStatistic::today, kNow), (QStringList{"plain-arch", "assign-live"}));

    // Until the academic data is read, course assignments are not shown at all.
    AcademicController unloaded(repository, store, kUser, clock, ids);
    // This controller is never loaded. It cannot tell whether c1 is still active, so the
    // assignment is held back while the plain task with a course stays.
    EXPECT_EQ(idsOf(tasks->visible(TaskView::today, &unloaded)), (QStringList{"plain-arch"}));
    // last() comes from the loaded controller and is assign-live, which may not be edited while
    // its course is unknown.
    EXPECT_FALSE(tasks->canEditTask(tasks->visible(TaskView::today).last(), &unloaded));
}

TEST_F(TaskListTest, FiltersSearchAndOrder)
{
    clock.set(kNow);
    // Tasks a and b share a due time but were created at 5,000 and 6,000 ms. Lists therefore put b
    // first, while the counters, which go by id, put a first.
    put(withTimes(plainTask("a", "Lab Report 实验", std::nullopt, TaskStatus::todo,
                            TaskCategory::study, "c1", 1, 5'000),
                  kNow + 2 * kHour, std::nullopt));
    put(withTimes(plainTask("b", "社团海报", std::nullopt, TaskStatus::doing, TaskCategory::club,
                            std::nullopt, 1, 6'000),
                  kNow + 2 * kHour, std::nullopt));
    put(withTimes(plainTask("c", "整理笔记", std::nullopt, TaskStatus::todo, TaskCategory::study,
                            std::nullopt, 1, 7'000),
                  kNow + kHour, std::nullopt));
    put(plainTask("d", "读书", std::nullopt, TaskStatus::todo, TaskCategory::personal, std::nullopt,
                  1, 8'000));
    put(plainTask("e", "读报", std::nullopt, TaskStatus::todo, TaskCategory::personal, std::nullopt,
                  1, 9'000));
    put(plainTask("f", "取消的", std::nullopt, TaskStatus::cancelled));
    put(withTimes(plainTask("g", "早完成", std::nullopt, TaskStatus::done), std::nullopt,
                  std::nullopt, std::nullopt, kNow - 2 * kHour));
    put(withTimes(plainTask("h", "晚完成", std::nullopt, TaskStatus::done), std::nullopt,
                  std::nullopt, std::nullopt, kNow - kHour));
    startTasks();

    // Due time first (none last), then the newest created.
    EXPECT_EQ(view(TaskView::all), (QStringList{"c", "b", "a", "e", "d"}));
    // Completed tasks go by completion time, latest first: h finished one hour ago, g two.
    EXPECT_EQ(view(TaskView::completed), (QStringList{"h", "g"}));
    // The all view normally leaves cancelled tasks out; asking for that status brings them in.
    EXPECT_EQ(idsOf(tasks->visible(TaskView::all, nullptr, std::nullopt, std::nullopt,
                                   TaskFilter::all, QString(), TaskStatus::cancelled)),
              (QStringList{"f"}));
    EXPECT_EQ(idsOf(tasks->visible(TaskView::all, nullptr, TaskCategory::personal)),
              (QStringList{"e", "d"}));
    EXPECT_EQ(idsOf(tasks->visible(TaskView::all, nullptr, std::nullopt, QStringLiteral("c1"))),
              (QStringList{"a"}));
    // The search ignores surrounding spaces and case, and looks into the notes
    // too.
    EXPECT_EQ(idsOf(tasks->visible(TaskView::all, nullptr, std::nullopt, std::nullopt,
                                   TaskFilter::all, QStringLiteral(" \u3000lab REPORT "))),
              (QStringList{"a"}));
    // A search of blanks counts as no search and returns the five open tasks.
    EXPECT_EQ(idsOf(tasks->visible(TaskView::all, nullptr, std::nullopt, std::nullopt,
                                   TaskFilter::all, QStringLiteral("   ")))
                  .size(),
              5);

    // Counters break equal due times by id.
    EXPECT_EQ(statistic(TaskStatistic::today, kNow), (QStringList{"c", "a", "b"}));
}
