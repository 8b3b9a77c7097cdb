// The focus on the home page as the keyboard moves it: a card that leaves the list under the focus
// hands it to the next card, Return on a counter tile opens its page, and a narrower window keeps
// the focused tile in view.

#include "home_fixture.h"

#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/card.h"
#include "ui/widgets/counter_tile.h"

#include <QAccessible>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the home page with real key presses and compares the window's focus widget with the card,
// heading or tile that should hold it. Each test seeds tasks through seedToday, which shows the
// window, so the lookups by task id and the focus calls come after it. A change started by a key
// is saved asynchronously, so settle runs before the list and the focus are read. The helpers are
// public, and tasks is made public too, because the table of leavings calls them from lambdas
// outside the class.
class HomeFocusTest : public HomeTest {
public:
    using HomeTest::tasks;

    // Tasks a to d, due today one hour apart, listed in that order under 今日.
    void seedToday(const QStringList& ids)
    {
        // Raised after each use, so a falls due at kHomeNow + 1 h, b at + 2 h and d at + 4 h,
        // which gives the list its order.
        int hour = 1;
        for (const QString& id : ids)
            putTask(task(id, QStringLiteral("今日任务 ") + id, kHomeNow + hour++ * kHomeHour));
        reload();
        show();
        (void)QTest::qWaitForWindowActive(window.get());
        page().scrollArea()->ensureWidgetVisible(page().list(), 0, 0);
        flushEvents();
    }

    // Null when the list has no card for the id. The inner Card is returned, not the TaskCard
    // around it, since that is the widget the tests expect to have the focus.
    Card* cardOf(const QString& id) const
    {
        TaskCard* card = page().list()->card(id);
        return card ? card->findChild<Card*>() : nullptr;
    }
    QWidget* controlOf(const QString& id, const QString& key) const
    {
        TaskCard* card = page().list()->reveal(id);
        return card ? findByName<QWidget>(card, key) : nullptr;
    }
    // Returns a copy, so the task stays usable while the controller removes its own. An unknown id
    // throws, which fails the test instead of deleting nothing.
    VeloTask held(const QString& id) const
    {
        const QList<VeloTask> all = tasks().tasks();
        const auto found =
            std::find_if(all.cbegin(), all.cend(), [&id](const VeloTask& listed) { return listed.id() == id; });
        if (found == all.cend())
            throw std::runtime_error("task not listed");
        return *found;
    }
    // Waits up to 5 s for the controller to finish, then lets the pending events run.
    void settle()
    {
        (void)QTest::qWaitFor([this] { return !tasks().busy(); }, 5000);
        flushEvents();
    }
};

// How a task leaves the today list under the focus: by the keyboard on its card, or by the
// controller (a deletion confirmed in the card's menu, whose question had the keyboard meanwhile).
struct Leaving {
    const char* name;
    QStringList tasks;
    QString leaving;
    // Takes the fixture as an argument because the table is built before any test object exists.
    std::function<void(HomeFocusTest&, const QString&)> leave;
    QString next;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const Leaving& leaving, std::ostream* out)
{
    *out << leaving.name;
}

class HomeFocusLeavingTest : public HomeFocusTest, public ::testing::WithParamInterface<Leaving> {};

// With a to d listed, b leaving gives the focus to c. When d leaves nothing follows it, so the
// focus goes back to c.
const Leaving kLeavings[] = {
    {"CompletedBySpaceTheNextCard",
     {"a", "b", "c", "d"},
     "b",
     [](HomeFocusTest& t, const QString& id) { pressKey(t.controlOf(id, "task-card-toggle"), Qt::Key_Space); },
     "c"},
    {"CompletedByReturnTheLastTheOneBefore",
     {"a", "b", "c", "d"},
     "d",
     [](HomeFocusTest& t, const QString& id) { pressKey(t.controlOf(id, "task-card-toggle"), Qt::Key_Return); },
     "c"},
    {"DeletedFromItsMenuButtonTheNextCard",
     {"a", "b", "c"},
     "a",
     [](HomeFocusTest& t, const QString& id) {
         // Focus moves from the toggle to the menu button of the same card, so the deletion starts
         // with the keyboard inside the card that goes.
         t.controlOf(id, "task-card-menu")->setFocus(Qt::TabFocusReason);
         EXPECT_TRUE(await(t.tasks().deleteTask(t.held(id))));
     },
     "b"},
};

