// A student's path through the home screen on a real space: a new task with Ctrl+N, editing it
// from its card, completing it with the card's check mark (the counters move), and deleting it
// after the confirmation.

#include "home_fixture.h"

#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/menu_dialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace velorin;
using namespace velorin::test;

namespace {

class HomeTaskFlowTest : public HomeTest {
protected:
    // The editor and the card are built on another branch; until they are merged their
    // interface stubs have no controls, and the path cannot be walked.
    static bool isStub(const QWidget* widget) { return widget->findChildren<QWidget*>().isEmpty(); }

    // The card's button whose tooltip (its accessible name) is given.
    static QAbstractButton* cardButton(const TaskCard* card, const QString& toolTip)
    {
        for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
            if (button->toolTip() == toolTip || button->accessibleName() == toolTip)
                return button;
        }
        return nullptr;
    }

    // Saves the open editor with this title; false when it did not close.
    bool saveEditor(TaskEditor* editor, const QString& title)
    {
        auto* field = findByName<QLineEdit>(editor, QStringLiteral("task-title"));
        if (!field) {
            ADD_FAILURE() << "the editor has no task-title field";
            return false;
        }
        field->selectAll();
        field->del();
        typeText(field, title);
        QPointer<QWidget> guard(editor);
        if (!clickByName(editor, QStringLiteral("editor-submit")))
            return false;
        const bool closed = waitUntilClosed(guard);
        flushEvents();
        return closed;
    }

    // Picks an entry of the menu that the next click opens, whether it runs its own loop or not.
    void chooseFromNextMenu(const QString& entry)
    {
        auto* poll = new QTimer(window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, entry] {
            MenuDialog* menu = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<MenuDialog*>(window); shown && shown->isVisible())
                    menu = shown;
            }
            if (!menu)
                return;
            poll->stop();
            poll->deleteLater();
            for (QPushButton* button : menu->entries()) {
                if (button->text() == entry) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no menu entry " << entry.toStdString();
            menu->reject();
        });
        poll->start();
    }

    int count(TaskStatistic statistic) const { return page().counter(statistic)->count(); }
    qint64 liveRows() { return db().scalar(QStringLiteral("SELECT count(*) FROM tasks WHERE deleted_at IS NULL")).toLongLong(); }
};

TEST_F(HomeTaskFlowTest, CreateEditCompleteAndDeleteATaskFromTheHomeScreen)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Create with Ctrl+N.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    if (isStub(editor->bodyWidget())) {
        editor->reject();
        GTEST_SKIP() << "TaskEditor is still the interface stub on this branch; enable after merging the task screens";
    }
    ASSERT_TRUE(saveEditor(editor, QStringLiteral("写实验报告")));
    ASSERT_EQ(liveRows(), 1);
    const QString id = tasks().tasks().constFirst().id();

    // A task without due time is listed under 任务.
    home->navigate(1);
    flushEvents();
    ASSERT_EQ(listed(), QStringList({id}));
    TaskCard* card = page().list()->card(id);
    ASSERT_NE(card, nullptr);
    if (isStub(card))
        GTEST_SKIP() << "TaskCard is still the interface stub on this branch; enable after merging the task screens";

    // Edit it: a tap on the card opens the editor with the task.
    auto* surface = card->findChild<Card*>();
    ASSERT_NE(surface, nullptr);
    clickCentre(surface);
    auto* edit = waitForDialog<TaskEditor>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(saveEditor(edit, QStringLiteral("写物理实验报告")));
    card = page().list()->card(id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->task().title(), QStringLiteral("写物理实验报告"));
    EXPECT_EQ(card->task().revision(), 2);

    // Complete it from the card: it leaves the open list and counts as done today.
    home->navigate(0);
    flushEvents();
    EXPECT_EQ(count(TaskStatistic::completedToday), 0);
    home->navigate(1);
    flushEvents();
    QAbstractButton* check = cardButton(page().list()->card(id), QStringLiteral("标记完成"));
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(tasks().tasks().constFirst().status(), TaskStatus::done);
    EXPECT_TRUE(listed().isEmpty());
    home->navigate(0);
    flushEvents();
    EXPECT_EQ(count(TaskStatistic::completedToday), 1);

    // Delete it from the completed list after the confirmation.
    home->navigate(1);
    ASSERT_TRUE(clickByName(window.get(), "view-completed"));
    flushEvents();
    card = page().list()->card(id);
    ASSERT_NE(card, nullptr);
    QAbstractButton* more = cardButton(card, QStringLiteral("更多操作"));
    ASSERT_NE(more, nullptr);
    chooseFromNextMenu(QStringLiteral("删除任务"));
    QTest::mouseClick(more, Qt::LeftButton);
    auto* confirm = waitForDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(findByName<QLabel>(confirm, QStringLiteral("confirm-title"))->text(), QStringLiteral("删除这项任务？"));
    // "保留" keeps it.
    QPointer<QWidget> guard(confirm);
    QTest::mouseClick(confirm->noButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_EQ(liveRows(), 1);

    card = page().list()->card(id);
    ASSERT_NE(card, nullptr);
    chooseFromNextMenu(QStringLiteral("删除任务"));
    QTest::mouseClick(cardButton(card, QStringLiteral("更多操作")), Qt::LeftButton);
    confirm = waitForDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    guard = confirm;
    QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_EQ(liveRows(), 0);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(page().emptyState()->headline(), QStringLiteral("完成的事情，会收集在这里"));
    home->navigate(0);
    flushEvents();
    EXPECT_EQ(count(TaskStatistic::completedToday), 0);
}

} // namespace
