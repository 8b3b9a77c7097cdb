// The home screen with a term's worth of fixed data, rendered wide (1120) and narrow (390) into
// <build>/screenshots/home/, the 今日 and 任务 sections, so a person can look at them.

#include "home_fixture.h"

#include "support/screenshot.h"

#include <QFileInfo>

using namespace velorin;
using namespace velorin::test;

namespace {

// Renders the home screen to image files, once filled with fixed tasks and once empty. Data comes
// first, then show(), then any change of section with its events delivered, and last
// saveScreenshots(), whose returned paths go to expectWritten(). The tests check that the files
// exist; how the pictures look is left to the person viewing them.
class HomeScreenshotTest : public HomeTest {
protected:
    void seed()
    {
        putSemester();
        putCourse("c1", "MATH101", "高等数学");
        putCourse("c2", "ENG101", "大学英语");
        putCourse("c3", "CS102", "程序设计基础（C 语言）");
        putTask(task("a", QStringLiteral("写物理实验报告"), shanghai(2026, 9, 14, 18, 0), TaskStatus::todo,
                     TaskCategory::study, QStringLiteral("c1"), QStringLiteral("第三组的数据还差误差分析")));
        putTask(task("b", QStringLiteral("英语作文：My Campus"), shanghai(2026, 9, 16, 12, 0), TaskStatus::todo,
                     TaskCategory::assignment, QStringLiteral("c2")));
        // Due at 16:30, before the report at 18:00 that was written earlier, so sorting by due
        // time shows in the picture. The next task, due on the 13th, is overdue.
        putTask(task("c", QStringLiteral("社团招新摆摊"), shanghai(2026, 9, 14, 16, 30), TaskStatus::doing,
                     TaskCategory::club));
        putTask(task("d", QStringLiteral("还图书馆的书"), shanghai(2026, 9, 13, 20, 0), TaskStatus::todo,
                     TaskCategory::personal));
        putTask(task("e", QStringLiteral("整理高数笔记"), std::nullopt, TaskStatus::todo, TaskCategory::study,
                     QStringLiteral("c1")));
        putTask(task("f", QStringLiteral("报名英语四级"), shanghai(2026, 9, 25, 17, 0), TaskStatus::todo,
                     TaskCategory::administrative));
        putTask(task("g", QStringLiteral("晨跑 3 公里"), std::nullopt, TaskStatus::done, TaskCategory::personal));
        reload();
    }

    void expectWritten(const QStringList& files)
    {
        // Two files, one per width. A wrong number ends this helper alone, and the calling test
        // goes on to its next picture.
        ASSERT_EQ(files.size(), 2);
        for (const QString& file : files)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
};

TEST_F(HomeScreenshotTest, TodayAndTasksAtBothWidths)
{
    seed();
    show();
    window->move(60, 60);
    expectWritten(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-today")));
    // Saved under another name, so it does not replace the pictures just taken.
    expectWritten(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-today-full"),
                                  ScreenshotHeight::Content));
    home->navigate(1);
    flushEvents();
    expectWritten(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-tasks")));
}

TEST_F(HomeScreenshotTest, EmptySpaceAtBothWidths)
{
    show();
    window->move(60, 60);
    home->navigate(1);
    flushEvents();
    expectWritten(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-empty")));
}

} // namespace