TEST_P(HomeFocusLeavingTest, ACardLeavingTheListUnderTheFocusHandsItToTheNextCard)
{
    const Leaving& test = GetParam();
    seedToday(test.tasks);
    QWidget* control = controlOf(test.leaving, "task-card-toggle");
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::TabFocusReason);
    // While the change is saved the card keeps the focus its disabled control had.
    QList<QWidget*> whileBusy;
    // Connected before the task leaves, so the first busy signal is not missed. Signals sent once
    // the controller is idle are skipped, as the focus may have moved on by then.
    QObject::connect(&tasks(), &TaskController::changed, window.get(), [&] {
        if (tasks().busy())
            whileBusy.append(window->focusWidget());
    });
    // Looked up while the task is still listed; afterwards the pointer is only compared.
    Card* card = cardOf(test.leaving);
    test.leave(*this, test.leaving);
    settle();
    // Without an entry the loop below would check nothing and pass.
    ASSERT_FALSE(whileBusy.isEmpty());
    for (QWidget* holder : std::as_const(whileBusy))
        EXPECT_EQ(holder, card);
    EXPECT_FALSE(listed().contains(test.leaving));
    // Rules out null first, since a missing card would equal a window without a focus widget.
    ASSERT_NE(cardOf(test.next), nullptr);
    EXPECT_EQ(window->focusWidget(), cardOf(test.next));
}

INSTANTIATE_TEST_SUITE_P(Ways, HomeFocusLeavingTest, ::testing::ValuesIn(kLeavings),
                         [](const ::testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

TEST_F(HomeFocusTest, TheLastCardLeavingHandsTheFocusToTheListsHeading)
{
    seedToday({"a"});
    QWidget* toggle = controlOf("a", "task-card-toggle");
    toggle->setFocus(Qt::TabFocusReason);
    pressKey(toggle, Qt::Key_Space);
    settle();
    ASSERT_TRUE(listed().isEmpty());
    auto* heading = find<QLabel>(QStringLiteral("home-list-title"));
    EXPECT_EQ(window->focusWidget(), heading);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(heading);
    EXPECT_EQ(node->role(), QAccessible::Heading);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("今日待办与逾期"));
    EXPECT_TRUE(node->state().focused);
}

TEST_F(HomeFocusTest, ReturnOnACounterTileOpensItsPageWithTheFocusOnItsFirstCard)
{
    seedToday({"a", "b"});
    CounterTile* tile = page().counter(TaskStatistic::today);
    tile->setFocus(Qt::TabFocusReason);
    pressKey(tile, Qt::Key_Return);
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    auto* details = qobject_cast<TaskStatisticsScreen*>(stack->top());
    ASSERT_NE(details, nullptr);
    ASSERT_FALSE(details->cards().isEmpty());
    EXPECT_EQ(window->focusWidget(), details->cards().first()->findChild<Card*>());

    // Going back must return to the very tile that opened the page, not just to the home page.
    ASSERT_TRUE(stack->requestBack());
    flushEvents();
    EXPECT_EQ(window->focusWidget(), tile);
}

TEST_F(HomeFocusTest, ANarrowerWindowKeepsTheFocusedTileInView)
{
    seedToday({"a"});
    page().scrollArea()->ensureWidgetVisible(page().counter(TaskStatistic::completedToday), 0, 0);
    CounterTile* tile = page().counter(TaskStatistic::completedToday);
    tile->setFocus(Qt::TabFocusReason);
    flushEvents();
    resize(390);
    QWidget* viewport = page().scrollArea()->viewport();
    // In the viewport's coordinates, where the whole tile has to fit: one at y 500 and 80 high
    // covers 500..579 and needs a viewport at least 580 high.
    const QRect shown(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
    EXPECT_TRUE(viewport->rect().contains(shown))
        << "the tile at " << shown.y() << ".." << shown.bottom() << " of " << viewport->height();
    EXPECT_EQ(window->focusWidget(), tile);
}

} // namespace
