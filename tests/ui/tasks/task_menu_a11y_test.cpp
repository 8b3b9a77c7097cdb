// The task card's menu as a screen reader meets it: "更多操作" pressed through the accessible
// tree opens a dialog window of that name among the application's windows, its entries are
// buttons it can press, the keyboard starts on the first one, and its choices reach the
// controller; the deletion question that follows is read and answered the same way. The menu
// goes with its card.

#include "task_screens_fixture.h"

#include "support/accessible_tree.h"
#include "ui/widgets/page_stack.h"
#include "ui/tasks/task_card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/menu_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;
using namespace velorin::test::screens;

namespace {

// Fixture that gives one real TaskCard a place in a shown window: a PageStack fills the window and
// holds a plain list page. SetUp() only seeds the academic data; a test adds its tasks, calls
// startSpace(), and only then menuCard().
class TaskMenuA11yTest : public TaskScreensTest {
protected:
    void SetUp() override
    {
        // The base SetUp() comes first because it creates and shows the window that everything
        // below is attached to.
        TaskScreensTest::SetUp();
        seedSpace();
        menuStack = new PageStack(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(menuStack);
        menuList = new QWidget;
        menuListLayout = new QVBoxLayout(menuList);
        // The stretch stays last, so cards inserted before it sit at the top at their own height
        // instead of being spread over the page.
        menuListLayout->addStretch(1);
        menuStack->push(menuList);
        (void)QTest::qWaitForWindowActive(window.get());
        flushEvents();
    }

    // Needs startSpace() to have run: the card takes references to the three controllers, and
    // held() throws when the loaded list lacks the id.
    TaskCard* menuCard(const QString& id)
    {
        auto* card = new TaskCard(held(id), clock.now(), *tasks, *controller, *personal, menuList);
        menuListLayout->insertWidget(0, card);
        // The list is already on screen when the card joins it, so the card is shown explicitly.
        card->show();
        flushEvents();
        return card;
    }

    // Presses the named button of the window's tree, or fails.
    static bool pressNamed(const QString& name)
    {
        // The role matters as much as the name: once the menu is open, "更多操作" names both the
        // card's button and the dialog. A missing node is recorded with a dump of the tree and
        // gives false, so the caller's ASSERT_TRUE ends the test.
        QAccessibleInterface* node = AccessibleTree::find(name, QAccessible::Button);
        EXPECT_NE(node, nullptr) << name.toStdString() << " missing:\n" << AccessibleTree::dump().toStdString();
        return node && AccessibleTree::press(node);
    }

    // Compares the object behind each window, not its name, so another window with the same title
    // does not count.
    static bool isWindowOfTree(const QWidget* dialog)
    {
        const auto windows = AccessibleTree::windows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [dialog](QAccessibleInterface* window) { return window->object() == dialog; });
    }

    // Reads the row itself, not the controller's list, so a match proves that the choice was
    // written to the database.
    QString statusOf(const QString& id)
    {
        return db.scalar(QStringLiteral("SELECT status FROM tasks WHERE id=?"), {id}).toString();
    }

    PageStack* menuStack = nullptr;
    QWidget* menuList = nullptr;
    QVBoxLayout* menuListLayout = nullptr;
};

TEST_F(TaskMenuA11yTest, TheMenuAndTheQuestionAfterItAreWindowsAScreenReaderCanPress)
{
    // Due a day after kNow, so the card starts as an open task that is not overdue.
    putTask(task("t1", "背单词", TaskStatus::todo, kNow + kDayMs));
    startSpace();
    TaskCard* card = menuCard("t1");

    ASSERT_TRUE(pressNamed(QStringLiteral("更多操作")));
    MenuDialog* menu = card->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(isWindowOfTree(menu)) << AccessibleTree::dump().toStdString();
    EXPECT_NE(AccessibleTree::find(QStringLiteral("更多操作"), QAccessible::Dialog), nullptr);
    for (const QString& entry : {QStringLiteral("编辑任务"), QStringLiteral("取消任务"), QStringLiteral("删除任务")})
        EXPECT_NE(AccessibleTree::find(entry, QAccessible::Button), nullptr) << entry.toStdString();
    (void)QTest::qWaitFor([menu] { return QApplication::activeWindow() == menu; });
    // QApplication::focusWidget() is null while no window of the application is active, which is
    // why the wait for the menu's activation comes before this check.
    EXPECT_EQ(QApplication::focusWidget(), menu->entry(QStringLiteral("task-menu-edit")));

    // The QPointer turns null when the menu is destroyed, so the wait can watch the menu go; the
    // raw menu pointer is not used after this. The guard is pointed at the question further down
    // for the same purpose.
    QPointer<QWidget> guard(menu);
    ASSERT_TRUE(pressNamed(QStringLiteral("取消任务")));
    ASSERT_TRUE(waitUntilClosed(guard));
    // Polled, because the menu may be closed before the status has reached the table.
    EXPECT_TRUE(QTest::qWaitFor([this] { return statusOf(QStringLiteral("t1")) == QStringLiteral("cancelled"); }));
    // The bare list of this fixture has no code that refreshes its cards, so the test hands the
    // card the controller's current copy, now cancelled, before opening the menu again.
    card->setTask(held(QStringLiteral("t1")), clock.now());
    flushEvents();

    ASSERT_TRUE(pressNamed(QStringLiteral("更多操作")));
    ASSERT_TRUE(pressNamed(QStringLiteral("删除任务")));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(isWindowOfTree(question));
    EXPECT_TRUE(AccessibleTree::readsText(QStringLiteral("删除这项任务？")));
    guard = question;
    ASSERT_TRUE(pressNamed(QStringLiteral("删除")));
    ASSERT_TRUE(waitUntilClosed(guard));
    // liveTasks() counts rows without deleted_at, so a row that is kept but marked as deleted also
    // gives 0.
    EXPECT_TRUE(QTest::qWaitFor([this] { return liveTasks() == 0; }));
}

TEST_F(TaskMenuA11yTest, TheMenuGoesWithItsCard)
{
    putTask(task("t1", "背单词", TaskStatus::todo, kNow + kDayMs));
    startSpace();
    TaskCard* card = menuCard("t1");
    ASSERT_TRUE(pressNamed(QStringLiteral("更多操作")));
    // Held in a QPointer from the start, since the test expects the menu to be destroyed while it
    // still has the pointer.
    QPointer<QWidget> menu(card->menu());
    ASSERT_FALSE(menu.isNull());
    // A rebuilt list lets the card go.
    card->hide();
    // deleteLater() only schedules the deletion; the card goes when the events are processed on
    // the next line.
    card->deleteLater();
    flushEvents();
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(AccessibleTree::find(QStringLiteral("更多操作"), QAccessible::Dialog), nullptr);
    // A cover that is hidden but not yet deleted is accepted; one still visible would lie over the
    // window with no menu to close.
    for (const QWidget* cover : window->findChildren<QWidget*>(QStringLiteral("popup-cover")))
        EXPECT_FALSE(cover->isVisible()) << "the menu's cover stayed over the window";
    // Losing the card closes the menu without carrying out any of its entries, so the task is
    // still there.
    EXPECT_EQ(liveTasks(), 1);
}

} // namespace
