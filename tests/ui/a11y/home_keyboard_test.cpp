// The home page with the keyboard only: the focus starts on the shown section's entry, Tab reads
// the entries and then the page from top to bottom, choosing a section keeps the focus on its
// entry, every stop has a name, and Tab walks the whole task list, building its cards as it goes.
#include "support/accessible_tree.h"
#include "support/task_cards.h"
#include "ui/home/home_fixture.h"
#include "ui/home/home_navigation.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"

#include <QScrollArea>

using namespace velorin;
using namespace velorin::test;

namespace {

class HomeKeyboardTest : public HomeTest {
protected:
    static QWidget* focusedNow() { return QApplication::focusWidget(); }

    static QWidget* pressTab(bool forward = true)
    {
        QWidget* from = focusedNow();
        EXPECT_NE(from, nullptr);
        if (!from)
            return nullptr;
        QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        flushEvents();
        return focusedNow();
    }

    static QString spokenName(QWidget* widget)
    {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node ? node->text(QAccessible::Name).trimmed() : QString();
    }

    static QString describe(QWidget* widget)
    {
        if (!widget)
            return QStringLiteral("<none>");
        return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
               QStringLiteral(" \"") + spokenName(widget) + QLatin1Char('"');
    }

    // Tab from the focused widget until the focus comes back to where it started (at most
    // limit steps): the stops met in order.
    static QList<QWidget*> tabRound(int limit = 400)
    {
        QList<QWidget*> met;
        QWidget* start = focusedNow();
        for (int i = 0; i < limit; ++i) {
            QWidget* now = pressTab();
            if (!now || now == start)
                return met;
            met.append(now);
        }
        ADD_FAILURE() << "Tab never came back to " << describe(start).toStdString();
        return met;
    }

    // Every stop names itself to a screen reader and is no bare container.
    static void expectNamedStops(const QList<QWidget*>& stops)
    {
        for (QWidget* stop : stops) {
            EXPECT_FALSE(spokenName(stop).isEmpty()) << describe(stop).toStdString();
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << describe(stop).toStdString();
        }
    }

    // A week of things to Tab through: a course on the agenda, tasks with a course chip.
    void seedToday()
    {
        putSemester();
        putCourse(QStringLiteral("c1"), QStringLiteral("MATH101"), QStringLiteral("高等数学"));
        putTask(task("t1", QStringLiteral("写实验报告"), kHomeNow + kHomeHour, TaskStatus::todo, TaskCategory::study,
                     QStringLiteral("c1")));
        putTask(task("t2", QStringLiteral("交作业"), kHomeNow - kHomeHour));
        reload();
    }
};

TEST_F(HomeKeyboardTest, TabStartsAtTheSidebarAndReadsThePageFromTopToBottom)
{
    seedToday();
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Shown, the page holds the focus on its section's entry.
    ASSERT_EQ(focusedNow(), find("sidebar-today")) << describe(focusedNow()).toStdString();

    QStringList entries;
    for (int i = 0; i < 4; ++i)
        entries.append(pressTab()->objectName());
    EXPECT_EQ(entries, QStringList({"sidebar-tasks", "sidebar-courses", "sidebar-review", "sidebar-ai"}));
    EXPECT_EQ(pressTab()->objectName(), QStringLiteral("home-new-task"));

    find("sidebar-ai")->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> stops = tabRound();
    ASSERT_GT(stops.size(), 10);
    expectNamedStops(stops);
    // The page's stops go down the page: none lies wholly above the one before it (stops of one
    // row may sit a little higher, centred beside a taller neighbour).
    auto* scroll = findByName<QScrollArea>(&page(), QStringLiteral("page-scroll"));
    ASSERT_NE(scroll, nullptr);
    int previousTop = -1;
    for (QWidget* stop : stops) {
        if (!page().isAncestorOf(stop))
            continue;
        const int top = stop->mapTo(scroll->widget(), QPoint(0, 0)).y();
        EXPECT_GE(top + stop->height(), previousTop) << describe(stop).toStdString();
        previousTop = top;
    }
    EXPECT_TRUE(stops.contains(find("task-t1")->findChild<Card*>()));
    // After the page's last stop, Tab comes round to the entries again.
    ASSERT_GE(stops.size(), 4);
    EXPECT_EQ(stops[stops.size() - 4], find("sidebar-today"));
    EXPECT_EQ(stops.last(), find("sidebar-review"));
}

TEST_F(HomeKeyboardTest, TabOnTheFocusedStopKeepsItInView)
{
    seedToday();
    show(QSize(1120, 560));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* scroll = findByName<QScrollArea>(&page(), QStringLiteral("page-scroll"));
    ASSERT_NE(scroll, nullptr);
    for (int i = 0; i < 60; ++i) {
        QWidget* now = pressTab();
        ASSERT_NE(now, nullptr);
        if (!scroll->widget()->isAncestorOf(now))
            continue;
        const QRect box(now->mapTo(scroll->viewport(), QPoint(0, 0)), now->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(box)) << describe(now).toStdString();
    }
}

TEST_F(HomeKeyboardTest, AChosenSectionKeepsTheFocusOnItsEntryAndEnterChoosesLikeSpace)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* courses = find("sidebar-courses");
    courses->setFocus(Qt::TabFocusReason);
    QTest::keyClick(courses, Qt::Key_Return);
    flushEvents();
    EXPECT_EQ(home->section(), 2);
    EXPECT_EQ(focusedNow(), courses) << describe(focusedNow()).toStdString();

