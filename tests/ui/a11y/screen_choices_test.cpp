// Real pages driven the way a screen reader drives them, through the application's accessibility
// tree: the agenda's day and week switch, a due filter chip, a course card and a task card.
#include "support/accessible_tree.h"
#include "ui/agenda/day_schedule.h"
#include "ui/academic/course_detail.h"
#include "ui/home/home_fixture.h"
#include "ui/tasks/task_editor.h"

using namespace velorin;
using namespace velorin::test;

namespace {

class ScreenChoicesTest : public HomeTest {
protected:
    // The shown object with that name (and role), failing the test with the tree when missing.
    static QAccessibleInterface* node(const QString& name, QAccessible::Role role = QAccessible::NoRole)
    {
        QAccessibleInterface* found = AccessibleTree::find(name, role);
        EXPECT_NE(found, nullptr) << name.toStdString() << "\n" << AccessibleTree::dump().toStdString();
        return found;
    }

    // The first shown button whose name starts with text.
    static QAccessibleInterface* buttonStartingWith(const QString& text)
    {
        const auto nodes = AccessibleTree::shown();
        for (QAccessibleInterface* candidate : nodes) {
            if (candidate->role() == QAccessible::Button && candidate->text(QAccessible::Name).startsWith(text))
                return candidate;
        }
        ADD_FAILURE() << "no button " << text.toStdString() << "\n" << AccessibleTree::dump().toStdString();
        return nullptr;
    }
};

TEST_F(ScreenChoicesTest, TheWeekSegmentToggledByAScreenReaderShowsTheWeek)
{
    putSemester();
    putCourse(QStringLiteral("c1"), QStringLiteral("MATH101"), QStringLiteral("高等数学"));
    reload();
    show();
    auto* schedule = find<DaySchedule>("home-day-schedule");
    ASSERT_NE(schedule, nullptr);
    ASSERT_FALSE(schedule->filter().weekView);

    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("周视图"))));
    EXPECT_TRUE(schedule->filter().weekView);
    EXPECT_EQ(schedule->days().size(), 7);
    EXPECT_EQ(text("day-schedule-title"), QStringLiteral("周课表"));

    // Back to the day, the same way.
    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("日视图"))));
    EXPECT_FALSE(schedule->filter().weekView);
    EXPECT_EQ(schedule->days().size(), 1);

    // The filter section opens to the Toggle action too.
    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("筛选日程"))));
    EXPECT_TRUE(shown("day-search"));
}

TEST_F(ScreenChoicesTest, TheOverdueChipToggledByAScreenReaderFiltersTheList)
{
    putTask(task("late", QStringLiteral("补交实验报告"), kHomeNow - kHomeHour));
    putTask(task("later", QStringLiteral("准备演讲"), kHomeNow + 3 * kHomeDay));
    reload();
    show();
    ASSERT_TRUE(AccessibleTree::press(node(QStringLiteral("任务"), QAccessible::Button)));
    ASSERT_EQ(home->section(), 1);
    ASSERT_EQ(listed(), QStringList({"late", "later"}));

    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("已逾期"))));
    EXPECT_EQ(page().filters().due, TaskFilter::overdue);
    EXPECT_EQ(listed(), QStringList({"late"}));
    // Only the chosen chip is ticked.
    EXPECT_TRUE(find<QAbstractButton>("due-overdue")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("due-all")->isChecked());

    // The 已完成 segment of the view switch, the same way.
    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("已完成"))));
    EXPECT_EQ(page().filters().view, TaskView::completed);
    EXPECT_EQ(page().filters().due, TaskFilter::all);
}

TEST_F(ScreenChoicesTest, ACourseCardPressedByAScreenReaderOpensTheCourseHomePage)
{
    putSemester();
    putCourse(QStringLiteral("c1"), QStringLiteral("MATH101"), QStringLiteral("高等数学"));
    reload();
    show();
    ASSERT_TRUE(AccessibleTree::press(node(QStringLiteral("课程"), QAccessible::Button)));
    ASSERT_EQ(home->section(), 2);

    QAccessibleInterface* card = buttonStartingWith(QStringLiteral("高等数学"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("高等数学，MATH101 · 王老师"));
    ASSERT_TRUE(AccessibleTree::press(card));
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_NE(qobject_cast<CourseDetail*>(stack->top()), nullptr);
}

TEST_F(ScreenChoicesTest, ATaskCardReadsItsStateAndPressOpensTheEditor)
{
    putTask(task("late", QStringLiteral("补交实验报告"), kHomeNow - kHomeHour));
    putTask(task("done", QStringLiteral("交作业"), kHomeNow - kHomeDay, TaskStatus::done));
    reload();
    show();
    ASSERT_TRUE(AccessibleTree::press(node(QStringLiteral("任务"), QAccessible::Button)));
    QAccessibleInterface* late = node(QStringLiteral("补交实验报告，已逾期"), QAccessible::Button);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(AccessibleTree::toggle(node(QStringLiteral("已完成"))));
    EXPECT_NE(AccessibleTree::find(QStringLiteral("交作业，已完成"), QAccessible::Button), nullptr)
        << AccessibleTree::dump().toStdString();

    ASSERT_TRUE(AccessibleTree::press(node(QStringLiteral("交作业，已完成"), QAccessible::Button)));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    QPointer<QWidget> guard(editor);
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(guard));
}

} // namespace
