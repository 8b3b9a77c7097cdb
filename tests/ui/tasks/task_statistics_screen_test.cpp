/*
 * Drives the statistics page over a real database and checks which tasks it lists, when it
 * rebuilds, and what happens to cards, focus and scroll position when it does. Each test writes
 * its rows first, then loads the controllers with startSpace(), then opens the page with
 * openPage(); seedOverdue() covers the first two steps for long lists. Time moves only by hand,
 * through a fixed clock and a manual timer source that pass() advances together. Some tests
 * advance the clock alone, to show that something other than the refresh timer caused a change.
 * Long lists build cards only near the view, so a task can be listed without having a card.
 */
#include "task_screens_fixture.h"

#include "models/common/timings.h"
#include "support/async.h"
#include "support/manual_timer_source.h"
#include "support/task_cards.h"
#include "ui/tasks/task_card.h"
#include "ui/tasks/task_card_list.h"
#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_scaffold.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>

using namespace velorin;
using namespace velorin::test;
using namespace velorin::test::screens;
using namespace std::chrono_literals;

namespace {

class TaskStatisticsTest : public TaskScreensTest {
protected:
    void SetUp() override
    {
        TaskScreensTest::SetUp();
        seedSpace();
    }

    // Needs startSpace() first, as the page takes references to the controllers. Meant for one
    // call per test: Qt does not replace a layout that a widget already has, so a second page
    // would not get its own.
    TaskStatisticsScreen* openPage(TaskStatistic statistic)
    {
        auto* page = new TaskStatisticsScreen(statistic, *tasks, *controller, *personal, window.get());
        // Set before the page is shown, so its refresh waits for the test's timers and not for
        // real time.
        page->setTimerSource(timers);
        window->setLayout(new QVBoxLayout);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(page);
        page->show();
        flushEvents();
        return page;
    }

    // Gives an empty string for a label that is missing or hidden, also when only a parent is
    // hidden, so an empty result means that the user reads nothing there.
    static QString text(QWidget* page, const QString& name)
    {
        auto* label = findByName<QLabel>(page, name);
        return label && label->isVisible() ? label->text() : QString();
    }
    // The ids of the visible cards in the page's order. On a long list these are only the cards
    // built so far, not all tasks.
    static QStringList listed(TaskStatisticsScreen* page)
    {
        QStringList ids;
        for (TaskCard* card : page->cards()) {
            if (card->isVisible())
                ids.append(card->task().id());
        }
        return ids;
    }
    // Time passes on the device: the clock and the timers together.
    void pass(std::chrono::milliseconds step)
    {
        // The clock moves before the timers, so a refresh fired by the second line already reads
        // the new time.
        clock.advance(step.count());
        timers.advance(step);
        flushEvents();
    }

