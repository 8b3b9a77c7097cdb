// The task editor (new task and review action), a list of task cards and the statistics page,
// rendered with fixed data at both widths so a person can look at them.

#include "task_screens_fixture.h"

#include "support/manual_timer_source.h"
#include "support/screenshot.h"
#include "ui/tasks/task_card.h"
#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/page_scaffold.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace velorin;
using namespace velorin::test;
using namespace velorin::test::screens;

namespace {

// Fixture with six tasks that differ in status, category and times, so a single list shows the
// card's variants together. SetUp() writes rows only; each test calls startSpace() itself and can
// therefore add further rows before the controllers load.
class TaskScreenshotsTest : public TaskScreensTest {
protected:
    void SetUp() override
    {
        TaskScreensTest::SetUp();
        seedSpace();
        // kNow is 08:00, so this is 09:00; t3 below uses it for a block from 09:00 to 10:30 and is
        // due at 13:00.
        const qint64 nine = kNow + kHourMs;
        // The notes are long on purpose of layout: two sentences and more, where the other cards
        // of the list have none.
        putTask(task("t1", "完成微积分第一章习题", TaskStatus::todo, kNow + 2 * kDayMs, TaskCategory::assignment,
                     QStringLiteral("c1"), QStringLiteral("第 1.1–1.4 节，拍照上传到课程群；不会的题目标出来周四问助教。"
                                                          "顺便整理错题本，把极限的几种求法写成一页总结。")));
        // Due at 05:00, three hours before kNow, and still in progress: the overdue card of the
        // list.
        putTask(task("t2", "社团招新海报", TaskStatus::doing, kNow - 3 * kHourMs, TaskCategory::club));
        putTask(task("t3", "图书馆还书", TaskStatus::todo, kNow + 5 * kHourMs, TaskCategory::personal, std::nullopt,
                     QString(), nine, nine + 90 * kMinute));
        // Its due time is past too, but it is cancelled, so it does not count among the overdue
        // tasks of the statistics page.
        putTask(task("t4", "奖学金材料", TaskStatus::cancelled, kNow - kDayMs, TaskCategory::administrative));
        putTask(task("t5", "背 50 个单词", TaskStatus::done, std::nullopt, TaskCategory::study));
        putTask(screens::reviewTask("t6"));
    }

    static bool written(const QStringList& paths)
    {
        for (const QString& path : paths) {
            if (!QFileInfo(path).exists() || QFileInfo(path).size() == 0)
                return false;
        }
        // One file is expected for each of the two widths. The size check also catches an empty
        // list, which the loop above would let through.
        return paths.size() == 2;
    }
};

TEST_F(TaskScreenshotsTest, TheEditorForANewTask)
{
    startSpace();
    TaskEditor* editor = openEditor({.academic = controller.get()});
    typeText(findByName<QLineEdit>(editor, "task-title"), QStringLiteral("完成微积分第一章习题"));
    typeText(findByName<QPlainTextEdit>(editor, "task-notes"), QStringLiteral("第 1.1–1.4 节"));
    EXPECT_TRUE(written(saveDialogScreenshots(*window, *editor, QStringLiteral("tasks"), QStringLiteral("task-editor-new"))));
}

TEST_F(TaskScreenshotsTest, TheEditorForAReviewAction)
{
    startSpace();
    // The review item comes from the loaded controller, so startSpace() has to run first.
    TaskEditor* editor = openEditor({.academic = controller.get(), .review = controller->reviewItem("rv1")});
    EXPECT_TRUE(
        written(saveDialogScreenshots(*window, *editor, QStringLiteral("tasks"), QStringLiteral("task-editor-review"))));
}

TEST_F(TaskScreenshotsTest, AListOfTaskCards)
{
    startSpace();
    PageScaffold page(QStringLiteral("任务卡片"));
    // The order is fixed here and not taken from the controller, so the picture does not depend on
    // how tasks are sorted.
    for (const char* id : {"t2", "t1", "t3", "t6", "t4", "t5"})
        page.addWidget(new TaskCard(held(QString::fromLatin1(id)), clock.now(), *tasks, *controller, *personal));
    EXPECT_TRUE(written(saveScreenshots(page, QStringLiteral("tasks"), QStringLiteral("task-card-list"),
                                        ScreenshotHeight::Content)));
}

TEST_F(TaskScreenshotsTest, TheStatisticsPage)
{
    // Due at 07:40, twenty minutes before kNow. It has to be written before startSpace() loads the
    // tasks; together with t2 it makes the two overdue cards asserted below.
    putTask(task("t7", "提交实验预习报告", TaskStatus::todo, kNow - 20 * kMinute, TaskCategory::assignment,
                 QStringLiteral("c1"), QStringLiteral("用模板写，附上预习思考题的答案。")));
    startSpace();
    // Declared before the page, so it is destroyed after the page that refers to it. The test
    // never advances it, which keeps a refresh from changing the page between the pictures.
    ManualTimerSource timers;
    TaskStatisticsScreen page(TaskStatistic::overdue, *tasks, *controller, *personal);
    page.setTimerSource(timers);
    ASSERT_EQ(page.cards().size(), 2);
    EXPECT_TRUE(written(saveScreenshots(page, QStringLiteral("tasks"), QStringLiteral("task-statistics"))));
}

} // namespace
