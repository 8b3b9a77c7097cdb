// The task list with many tasks: cards only for what is in view, a task keeps its card across
// rebuilds, scrolling builds the rows it reaches, and the page keeps its scroll position.

#include "home_fixture.h"

#include "models/common/timings.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/search_field.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

using namespace velorin;
using namespace velorin::test;

namespace {

class HomeListTest : public HomeTest {
protected:
    // n open tasks due one hour apart from tomorrow on, "task-0000" first.
    void seedMany(int n)
    {
        db().transaction([&](Transaction&) {
            for (int i = 0; i < n; ++i) {
                putTask(task(QStringLiteral("task-%1").arg(i, 4, 10, QChar('0')), QStringLiteral("任务 %1").arg(i),
                             kHomeNow + kHomeDay + i * kHomeHour));
            }
        });
        reload();
    }

    QScrollBar* scrollBar() const { return page().scrollArea()->verticalScrollBar(); }
    int cards() const { return int(page().list()->findChildren<TaskCard*>().size()); }
};

TEST_F(HomeListTest, TwoThousandTasksBuildOnlyTheCardsInView)
{
    seedMany(2000);
    show();
    home->navigate(1);
    flushEvents();
    TaskCardList* list = page().list();
    ASSERT_EQ(list->count(), 2000);
    EXPECT_EQ(text("home-list-count"), QStringLiteral("2000"));
    const int built = int(list->builtCards().size());
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 60);
    EXPECT_LT(cards(), 100);
    // The column is as tall as all rows, so the page scrolls as a whole.
    EXPECT_GT(list->height(), 2000 * 40);
    EXPECT_EQ(list->builtCards().first()->task().id(), QStringLiteral("task-0000"));

    // Scrolling to the end builds the last rows and frees the first ones.
    scrollBar()->setValue(scrollBar()->maximum());
    flushEvents();
    ASSERT_NE(list->card(QStringLiteral("task-1999")), nullptr);
    EXPECT_EQ(list->card(QStringLiteral("task-0000")), nullptr);
    EXPECT_LT(cards(), 100);
    TaskCard* last = list->card(QStringLiteral("task-1999"));
    EXPECT_EQ(last->objectName(), QStringLiteral("task-task-1999"));
    EXPECT_TRUE(last->isVisible());
    const QRect seen = page().scrollArea()->viewport()->rect();
    const QRect placed(last->mapTo(page().scrollArea()->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(seen.intersects(placed));

    // A task far down is found and shown on request.
    TaskCard* middle = list->reveal(QStringLiteral("task-1000"));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->task().id(), QStringLiteral("task-1000"));
}

TEST_F(HomeListTest, ARebuildKeepsEachTasksCardAndTheScrollPosition)
{
    seedMany(300);
    show();
    home->navigate(1);
    flushEvents();
    TaskCardList* list = page().list();
    scrollBar()->setValue(scrollBar()->maximum() / 2);
    flushEvents();
    const int position = scrollBar()->value();
    const QList<TaskCard*> before = list->builtCards();
    ASSERT_FALSE(before.isEmpty());
    const int total = cards();

    // Another task changes: the page is rebuilt in place.
    const VeloTask changed = tasks().tasks().constFirst();
    ASSERT_TRUE(await(tasks().setStatus(changed, TaskStatus::doing)));
    flushEvents();
    EXPECT_EQ(scrollBar()->value(), position);
    for (TaskCard* card : before) {
        const QString id = card->task().id();
        EXPECT_EQ(list->card(id), card) << id.toStdString();
    }
    EXPECT_EQ(cards(), total);

    // The 30-second rebuild keeps them too, and the search keeps its focus.
    page().searchField()->setFocus();
    device.timers.advance(timings::kPageRefresh);
    flushEvents();
    for (TaskCard* card : before)
        EXPECT_EQ(list->card(card->task().id()), card);
    EXPECT_TRUE(page().searchField()->hasFocus());
}

TEST_F(HomeListTest, ACardShowsTheNewStateOfItsTaskAndGoesWhenTheTaskLeavesTheList)
{
    putTask(task("a", QStringLiteral("写实验报告"), kHomeNow + kHomeHour));
    putTask(task("b", QStringLiteral("交报名表"), kHomeNow + 2 * kHomeHour));
    reload();
    show();
    TaskCardList* list = page().list();
    // The day's agenda stands above the list: bring the list into view.
    page().scrollArea()->ensureWidgetVisible(list, 0, 0);
    flushEvents();
    TaskCard* card = list->card(QStringLiteral("a"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->task().status(), TaskStatus::todo);

    const QList<VeloTask> before = tasks().tasks();
    const VeloTask a = *std::find_if(before.cbegin(), before.cend(),
                                     [](const VeloTask& t) { return t.id() == QStringLiteral("a"); });
    ASSERT_TRUE(await(tasks().setStatus(a, TaskStatus::doing)));
    flushEvents();
    EXPECT_EQ(list->card(QStringLiteral("a")), card);
    EXPECT_EQ(card->task().status(), TaskStatus::doing);
    EXPECT_EQ(card->task().revision(), 2);

    // Done tasks leave the today list; the card goes with it.
    const QList<VeloTask> all = tasks().tasks();
    const VeloTask current = *std::find_if(all.cbegin(), all.cend(),
                                           [](const VeloTask& t) { return t.id() == QStringLiteral("a"); });
    ASSERT_TRUE(await(tasks().toggle(current)));
    flushEvents();
    EXPECT_EQ(listed(), QStringList({"b"}));
    EXPECT_EQ(list->card(QStringLiteral("a")), nullptr);
    EXPECT_EQ(page().counter(TaskStatistic::completedToday)->count(), 1);
}

} // namespace