    // n open tasks overdue by one to n minutes, in one transaction.
    QStringList seedOverdue(int n)
    {
        db.transaction([&](Transaction&) {
            for (int i = 0; i < n; ++i) {
                // The number is padded to three digits, so i = 7 gives o-007. Due times run
                // backwards from kNow: o-000 is due at 07:59 and, with n = 400, o-399 at 01:20.
                putTask(task(QStringLiteral("o-%1").arg(i, 3, 10, QChar('0')), QStringLiteral("逾期任务 %1").arg(i),
                             TaskStatus::todo, kNow - (i + 1) * kMinute));
            }
        });
        startSpace();
        QStringList ids;
        // Returns the ids in the controller's listing order, not the order of writing, so tests
        // can speak of the first and last row without assuming how overdue tasks are sorted.
        for (const VeloTask& listed : tasks->statisticTasks(TaskStatistic::overdue, controller.get(), clock.now()))
            ids.append(listed.id());
        EXPECT_EQ(ids.size(), n);
        return ids;
    }
    static QScrollArea* scrollArea(TaskStatisticsScreen* page)
    {
        return findByName<PageScaffold>(page, QString())->scrollArea();
    }
    // Whether the widget shows in the page's viewport.
    static bool inView(TaskStatisticsScreen* page, QWidget* widget)
    {
        const QWidget* viewport = scrollArea(page)->viewport();
        // The widget's corner is mapped into viewport coordinates, where scrolling is already
        // accounted for. Overlapping by a part is enough, and a null widget is not in view.
        return widget && viewport->rect().intersects(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    }

    // TearDown() deletes the window with its page before the fixture's members are destroyed, so
    // the timer source outlives the page using it.
    ManualTimerSource timers;
};

TEST_F(TaskStatisticsTest, AnEmptyTodayPageSaysSo)
{
    // No task is written: the seeded space holds the review item rv1 but no row in tasks, so
    // today's count is 0.
    startSpace();
    TaskStatisticsScreen* page = openPage(TaskStatistic::today);
    EXPECT_EQ(findByName<PageScaffold>(page, QString())->title(), QStringLiteral("今日事项明细"));
    ASSERT_NE(findByName(page, "statistic-details-today"), nullptr);
    EXPECT_EQ(text(page, "statistic-detail-date"), QStringLiteral("2026年9月1日 · 设备本地时间"));
    EXPECT_EQ(text(page, "statistic-detail-count"), QStringLiteral("今日事项 · 0 条"));
    EXPECT_EQ(text(page, "statistic-detail-description"),
              QStringLiteral("今天截止的待办、进行中任务，以及当前显示窗口内的复习行动。已超过截止时间的任务也会出现在「已逾期」中。"));
    EXPECT_EQ(findByName<QLabel>(page, "empty-headline")->text(), QStringLiteral("暂无今日事项"));
    EXPECT_TRUE(findByName(page, "statistic-detail-empty")->isVisible());
    EXPECT_FALSE(findByName(page, "statistic-detail-reload")->isVisible());
    EXPECT_FALSE(findByName(page, "statistic-detail-progress")->isVisible());
}

TEST_F(TaskStatisticsTest, ATaskWhoseDueTimePassesIsListedAtTheNextPageRefreshWithoutAnyAction)
{
    // Due at 08:00:10, ten seconds after the page opens, so at first only t-late, due at 07:00, is
    // overdue.
    putTask(task("t-soon", "交报名表", TaskStatus::todo, kNow + 10 * kSecond));
    putTask(task("t-late", "还书", TaskStatus::todo, kNow - kHourMs));
    startSpace();
    TaskStatisticsScreen* page = openPage(TaskStatistic::overdue);
    EXPECT_EQ(listed(page), QStringList({"t-late"}));
    EXPECT_EQ(text(page, "statistic-detail-count"), QStringLiteral("已逾期 · 1 条"));
    EXPECT_EQ(timers.active(timings::kPageRefresh), 1);
    TaskCard* late = page->cards().first();

    // The interval is passed in two steps: one second short of it the list must be unchanged, and
    // the last second brings the refresh.
    pass(timings::kPageRefresh - 1s);
    EXPECT_EQ(listed(page), QStringList({"t-late"}));
    pass(1s);
    EXPECT_EQ(listed(page), QStringList({"t-late", "t-soon"}));
    EXPECT_EQ(text(page, "statistic-detail-count"), QStringLiteral("已逾期 · 2 条"));
    // The card of a task that stays is the same card.
    EXPECT_EQ(page->cards().first(), late);
    // The task is due at 08:00:10; the label shows the time to the minute.
    EXPECT_EQ(findByName<QLabel>(page->cards().at(1), "task-card-due")->text(),
              QStringLiteral("已逾期 · 2026/09/01 08:00"));

    // Closing the page stops its timer.
    delete page;
    // A page that left its timer behind would still be counted here.
    EXPECT_EQ(timers.active(timings::kPageRefresh), 0);
}

TEST_F(TaskStatisticsTest, TheReturnToTheForegroundRebuildsAtOnce)
{
    // Due at 23:59 on 1 September, the last minute of the day that the page opens on.
    putTask(task("t-midnight", "交周报", TaskStatus::todo, kNow + 16 * kHourMs - kMinute));
    startSpace();
    TaskStatisticsScreen* page = openPage(TaskStatistic::today);
    EXPECT_EQ(listed(page), QStringList({"t-midnight"}));

    // Past midnight while the window was in the background: the day and the list move on return.
    clock.advance(17 * kHourMs);
    // The signals are emitted by hand, as the test application does not really leave the
    // foreground. Only the clock was advanced, by 17 hours to 01:00 on 2 September, so the refresh
    // timer cannot be what changes the list.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    flushEvents();
    // Going to the background rebuilds nothing, although the day has already changed.
    EXPECT_EQ(listed(page), QStringList({"t-midnight"}));
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    flushEvents();
    EXPECT_TRUE(listed(page).isEmpty());
    EXPECT_EQ(text(page, "statistic-detail-date"), QStringLiteral("2026年9月2日 · 设备本地时间"));
}

TEST_F(TaskStatisticsTest, ATaskCompletedTodayLeavesTheListWhenItIsReopenedFromItsCard)
{
    putTask(task("t-old", "旧事", TaskStatus::todo));
    putTask(task("t-new", "新事", TaskStatus::todo));
    startSpace();
    // The clock moves before each completion, giving 08:01 for t-old and 08:02 for t-new; with
    // equal times the order checked below would not be determined by them.
    clock.advance(kMinute);
    ASSERT_TRUE(await(tasks->setStatus(held("t-old"), TaskStatus::done)));
    clock.advance(kMinute);
    ASSERT_TRUE(await(tasks->setStatus(held("t-new"), TaskStatus::done)));

    TaskStatisticsScreen* page = openPage(TaskStatistic::completedToday);
    EXPECT_EQ(text(page, "statistic-detail-count"), QStringLiteral("今日完成 · 2 条"));
    // Newest completion first.
    EXPECT_EQ(listed(page), QStringList({"t-new", "t-old"}));
    clickCentre(findByName<IconButton>(page->cards().first(), "task-card-toggle"));
    flushEvents();
    EXPECT_EQ(listed(page), QStringList({"t-old"}));
    EXPECT_EQ(held("t-new").status(), TaskStatus::todo);
}

TEST_F(TaskStatisticsTest, ACardLeavingUnderTheFocusHandsItToTheNextCardAndTheLastToTheTitle)
{
    putTask(task("t1", "交报名表", TaskStatus::todo, kNow + kHourMs));
    putTask(task("t2", "还书", TaskStatus::todo, kNow + 2 * kHourMs));
    putTask(task("t3", "交周报", TaskStatus::todo, kNow + 3 * kHourMs));
    startSpace();
    TaskStatisticsScreen* page = openPage(TaskStatistic::today);
    ASSERT_EQ(listed(page), QStringList({"t1", "t2", "t3"}));
    // Looks up the inner Card, the widget that receives the focus, by task id on each call,
    // because completing a task changes the cards. Gives null for a task without a card.
    const auto cardOf = [page](const QString& id) -> QWidget* {
        for (TaskCard* card : page->cards()) {
            if (card->task().id() == id)
                return card->findChild<Card*>();
        }
        return nullptr;
    };
    // The focus is put on the toggle and Space is pressed there, so the card that leaves is the
    // one holding the focus; otherwise there would be nothing to hand on.
    const auto complete = [&](const QString& id) {
        QWidget* card = cardOf(id);
        auto* toggle = findByName<IconButton>(card, "task-card-toggle");
        toggle->setFocus(Qt::TabFocusReason);
        pressKey(toggle, Qt::Key_Space);
        flushEvents();
    };

    // The next card, the one before at the end, then the page's title once the list is empty.
    complete("t1");
    EXPECT_EQ(listed(page), QStringList({"t2", "t3"}));
    // Asks the window for its focus widget, not the application, so the check holds even if the
    // window is not the active one.
    EXPECT_EQ(window->focusWidget(), cardOf("t2"));
    complete("t3");
    // t3 was the last row and has no card after it, so the focus goes back to t2.
    EXPECT_EQ(window->focusWidget(), cardOf("t2"));
    complete("t2");
    ASSERT_TRUE(listed(page).isEmpty());
    QWidget* title = findByName<QLabel>(page, "page-title");
    EXPECT_EQ(window->focusWidget(), title);
    // The title takes the focus once no card is left, so it needs a name that a screen reader can
    // announce.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name), QStringLiteral("今日事项明细"));
}

TEST_F(TaskStatisticsTest, AFailedReadOffersAReloadAndKeepsTheCardsItHad)
{
    putTask(task("t-late", "还书", TaskStatus::todo, kNow - kHourMs));
    startSpace();
    TaskStatisticsScreen* page = openPage(TaskStatistic::overdue);
    ASSERT_EQ(listed(page), QStringList({"t-late"}));

    // With the table renamed the read really fails in the database, while the rows stay intact for
    // the later reload.
    db.execute(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_away"));
    await(tasks->load());
    flushEvents();
    EXPECT_EQ(text(page, "statistic-detail-message"), QStringLiteral("读取失败，你的数据没有被清空。请重试。"));
    auto* reload = findByName<QPushButton>(page, "statistic-detail-reload");
    EXPECT_TRUE(reload->isVisible());
    EXPECT_EQ(listed(page), QStringList({"t-late"}));

    // While the controller is busy the progress shows and the reload button does not.
    db.execute(QStringLiteral("ALTER TABLE tasks_away RENAME TO tasks"));
    // Being busy lasts only for the length of the load and is over when the click has been
    // processed, so it is checked from inside changed(). The flag limits this to the first busy
    // signal, and its check at the end proves that these expectations ran at all.
    bool seen = false;
    QObject::connect(tasks.get(), &TaskController::changed, page, [&] {
        if (tasks->busy() && !seen) {
            seen = true;
            EXPECT_TRUE(findByName(page, "statistic-detail-progress")->isVisible());
            EXPECT_FALSE(reload->isVisible());
        }
    });
    clickCentre(reload);
    flushEvents();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(findByName(page, "statistic-detail-progress")->isVisible());
    EXPECT_TRUE(text(page, "statistic-detail-message").isEmpty());
    EXPECT_FALSE(reload->isVisible());
    // The same task is listed after the successful read, now without the message and the reload
    // button.
    EXPECT_EQ(listed(page), QStringList({"t-late"}));
}

TEST_F(TaskStatisticsTest, HundredsOfListedTasksBuildOnlyTheCardsInViewAndKeepThemAcrossRebuilds)
{
    const QStringList ids = seedOverdue(400);
    TaskStatisticsScreen* page = openPage(TaskStatistic::overdue);
    EXPECT_EQ(text(page, "statistic-detail-count"), QStringLiteral("已逾期 · 400 条"));
    TaskCardList* list = page->list();
    ASSERT_EQ(list->count(), 400);
    const QList<TaskCard*> first = page->cards();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 40);
    // Counts every TaskCard below the page, whether or not cards() reports it, so cards that were
    // dropped from the list but never freed would show up here.
    EXPECT_LT(page->findChildren<TaskCard*>().size(), 60);
    EXPECT_EQ(first.first()->task().id(), ids.first());
    EXPECT_TRUE(inView(page, first.first()));
    // The column is as tall as all its rows: the page scrolls as a whole.
    EXPECT_GT(list->height(), 400 * 40);

    // The page refresh and a change of another task keep every built card and the place.
    QScrollBar* bar = scrollArea(page)->verticalScrollBar();
    // Half way down, so there are rows without cards both above and below, and a rebuild that lost
    // its place would show.
    bar->setValue(bar->maximum() / 2);
    flushEvents();
    const int position = bar->value();
    const QList<TaskCard*> middle = page->cards();
    pass(timings::kPageRefresh);
    // The changed task is the last row, far below the view. As doing it remains overdue, so the
    // number of rows stays at 400.
    ASSERT_TRUE(await(tasks->setStatus(held(ids.last()), TaskStatus::doing)));
    flushEvents();
    EXPECT_EQ(bar->value(), position);
    // Compares pointers: the card found for each task must be the very object from before the two
    // rebuilds, not an equal new one.
    for (TaskCard* card : middle)
        EXPECT_EQ(list->card(card->task().id()), card) << card->task().id().toStdString();

    // Scrolling to the end builds the last card and frees the first ones.
    bar->setValue(bar->maximum());
    flushEvents();
    TaskCard* last = list->card(ids.last());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(inView(page, last));
    // This card was built only after the status change, so it must show the new state from the
    // start.
    EXPECT_TRUE(findByName(last, "task-card-doing")->isVisible());
    // card() gives null for a listed task that has no card at the moment.
    EXPECT_EQ(list->card(ids.first()), nullptr);
    EXPECT_LT(page->findChildren<TaskCard*>().size(), 60);
}

TEST_F(TaskStatisticsTest, TabGoesDownAndUpTheWholeListAndTheLastCardHandsTheFocusBack)
{
    const QStringList ids = seedOverdue(120);
    TaskStatisticsScreen* page = openPage(TaskStatistic::overdue);
    // Makes sure that the walk starts with rows still unbuilt; otherwise tabbing would not show
    // that cards are built ahead of the focus.
    ASSERT_LT(page->cards().size(), ids.size());
    page->cards().first()->findChild<Card*>()->setFocus(Qt::TabFocusReason);
    flushEvents();
    EXPECT_EQ(tabThroughRows(scrollArea(page), taskOfCardAround, true, 6 * int(ids.size())), ids);

    // reveal() gives a card even for a row that had none, unlike card(), so the walk back can
    // start at the last row.
    TaskCard* last = page->list()->reveal(ids.last());
    ASSERT_NE(last, nullptr);
    last->findChild<Card*>()->setFocus(Qt::TabFocusReason);
    flushEvents();
    EXPECT_EQ(tabThroughRows(scrollArea(page), taskOfCardAround, false, 6 * int(ids.size())),
              QStringList(ids.crbegin(), ids.crend()));

    // Completed from the keyboard, the last card hands the focus to the one before it.
    last = page->list()->reveal(ids.last());
    auto* toggle = findByName<IconButton>(last, "task-card-toggle");
    toggle->setFocus(Qt::TabFocusReason);
    pressKey(toggle, Qt::Key_Space);
    flushEvents();
    EXPECT_EQ(page->list()->count(), ids.size() - 1);
    // Of 120 rows 119 are left, and index 118 of the old list is the neighbour above the completed
    // one.
    EXPECT_EQ(taskOfCardAround(window->focusWidget()), ids.at(ids.size() - 2));
    EXPECT_TRUE(inView(page, window->focusWidget()));
}

} // namespace
