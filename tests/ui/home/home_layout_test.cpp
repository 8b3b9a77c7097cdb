// The home page's layout: titles of 120 characters on the 今日 and 任务 pages wrap in every card
// and row, so the page stays as wide as the window and its controls stay on screen, wide and
// narrow; and the side margins are those of the window's width class, sidebar or not.

#include "home_fixture.h"

#include "support/screenshot.h"
#include "support/window_width.h"
#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/counter_tile.h"

#include <QScrollArea>
#include <QTest>

using namespace velorin;
using namespace velorin::test;

namespace {

class HomeLayoutTest : public HomeTest {
protected:
    // Tasks due today (so they are in the agenda's deadline list and the today list), one of
    // them linked to a course whose name is as long.
    void seedLongTitles()
    {
        putLongTitles();
        putTask(task(QStringLiteral("overdue"), longLatinTitle(), shanghai(2026, 9, 13, 20, 0)));
        reload();
    }

    void expectWithinWindow(int width, const QStringList& keys)
    {
        SCOPED_TRACE(width);
        EXPECT_EQ(window->width(), width);
        EXPECT_EQ(widgetsPastWindowEdge(
                      *window, {QStringLiteral("timeline-horizontal-scroll"), QStringLiteral("timeline-header-scroll")})
                      .join(u'\n')
                      .toStdString(),
                  "");
        for (const QString& key : keys)
            EXPECT_TRUE(shownInsideWidth(*window, key)) << key.toStdString();
    }
};

TEST_F(HomeLayoutTest, TodayAndTasksStayInsideTheWindow)
{
    seedLongTitles();
    struct Case {
        QSize size;
        QString newTask;
    };
    const Case cases[] = {{QSize(1120, 780), QStringLiteral("新建任务")}, {QSize(390, 700), QStringLiteral("新建")}};
    for (const Case& c : cases) {
        show(c.size);
        ASSERT_EQ(find<QAbstractButton>(QStringLiteral("home-new-task"))->text(), c.newTask);
        // The agenda's deadline cards are built where they are seen: bring them into view.
        page().scrollArea()->ensureWidgetVisible(find(QStringLiteral("day-deadlines")), 0, 0);
        flushEvents();
        ASSERT_TRUE(shown(QStringLiteral("deadline-2026-09-14-long-zh")));
        expectWithinWindow(c.size.width(),
                           {QStringLiteral("home-new-task"), QStringLiteral("timeline-jump-evening"),
                            QStringLiteral("day-zone"), QStringLiteral("statistic-today"),
                            QStringLiteral("statistic-overdue"), QStringLiteral("statistic-completedToday"),
                            QStringLiteral("deadline-title-2026-09-14-long-zh"),
                            QStringLiteral("deadline-complete-2026-09-14-long-en"), QStringLiteral("home-search")});
        home->navigate(1);
        flushEvents();
        expectWithinWindow(c.size.width(), {QStringLiteral("home-new-task"), QStringLiteral("home-search"),
                                            QStringLiteral("home-due-filter")});
        window.reset();
        flushEvents();
    }
}

TEST_F(HomeLayoutTest, SideMarginsFollowTheWindowsWidthClass)
{
    show();
    struct Case {
        int width;
        int margin;
    };
    // From 760 px the sidebar takes 224 of them; the page keeps the wide margin of 40.
    const Case cases[] = {{1120, 40}, {983, 40}, {900, 40}, {760, 40}, {759, 20}, {390, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        resize(c.width);
        QWidget* column = find(QStringLiteral("page-column"));
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->mapTo(page().scrollArea()->viewport(), QPoint(0, 0)).x(), c.margin);
    }
}

// The week's sideways bar lies below the hours, under the day columns only, and the legend
// below the timeline stays clear of the deadline list under it.
TEST_F(HomeLayoutTest, TheWeekTimelineKeepsItsBarAndLegendClearOfTheirNeighbours)
{
    putSemester();
    reload();
    for (const QSize size : {QSize(390, 700), QSize(1120, 780)}) {
        SCOPED_TRACE(size.width());
        show(size);
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("week-view")));
        for (int round = 0; round < 3; ++round)
            flushEvents();
        const auto box = [this](const char* key) {
            QWidget* widget = find(QString::fromLatin1(key));
            return widget ? QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()) : QRect();
        };
        const QRect bar = box("timeline-horizontal-bar");
        ASSERT_TRUE(shown(QStringLiteral("timeline-horizontal-bar")));
        EXPECT_GE(bar.top(), box("timeline-vertical-scroll").bottom() + 1);
        EXPECT_GE(bar.left(), box("timeline-ruler").right() + 1);
        EXPECT_LE(bar.bottom(), box("timeline-box").bottom());
        EXPECT_GE(box("timeline-legend").top(), box("timeline-box").bottom() + 1);
        EXPECT_LE(box("timeline-legend").bottom(), box("day-deadlines").top() - 1);
        window.reset();
        flushEvents();
    }
}

