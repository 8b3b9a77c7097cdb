// The review actions page on a real space: the point and its source, arranging and updating,
// each action's window state as time passes, and the action buttons with their refusals.

#include "review_space.h"

#include "models/common/timings.h"
#include "ui/academic/learning_editors.h"
#include "ui/tasks/review_actions_screen.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/web_link_text.h"

#include <QComboBox>
#include <QGuiApplication>

#include <chrono>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// Fixture for driving the review actions page against a stored space with virtual time. A test
// seeds rows first, then calls open(), which starts the space if needed and puts the page into the
// window stack. From there it clicks real buttons and reads labels back by object name, using
// "<hidden>" for a label that is not shown. clock says what time it is and timers says when the
// page's refresh fires; they are separate, so a test can move one without the other.
class ReviewActionsTest : public ReviewSpaceTest {
protected:
    // The default ri1 is the review of the point k1 and the owner of the seeded actions; other ids
    // select a cancelled or archived source. Seed before calling this, because the space is
    // started here.
    ReviewActionsScreen& open(const QString& reviewId = QStringLiteral("ri1"), QSize size = kWideWindow)
    {
        // A test may have started the space itself, as the missing-source test does to delete k1
        // before the page exists. Starting it again here would replace the controllers that test
        // has already worked with.
        if (!tasks)
            startSpace();
        auto* page = new ReviewActionsScreen(*controller, *tasks, reviewId);
        // The timer source is set before the page enters the stack, so the refresh timer counts in
        // virtual time. passTime() and the timers.active() checks depend on it.
        page->setTimerSource(timers);
        screen = inStack(page, size);
        return *screen;
    }

    // Three actions of ri1: one whose window opens in an hour, one inside its window with a
    // planned start, a due time and notes, and a finished one from three days ago.
    void seedActions()
    {
        // The review rows come first, since the actions below refer to ri1.
        seedReviews();
        // Created an hour ago, which makes it the newest of the three and so the top card. With
        // kNow at 08:00 in Shanghai its window runs from 09:00 to 08:00 the next day.
        put(actionOf("a-future", QStringLiteral("复习：极限（晚上）"), kNow + kHour, kNow + kDay, TaskStatus::todo,
                     kNow - kHour));
        // kNow is the planned start and there is no planned end, so the card shows a single start
        // time instead of a range. The due time lies two hours ahead, at 10:00.
        put(actionOf("a-in", QStringLiteral("复习：极限"), kNow - kHour, kNow + kDay, TaskStatus::todo, kNow - 2 * kHour,
                     QStringLiteral("ri1"), kNow, std::nullopt, kNow + 2 * kHour,
                     QStringLiteral("做课后题 https://example.org/exercises")));
        // Here both ends of the planned period are given, 09:00 and 10:00 on 29 August, so the
        // card shows a range. The window closed two days ago.
        put(actionOf("a-done", QStringLiteral("复习：极限（上周）"), kNow - 3 * kDay, kNow - 2 * kDay, TaskStatus::done,
                     kNow - 3 * kDay, QStringLiteral("ri1"), kNow - 3 * kDay + kHour, kNow - 3 * kDay + 2 * kHour));
    }

    // Reads one line of an action's card and keeps two failures apart: an empty string means the
    // card itself is not there, "<hidden>" means the card exists but the line is absent or hidden.
    // isHidden() looks at the label's own flag, so a label inside a parent that is not on screen
    // still yields its text.
    QString cardLine(const QString& taskId, const QString& line) const
    {
        auto* card = find<QWidget>(QStringLiteral("review-action-") + taskId);
        if (!card)
            return QString();
        auto* label = findByName<QLabel>(card, line);
        return label && !label->isHidden() ? label->text() : QStringLiteral("<hidden>");
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }

    // Lets virtual and device time move together.
    void passTime(qint64 ms)
    {
        // The clock moves before the timers, so that a refresh fired by the timers already reads
        // the new time. The other way round, the page would redraw with the old time and the state
        // would lag by one tick.
        clock.advance(ms);
        timers.advance(std::chrono::milliseconds(ms));
        flushEvents();
    }