    auto* tasksEntry = find("sidebar-tasks");
    tasksEntry->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(tasksEntry, Qt::Key_Space);
    flushEvents();
    EXPECT_EQ(home->section(), 1);
    EXPECT_EQ(focusedNow(), tasksEntry) << describe(focusedNow()).toStdString();

    // Narrowed, the bar at the bottom takes over the entries, and the focus with them.
    resize(500);
    EXPECT_EQ(focusedNow(), find("bottom-tasks")) << describe(focusedNow()).toStdString();
    QTest::keyClick(focusedNow(), Qt::Key_Backtab);
    flushEvents();
    EXPECT_EQ(focusedNow(), find("bottom-today"));
    QTest::keyClick(focusedNow(), Qt::Key_Enter);
    flushEvents();
    EXPECT_EQ(home->section(), 0);
    EXPECT_EQ(focusedNow(), find("bottom-today"));
    // The bar stands at the bottom but reads first, as the sidebar does.
    for (int i = 0; i < 4; ++i)
        pressTab();
    EXPECT_EQ(focusedNow(), find("bottom-ai"));
    EXPECT_EQ(pressTab()->objectName(), QStringLiteral("home-new-task"));
}

TEST_F(HomeKeyboardTest, GoingBackToTheHomePageGivesTheFocusBackToWhatOpenedThePageAbove)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* overdue = find("statistic-overdue");
    overdue->setFocus(Qt::TabFocusReason);
    QTest::keyClick(overdue, Qt::Key_Space);
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    ASSERT_TRUE(stack->pop());
    flushEvents();
    EXPECT_EQ(focusedNow(), overdue) << describe(focusedNow()).toStdString();
}

TEST_F(HomeKeyboardTest, TheTaskEditorHasNoUnnamedStop)
{
    seedToday();
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(focusedNow(), Qt::Key_N, Qt::ControlModifier);
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    flushEvents();
    ASSERT_TRUE(editor->isAncestorOf(focusedNow()) || focusedNow() == editor);
    const QList<QWidget*> stops = tabRound();
    ASSERT_GT(stops.size(), 3);
    expectNamedStops(stops);
    QPointer<QWidget> guard(editor);
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(guard));
}

TEST_F(HomeKeyboardTest, TabReadsTheWholeTaskListBuildingEachCardOnTheWay)
{
    constexpr int kCount = 60;
    QStringList ids;
    for (int i = 0; i < kCount; ++i) {
        const QString id = QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
        ids.append(id);
        putTask(task(id, QStringLiteral("第 %1 项任务").arg(i + 1), kHomeNow + (i + 1) * kHomeMinute));
    }
    reload();
    show(QSize(1120, 780));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(listed(), ids);
    // Far from all cards are built before the focus goes down the list.
    EXPECT_LT(page().list()->builtCards().size(), kCount);

    TaskCard* first = page().list()->reveal(ids.first());
    ASSERT_NE(first, nullptr);
    first->findChild<Card*>()->setFocus(Qt::TabFocusReason);
    flushEvents();
    EXPECT_EQ(tabThroughRows(page().scrollArea(), taskOfCardAround, true, 6 * kCount), ids);

    // And back up from the last card with Shift+Tab, row by row.
    page().list()->reveal(ids.last())->findChild<Card*>()->setFocus(Qt::TabFocusReason);
    flushEvents();
    const QStringList upward = tabThroughRows(page().scrollArea(), taskOfCardAround, false, 6 * kCount);
    QStringList reversed(ids.crbegin(), ids.crend());
    EXPECT_EQ(upward, reversed);
}

} // namespace