// The page behind a counter lists the same cards in a page of its own: its 120-character titles
// wrap as well, wide and narrow.
TEST_F(HomeLayoutTest, AStatisticsPageStaysInsideTheWindow)
{
    seedLongTitles();
    for (const QSize size : {QSize(1120, 780), QSize(390, 700)}) {
        show(size);
        QTest::mouseClick(page().counter(TaskStatistic::today), Qt::LeftButton);
        flushEvents();
        auto* details = qobject_cast<TaskStatisticsScreen*>(stack->top());
        ASSERT_NE(details, nullptr);
        ASSERT_EQ(details->cards().size(), 2);
        expectWithinWindow(size.width(), {});
        window.reset();
        flushEvents();
    }
    show();
    QTest::mouseClick(page().counter(TaskStatistic::today), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("long-titles-statistics")).size(), 2);
}

TEST_F(HomeLayoutTest, Screenshots)
{
    seedLongTitles();
    show();
    EXPECT_EQ(
        saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("long-titles-today"), ScreenshotHeight::Content)
            .size(),
        2);
    home->navigate(1);
    flushEvents();
    EXPECT_EQ(saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("long-titles-tasks")).size(), 2);
}

// What 今日 holds when its first frame is painted: the counters, the filters and the list below
// the agenda come with that frame when the column leaves room for them in view, and right after it
// when the agenda reaches past the window; either way they then show the tasks as read.
TEST_F(HomeLayoutTest, ThePartsBelowTheAgendaComeWithTheFirstFrameOnlyWhenInView)
{
    // Records, at the first paint of the task page's canvas, whether the parts were made.
    class FirstPaint : public QObject {
    public:
        std::optional<bool> made;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint || made)
                return false;
            for (QObject* up = watched->parent(); up; up = up->parent()) {
                if (auto* page = qobject_cast<HomeTaskPage*>(up)) {
                    if (page->scrollArea()->widget() == watched)
                        made = page->lowerPartsMade();
                    break;
                }
            }
            return false;
        }
    };
    const struct {
        const char* name;
        bool semester;
        QSize window;
        bool madeForTheFirstFrame;
    } cases[] = {
        {"no semester, in a window taller than the column", false, QSize(1120, 1800), true},
        {"a semester: the day's timeline goes past the window", true, QSize(1120, 780), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.semester)
            putSemester();
        putTask(task(QStringLiteral("due-%1").arg(int(c.semester)), QStringLiteral("今天交的作业"),
                     kHomeNow + (c.semester ? 2 : 1) * kHomeHour));
        reload();
        FirstPaint watch;
        qApp->installEventFilter(&watch);
        show(c.window);
        for (int i = 0; i < 5 && !watch.made; ++i)
            flushEvents();
        qApp->removeEventFilter(&watch);
        ASSERT_TRUE(watch.made.has_value());
        EXPECT_EQ(*watch.made, c.madeForTheFirstFrame);
        flushEvents();
        ASSERT_TRUE(page().lowerPartsMade());
        auto* counter = find<CounterTile>(QStringLiteral("statistic-today"));
        ASSERT_NE(counter, nullptr);
        EXPECT_TRUE(counter->isVisible());
        EXPECT_EQ(counter->count(), c.semester ? 2 : 1);
        EXPECT_EQ(listed(), c.semester ? QStringList({"due-0", "due-1"}) : QStringList({"due-0"}));
        window.reset();
        flushEvents();
    }
}

} // namespace