    // Set by open(). The page goes away with the stack, so this pointer must not be used after
    // stack.reset().
    ReviewActionsScreen* screen = nullptr;
};

// Reads the whole page once without input. The three seeded actions cover the variants of a card
// between them: no planned period, a start alone, a full range, and open against completed.
TEST_F(ReviewActionsTest, ShowsThePointItsSourceAndEachActionInTheSchoolZone)
{
    seedActions();
    open();
    EXPECT_EQ(screen->scaffold()->title(), QStringLiteral("复习行动"));
    EXPECT_EQ(textOf("review-actions-heading"), QStringLiteral("极限"));
    EXPECT_EQ(textOf("review-actions-source"), QStringLiteral("高等数学 · MATH101 · 2026 秋\nS1 · 讲课"));
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("知识点状态：未复习"));
    EXPECT_EQ(textOf("review-actions-zone"),
              QStringLiteral("以下时间按 Asia/Shanghai显示。窗口结束时刻不再进入普通待办。"));
    EXPECT_EQ(textOf("review-actions-archived"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("review-actions-missing"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（3）"));
    EXPECT_EQ(textOf("review-actions-empty"), QStringLiteral("<hidden>"));
    EXPECT_TRUE(button("arrange-review-action")->isEnabled());
    EXPECT_TRUE(button("update-review-state")->isEnabled());

    // Newest created first, top to bottom.
    const auto top = [this](const char* id) { return find<QWidget>(QString::fromUtf8(id))->mapTo(screen, QPoint()).y(); };
    // Vertical positions are compared in the page's own coordinates, so the order is checked as
    // laid out. The creation times are one hour, two hours and three days back, hence a-future,
    // a-in, a-done.
    EXPECT_LT(top("review-action-a-future"), top("review-action-a-in"));
    EXPECT_LT(top("review-action-a-in"), top("review-action-a-done"));

    EXPECT_EQ(cardLine("a-future", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口未开始"));
    EXPECT_EQ(cardLine("a-future", "review-action-window"),
              QStringLiteral("执行窗口：2026/09/01 09:00 ～ 2026/09/02 08:00"));
    // a-future was seeded without a planned start or end, so the period line is hidden instead of
    // left blank.
    EXPECT_EQ(cardLine("a-future", "review-action-period"), QStringLiteral("<hidden>"));
    EXPECT_EQ(cardLine("a-in", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口内"));
    EXPECT_EQ(cardLine("a-in", "review-action-period"), QStringLiteral("计划开始：2026/09/01 08:00"));
    EXPECT_EQ(cardLine("a-in", "review-action-due"), QStringLiteral("截止时间：2026/09/01 10:00"));
    EXPECT_EQ(cardLine("a-in", "review-action-completed"), QStringLiteral("<hidden>"));
    EXPECT_EQ(findByName<WebLinkText>(find<QWidget>("review-action-a-in"), "review-action-notes")->plainText(),
              QStringLiteral("做课后题 https://example.org/exercises"));
    // The action's status and its window state are independent: a finished action still reports
    // where the present moment lies relative to its window.
    EXPECT_EQ(cardLine("a-done", "review-action-state"), QStringLiteral("行动状态：已完成 · 窗口已结束"));
    EXPECT_EQ(cardLine("a-done", "review-action-period"),
              QStringLiteral("执行时段：2026/08/29 09:00 ～ 2026/08/29 10:00"));
    EXPECT_EQ(cardLine("a-done", "review-action-completed"), QStringLiteral("完成时间：2026/08/29 09:00"));
    // One button serves both directions, and its text names what the next click does, not the
    // present status.
    EXPECT_EQ(button("review-action-toggle-a-in")->text(), QStringLiteral("完成行动"));
    EXPECT_EQ(button("review-action-toggle-a-done")->text(), QStringLiteral("恢复待办"));
}

// Checks the static windowState() directly, without a page. The start belongs to the window and
// the end does not: for 1000 to 2000, the values 1000 and 1999 are inside, while 999 is before and
// 2000 is already over.
TEST_F(ReviewActionsTest, TheWindowIsHalfOpen)
{
    const VeloTask task = actionOf("a", QStringLiteral("复习"), 1'000, 2'000);
    // A copy of the task with its window end set to null, made through the row map. It keeps its
    // start at 1000, yet at 1500 it must read as having no window: one bound alone does not make
    // one.
    const VeloTask open = VeloTask::fromMap([&] {
        RowMap row = task.toMap();
        row.insert(QStringLiteral("visible_until"), QVariant());
        return row;
    }());
    // The cases point at the two local tasks above, which outlive the loop.
    struct Case {
        const VeloTask* task;
        qint64 now;
        const char* state;
    };
    const Case cases[] = {
        {&task, 999, "窗口未开始"}, {&task, 1'000, "窗口内"}, {&task, 1'999, "窗口内"},
        {&task, 2'000, "窗口已结束"}, {&open, 1'500, "未设置窗口"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReviewActionsScreen::windowState(*c.task, c.now), QString::fromUtf8(c.state)) << c.now;
}

// Follows a-future through its three window states with no click: first by the refresh timer, then
// by the application coming to the foreground. Both triggers must re-read the clock.
TEST_F(ReviewActionsTest, WindowStatesMoveWithTimeWithoutInput)
{
    seedActions();
    open();
    // Exactly one refresh timer runs while the page is open; a second would mean repeated redraws
    // that the last check of this test would have to see end as well.
    EXPECT_EQ(timers.active(timings::kPageRefresh), 1);
    // Up to the instant the window opens, then one tick: inside, at exactly its start.
    clock.advance(kHour - timings::kPageRefresh.count());
    flushEvents();
    // The clock stands one refresh interval before the opening. The timers have not been moved, so
    // no tick has happened yet.
    EXPECT_EQ(cardLine("a-future", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口未开始"));
    passTime(timings::kPageRefresh.count());
    EXPECT_EQ(cardLine("a-future", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口内"));

    // Back in the foreground the page is read at once, without waiting for the timer.
    clock.set(kNow + kDay);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    flushEvents();
    EXPECT_EQ(cardLine("a-future", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口已结束"));

    // Destroying the stack destroys the page. A timer that survived it would go on calling into a
    // deleted widget.
    stack.reset();
    flushEvents();
    EXPECT_EQ(timers.active(timings::kPageRefresh), 0) << "the timer ends with the page";
}

// Goes from an empty history through the editor to a stored action, accepting the suggested values
// untouched. It therefore also pins those defaults: the title built from the point's name and a
// window that starts now.
TEST_F(ReviewActionsTest, ArrangesAReviewActionThroughTheTaskEditor)
{
    seedReviews();
    open();
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（0）"));
    EXPECT_EQ(textOf("review-actions-empty"), QStringLiteral("还没有复习行动。点击“安排复习”，为这个知识点安排一次尝试。"));

    clickCentre(button("arrange-review-action"));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("安排复习"));
    // The editor may be deleted when it closes, so the guard tells whether it still exists. On a
    // timeout it is still there, and its error text explains the failed submit.
    QPointer<TaskEditor> guard(editor);
    clickCentre(findByName<QPushButton>(editor, "editor-submit"));
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(guard.data()))) << (guard ? guard->error().toStdString() : "");
    flushEvents();

    const QList<VeloTask> actions = tasks->reviewActions(QStringLiteral("ri1"));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().title(), QStringLiteral("复习：极限"));
    EXPECT_EQ(actions.first().visibleFrom(), kNow);
    // The list above comes from the controller; this query confirms that one row really reached
    // the database.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks WHERE review_item_id = 'ri1'")), 1);
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（1）"));
    EXPECT_EQ(textOf("review-actions-empty"), QStringLiteral("<hidden>"));
    // The window starts exactly at kNow, and the start counts as inside, so the new action is open
    // at once.
    EXPECT_EQ(cardLine(actions.first().id(), "review-action-state"), QStringLiteral("行动状态：待办 · 窗口内"));
    // The knowledge point's state does not change with an arranged action.
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("知识点状态：未复习"));
}

// Completing an action in the editor can also mark the point reviewed, but through a separate
// check box that is visible once the done status is chosen. One submit must then change both the
// task and the review item.
TEST_F(ReviewActionsTest, EditsAnActionAndMarksThePointReviewedWithIt)
{
    seedActions();
    open();
    clickCentre(button("review-action-edit-a-in"));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑复习行动"));
    QPointer<QWidget> guard(editor);
    clickCentre(findByName<QWidget>(editor, "task-status-done"));
    auto* mark = findByName<QCheckBox>(editor, "review-mark-reviewed");
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible());
    // On its box: a check box takes clicks on its box and text only.
    QTest::mouseClick(mark, Qt::LeftButton, Qt::NoModifier, QPoint(8, mark->height() / 2));
    EXPECT_TRUE(mark->isChecked());
    clickCentre(findByName<QPushButton>(editor, "editor-submit"));
    // The editor pointer is read only while the guard is still set, that is when the dialog failed
    // to close.
    ASSERT_TRUE(waitUntilClosed(guard)) << (guard ? editor->error().toStdString() : "");
    flushEvents();
    EXPECT_EQ(cardLine("a-in", "review-action-state"), QStringLiteral("行动状态：已完成 · 窗口内"));
    // The stored row is checked apart from the label, so a page that merely redrew itself would
    // not pass.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT status FROM review_items WHERE id = 'ri1'")).toString(),
              QStringLiteral("reviewed"));
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("知识点状态：已复习"));
}

TEST_F(ReviewActionsTest, UpdatesTheReviewStateThroughTheReviewEditor)
{
    seedReviews();
    open();
    clickCentre(button("update-review-state"));
    auto* editor = waitForDialog<ReviewEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->dateField()->text(), QStringLiteral("2026-09-01"));
    // findText() returns -1 for an unknown text, which would clear the choice, so the wording here
    // must match the entry exactly.
    editor->statusBox()->setCurrentIndex(editor->statusBox()->findText(QStringLiteral("复习中")));
    QPointer<QWidget> guard(editor);
    clickCentre(findByName<QPushButton>(editor, "editor-submit"));
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("知识点状态：复习中"));
}

// The toggle on the card differs from the editor: it changes the action alone. The point's status
// label is read after completing, and its revision is compared after both directions.
TEST_F(ReviewActionsTest, CompletesAndReopensAnActionWithoutTouchingThePoint)
{
    seedActions();
    open();
    // Taken before the first click. An equal revision at the end shows that neither toggle wrote
    // to the review item, even with a value that looks the same.
    const qint64 reviewRevision = revisionOf(QStringLiteral("review_items"), QStringLiteral("ri1"));
    clickCentre(button("review-action-toggle-a-in"));
    flushEvents();
    EXPECT_EQ(cardLine("a-in", "review-action-state"), QStringLiteral("行动状态：已完成 · 窗口内"));
    // The completion time is the current clock reading, still 08:00 because no time has passed in
    // this test.
    EXPECT_EQ(cardLine("a-in", "review-action-completed"), QStringLiteral("完成时间：2026/09/01 08:00"));
    EXPECT_EQ(button("review-action-toggle-a-in")->text(), QStringLiteral("恢复待办"));
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("知识点状态：未复习"));

    clickCentre(button("review-action-toggle-a-in"));
    flushEvents();
    EXPECT_EQ(cardLine("a-in", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口内"));
    EXPECT_EQ(button("review-action-toggle-a-in")->text(), QStringLiteral("完成行动"));
    EXPECT_EQ(revisionOf(QStringLiteral("review_items"), QStringLiteral("ri1")), reviewRevision);
}

// The page acts on the revision it loaded. Once the stored row has a newer one, the toggle must be
// refused, the message shown, and both the row and the card left as they were.
TEST_F(ReviewActionsTest, AStaleActionIsRefusedWithTheMessageAndNothingLost)
{
    seedActions();
    open();
    // Another writer moved the stored row on behind the controller's back.
    db.execute(QStringLiteral("UPDATE tasks SET revision = 2, updated_at = updated_at + 1 WHERE id = 'a-in'"));
    clickCentre(button("review-action-toggle-a-in"));
    flushEvents();
    EXPECT_EQ(textOf("review-actions-task-message"), QStringLiteral("记录已变化，请重新打开后重试。"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT status FROM tasks WHERE id = 'a-in'")).toString(), QStringLiteral("todo"));
    EXPECT_EQ(cardLine("a-in", "review-action-state"), QStringLiteral("行动状态：待办 · 窗口内"));
}

// Covers both answers to the confirmation. Keeping leaves three actions; deleting leaves two,
// while the point and the revision of its review item stay untouched.
TEST_F(ReviewActionsTest, DeletionAsksAndKeepsThePointAndItsReviewState)
{
    seedActions();
    open();
    const qint64 reviewRevision = revisionOf(QStringLiteral("review_items"), QStringLiteral("ri1"));
    clickCentre(button("review-action-delete-a-in"));
    auto* ask = waitForDialog<ConfirmDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(findByName<QLabel>(ask, "confirm-title")->text(), QStringLiteral("删除这次复习行动？"));
    EXPECT_EQ(findByName<QLabel>(ask, "confirm-text")->text(),
              QStringLiteral("“复习：极限”将从行动历史和任务列表移除，当前没有恢复入口。知识点和复习状态保留。"
                             "如果只是不再执行，可以在编辑中将状态改为“已取消”。"));
    EXPECT_EQ(ask->noButton()->text(), QStringLiteral("保留"));
    // Watched through a guard because the dialog may be deleted on closing.
    QPointer<QWidget> asked(ask);
    clickCentre(ask->noButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（3）"));

    clickCentre(button("review-action-delete-a-in"));
    ask = waitForDialog<ConfirmDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->yesButton()->text(), QStringLiteral("删除行动"));
    // The first dialog has closed, so the guard is pointed at the second one before its button is
    // clicked.
    asked = ask;
    clickCentre(ask->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（2）"));
    EXPECT_EQ(findByName<QWidget>(stack.get(), "review-action-a-in"), nullptr);
    // Deletion is a mark, not a removal: the row remains with deleted_at set, and the history
    // simply stops listing it.
    EXPECT_FALSE(db.scalar(QStringLiteral("SELECT deleted_at FROM tasks WHERE id = 'a-in'")).isNull());
    EXPECT_EQ(revisionOf(QStringLiteral("review_items"), QStringLiteral("ri1")), reviewRevision);
    EXPECT_TRUE(controller->content(QStringLiteral("k1")));
}

// The buttons write through the tasks controller, yet they must wait for the academic one too.
// Each controller is made busy in turn, and the buttons must come back once both are idle.
TEST_F(ReviewActionsTest, EveryActionButtonIsDisabledWhileEitherControllerIsBusy)
{
    seedActions();
    open();
    const QStringList names{"review-action-edit-a-in", "review-action-toggle-a-in", "review-action-delete-a-in",
                            "arrange-review-action"};
    // Returns the enabled names in the order of the list, so comparing with names means that all
    // four are enabled and comparing with an empty list means that none is.
    const auto enabled = [this, names] {
        QStringList on;
        for (const QString& name : names) {
            if (button(name)->isEnabled())
                on.append(name);
        }
        return on;
    };
    EXPECT_EQ(enabled(), names);
    QStringList duringTasks;
    QStringList duringAcademic;
    whileBusy(*tasks, [&] { duringTasks = enabled(); });
    whileBusy(*controller, [&] { duringAcademic = enabled(); });
    // Both loads are awaited so that the last comparison sees idle controllers.
    await(tasks->load());
    await(controller->load());
    EXPECT_EQ(duringTasks, QStringList());
    // A busy academic controller also makes learning uneditable, so arranging waits too.
    EXPECT_EQ(duringAcademic, QStringList());
    EXPECT_EQ(enabled(), names);
}

TEST_F(ReviewActionsTest, AnArchivedCourseMakesTheHistoryReadOnly)
{
    seedReviews();
    // An open action inside its window, which would normally be editable. The archived course is
    // thus the reason its buttons are disabled.
    put(actionOf("a-old", QStringLiteral("复习：旧知识"), kNow - kHour, kNow + kDay, TaskStatus::todo, 1'000,
                 QStringLiteral("ri5"), std::nullopt, std::nullopt, std::nullopt, QString(), QStringLiteral("c-arch")));
    open(QStringLiteral("ri5"));
    EXPECT_EQ(textOf("review-actions-archived"), QStringLiteral("课程或学期已归档，行动历史只读，恢复后可修改。"));
    // Archived and missing are separate notices: an archived source can still be read, so the
    // missing one stays hidden.
    EXPECT_EQ(textOf("review-actions-missing"), QStringLiteral("<hidden>"));
    EXPECT_FALSE(button("arrange-review-action")->isEnabled());
    EXPECT_FALSE(button("update-review-state")->isEnabled());
    for (const char* name : {"review-action-edit-a-old", "review-action-toggle-a-old", "review-action-delete-a-old"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
}

// Cancelling a session, unlike archiving its course, does not lock the page: the source line names
// it and arranging stays possible.
TEST_F(ReviewActionsTest, ACancelledSessionIsNamedInTheSource)
{
    seedReviews();
    open(QStringLiteral("ri4"));
    EXPECT_EQ(textOf("review-actions-source"), QStringLiteral("高等数学 · MATH101 · 2026 秋\nS2 · 讲课 · 课次已取消"));
    EXPECT_TRUE(button("arrange-review-action")->isEnabled());
}

TEST_F(ReviewActionsTest, AMissingSourceKeepsTheHistoryInDeviceTime)
{
    seedActions();
    // The device is given a zone other than the school's, so the times show which of the two is
    // used. With Shanghai on both sides the fallback would be invisible.
    zone = std::make_unique<FixedDeviceZone>("Europe/Berlin");
    startSpace();
    // The point is deleted before the page opens, which needs a running space; open() then finds
    // it started and uses it as it is.
    ASSERT_TRUE(run(controller->deleteContent(*controller->content(QStringLiteral("k1")))));
    open();
    EXPECT_EQ(textOf("review-actions-heading"), QStringLiteral("来源知识点已删除或暂时无法读取"));
    EXPECT_EQ(textOf("review-actions-source"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("review-actions-status"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("review-actions-missing"),
              QStringLiteral("来源知识点或课次已删除或暂时无法读取。原行动记录保留，当前不可编辑。"));
    EXPECT_EQ(textOf("review-actions-zone"), QStringLiteral("以下时间按设备本地时区显示。窗口结束时刻不再进入普通待办。"));
    EXPECT_FALSE(button("arrange-review-action")->isEnabled());
    EXPECT_FALSE(button("update-review-state")->isEnabled());
    EXPECT_EQ(textOf("review-actions-history"), QStringLiteral("行动历史（3）"));
    // 2026-09-01 01:00 UTC is 03:00 in Berlin's summer time.
    EXPECT_EQ(cardLine("a-future", "review-action-window"),
              QStringLiteral("执行窗口：2026/09/01 03:00 ～ 2026/09/02 02:00"));
}

// Builds its own stack instead of calling open(), since saveScreenshots() works on the whole
// window. Two images are expected.
TEST_F(ReviewActionsTest, Screenshots)
{
    seedActions();
    startSpace();
    auto* page = new ReviewActionsScreen(*controller, *tasks, QStringLiteral("ri1"));
    page->setTimerSource(timers);
    PageStack window;
    // A blank page goes underneath, so the review page is not the first one in the stack.
    window.push(new QWidget);
    window.push(page);
    EXPECT_EQ(saveScreenshots(window, QStringLiteral("tasks"), QStringLiteral("review-actions-screen"),
                              ScreenshotHeight::Content)
                  .size(),
              2);
}

} // namespace
