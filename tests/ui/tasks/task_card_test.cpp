/*
 * Clicks task cards as a student would and checks both what they show and what the tasks table
 * holds afterwards. A test writes its rows first, then starts the space, then builds cards through
 * the fixture, which looks the task up among those the controller holds. The cards sit on the
 * first page of a real page stack, so a course chip has somewhere to push its page. After a write
 * the test hands the card the new task itself before it reads the card again.
 */
#include "task_screens_fixture.h"

#include "support/async.h"
#include "ui/widgets/page_stack.h"
#include "ui/tasks/task_card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/menu_dialog.h"
#include "ui/widgets/page_scaffold.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;
using namespace velorin::test::screens;

namespace {

class TaskCardTest : public TaskScreensTest {
protected:
    void SetUp() override
    {
        // The window comes from the base fixture, so its set-up runs before the stack is parented
        // to it.
        TaskScreensTest::SetUp();
        seedSpace();
        stack = new PageStack(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        list = new QWidget;
        listLayout = new QVBoxLayout(list);
        // The stretch takes the spare height, so the cards keep their own at the top. It has to
        // stay the last item, because cardOf inserts just before it.
        listLayout->addStretch(1);
        stack->push(list);
        flushEvents();
    }

    // The row must be stored and the space started before this is called, because the card is
    // built from the held task. The list's layout makes the card a child of the list, so the
    // caller doesn't delete it.
    TaskCard* cardOf(const QString& id)
    {
        auto* card = new TaskCard(held(id), clock.now(), *tasks, *controller, *personal, list);
        // With the stretch alone the count is 1 and the card goes to index 0. The next card goes
        // to index 1, so cards keep the order in which they were made.
        listLayout->insertWidget(listLayout->count() - 1, card);
        // A child added to a parent that is already visible isn't shown at once, and clicks need
        // it on screen.
        card->show();
        flushEvents();
        return card;
    }
    // What a list does when the controllers notify.
    void refresh(TaskCard* card)
    {
        card->setTask(held(card->task().id()), clock.now());
        flushEvents();
    }

    // Opens the menu, notes the entries' object names in display order and closes it again. If no
    // menu opens the list is empty, so the comparison fails without a crash.
    static QStringList menuEntries(TaskCard* card)
    {
        clickCentre(findByName<IconButton>(card, "task-card-menu"));
        flushEvents();
        QStringList names;
        if (MenuDialog* menu = card->menu()) {
            for (QPushButton* entry : menu->entries())
                names.append(entry->objectName());
            // Rejecting closes the menu without choosing an entry, which leaves the task as it was
            // and the card free for the next click.
            menu->reject();
            flushEvents();
        }
        return names;
    }
    // A failed ASSERT returns from this helper alone. The calling test goes on, and its own status
    // check then fails as well.
    static void chooseEntry(TaskCard* card, const QString& name)
    {
        clickCentre(findByName<IconButton>(card, "task-card-menu"));
        flushEvents();
        ASSERT_NE(card->menu(), nullptr);
        QPushButton* entry = card->menu()->entry(name);
        ASSERT_NE(entry, nullptr) << name.toStdString();
        clickCentre(entry);
        flushEvents();
    }
    // A missing label and a hidden one both read as empty. Visibility is taken relative to the
    // card, so it doesn't depend on the window around it.
    static QString text(TaskCard* card, const QString& name)
    {
        auto* label = findByName<QLabel>(card, name);
        return label && label->isVisibleTo(card) ? label->text() : QString();
    }
    static bool shows(TaskCard* card, const QString& name)
    {
        QWidget* widget = findByName(card, name);
        return widget && widget->isVisibleTo(card);
    }
    // Reads the row itself, so a check proves that the write reached the database and not just the
    // controller's memory.
    QString status(const QString& id)
    {
        return db.scalar(QStringLiteral("SELECT status FROM tasks WHERE id=?"), {id}).toString();
    }

    PageStack* stack = nullptr;
    QWidget* list = nullptr;
    QVBoxLayout* listLayout = nullptr;
};

const qint64 k0900 = kNow + kHourMs;            // 2026-09-01 09:00 Shanghai
// 10:30 Shanghai, which is 08:00 plus two hours and thirty minutes.
const qint64 k1030 = kNow + 2 * kHourMs + 30 * kMinute;

// Six tasks cover done, cancelled, overdue, a start alone, a start with an end, and a review
// action. All the rows are stored before the space starts, and one loop then checks a card for
// each.
TEST_F(TaskCardTest, EachStateShowsItsBadgesDueLineAndMenu)
{
    // Due a day ahead, yet the due line is expected to give the completion time instead.
    putTask(task("t-done", "交作业", TaskStatus::done, kNow + kDayMs));
    // Its due time passed a day ago, but a cancelled task must not read as overdue, so its colour
    // stays the normal one.
    putTask(task("t-cancelled", "社团招新", TaskStatus::cancelled, kNow - kDayMs, TaskCategory::club));
    putTask(task("t-late", "实验报告", TaskStatus::doing, kNow - kHourMs, TaskCategory::study, QStringLiteral("c1"),
                 QStringLiteral("数据处理\n误差分析")));
    putTask(task("t-open", "买台灯", TaskStatus::todo, std::nullopt, TaskCategory::personal, std::nullopt, QString(),
                 k0900));
    putTask(task("t-slot", "小组讨论", TaskStatus::todo, kNow + kDayMs, TaskCategory::administrative, std::nullopt,
                 QString(), k0900, k1030));
    putTask(screens::reviewTask("t-review"));
    startSpace();

    // An empty time means that no execution time is shown. The badges follow the order of
    // allBadges, the menu follows the order on screen, and doneTitle also decides which toggle
    // icon is expected.
    struct Case {
        const char* id;
        bool doneTitle;
        QString toggleTip;
        QStringList badges;
        QString time;
        QString due;
        QColor dueColour;
        QStringList menu;
    };
    const QString normalDue = QStringLiteral("截止 2026/09/02 08:00");
    const QList<Case> cases{
        {"t-done", true, "恢复为待办", {"task-card-category"}, {}, "完成于 2026/09/01 07:00", theme::kDueNormal,
         {"task-menu-edit", "task-menu-delete"}},
        {"t-cancelled", false, "恢复为待办", {"task-card-category", "task-card-cancelled"}, {},
         "截止 2026/08/31 08:00", theme::kDueNormal, {"task-menu-edit", "task-menu-restore", "task-menu-delete"}},
        {"t-late", false, "标记完成", {"task-card-course", "task-card-category", "task-card-doing"}, {},
         "已逾期 · 2026/09/01 07:00", theme::kDueOverdue, {"task-menu-edit", "task-menu-cancel", "task-menu-delete"}},
        {"t-open", false, "标记完成", {"task-card-category"}, "执行 2026/09/01 09:00（开始时刻）", "未设截止时间",
         theme::kDueNormal, {"task-menu-edit", "task-menu-cancel", "task-menu-delete"}},
        {"t-slot", false, "标记完成", {"task-card-category"}, "执行 2026/09/01 09:00–2026/09/01 10:30", normalDue,
         theme::kDueNormal, {"task-menu-edit", "task-menu-cancel", "task-menu-delete"}},
        {"t-review", false, "标记完成", {"task-card-course", "task-card-category", "task-card-review"}, {},
         "未设截止时间", theme::kDueNormal, {"task-menu-edit", "task-menu-cancel", "task-menu-delete"}},
    };
    // Holds every badge name used in the cases, so a badge that shows without being expected fails
    // the comparison just as a missing one does.
    const QStringList allBadges{"task-card-course", "task-card-category", "task-card-review", "task-card-cancelled",
                                "task-card-doing"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TaskCard* card = cardOf(QString::fromLatin1(c.id));
        EXPECT_EQ(card->objectName(), QStringLiteral("task-") + QLatin1String(c.id));
        EXPECT_EQ(findByName<QLabel>(card, "task-card-title")->property("textRole").toString(),
                  c.doneTitle ? QStringLiteral("done") : QStringLiteral("body"));
        auto* toggle = findByName<IconButton>(card, "task-card-toggle");
        EXPECT_EQ(toggle->toolTip(), c.toggleTip);
        // The icon follows completion, not the tooltip: the cancelled card offers to restore the
        // task, yet keeps the unchecked circle.
        EXPECT_EQ(toggle->iconName(), c.doneTitle ? QStringLiteral("check_circle-fill")
                                                  : QStringLiteral("radio_button_unchecked"));
        QStringList badges;
        for (const QString& name : allBadges) {
            if (shows(card, name))
                badges.append(name);
        }
        EXPECT_EQ(badges, c.badges);
        // The execution time may be split over two labels. A hidden one reads as empty, so one
        // joined string covers no time, a start alone and a whole range.
        EXPECT_EQ(text(card, "task-card-time") + text(card, "task-card-time-end"), c.time);
        EXPECT_EQ(text(card, "task-card-due"), c.due);
        EXPECT_EQ(findByName<QLabel>(card, "task-card-due")->palette().color(QPalette::WindowText), c.dueColour);
        EXPECT_EQ(menuEntries(card), c.menu);
    }

    // The notes: at most two lines, in small text; the course chip names the course and its label.
    TaskCard* late = findByName<TaskCard>(list, "task-t-late");
    // The accessible name carries both lines with their line break, however much of them the label
    // has room to draw.
    auto* notes = findByName<QWidget>(late, "task-card-notes");
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("数据处理\n误差分析"));
    auto* chip = findByName<Chip>(late, "task-card-course");
    EXPECT_EQ(chip->text(), QStringLiteral("高等数学"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("高等数学 · MATH101 · 2026 秋"));
    EXPECT_EQ(findByName<Chip>(late, "task-card-category")->text(), QStringLiteral("学习"));
}

// Takes one task from to-do to done and back, then to cancelled and back, and finally deletes it.
// The card is refreshed after each status change, so the next click acts on the current task.
TEST_F(TaskCardTest, ItsActionsGoThroughTheControllerAndADeletionAsksFirst)
{
    putTask(task("t1", "背单词", TaskStatus::todo, kNow + kDayMs));
    startSpace();
    TaskCard* card = cardOf("t1");

    clickCentre(findByName<IconButton>(card, "task-card-toggle"));
    flushEvents();
    EXPECT_EQ(status("t1"), QStringLiteral("done"));
    refresh(card);
    // The clock stands at 08:00, so that is the completion time, and it replaces the due time of
    // the next day.
    EXPECT_EQ(text(card, "task-card-due"), QStringLiteral("完成于 2026/09/01 08:00"));
    clickCentre(findByName<IconButton>(card, "task-card-toggle"));
    flushEvents();
    EXPECT_EQ(status("t1"), QStringLiteral("todo"));
    refresh(card);

    chooseEntry(card, "task-menu-cancel");
    EXPECT_EQ(status("t1"), QStringLiteral("cancelled"));
    refresh(card);
    EXPECT_TRUE(shows(card, "task-card-cancelled"));
    chooseEntry(card, "task-menu-restore");
    EXPECT_EQ(status("t1"), QStringLiteral("todo"));
    refresh(card);

    // "保留", or a click outside the question, deletes nothing.
    for (bool outside : {false, true}) {
        chooseEntry(card, "task-menu-delete");
        auto* ask = waitForDialog<ConfirmDialog>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(findByName<QLabel>(ask, "confirm-title")->text(), QStringLiteral("删除这项任务？"));
        EXPECT_EQ(findByName<QLabel>(ask, "confirm-text")->text(),
                  QStringLiteral("“背单词”将从任务列表移除（当前没有恢复入口）。如果只是做完了，可以选择标记完成。"));
        EXPECT_EQ(ask->noButton()->text(), QStringLiteral("保留"));
        if (outside)
            clickOutside(ask);
        else
            clickCentre(ask->noButton());
        flushEvents();
        EXPECT_EQ(liveTasks(), 1);
    }
    chooseEntry(card, "task-menu-delete");
    auto* ask = waitForDialog<ConfirmDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->yesButton()->text(), QStringLiteral("删除"));
    clickCentre(ask->yesButton());
    flushEvents();
    EXPECT_EQ(liveTasks(), 0);
    // The row is gone from the count of live tasks, and the controller's own list must have
    // dropped it too.
    EXPECT_TRUE(tasks->tasks().isEmpty());
}

TEST_F(TaskCardTest, ATapEditsTheTaskUnlessTheControllerIsBusy)
{
    putTask(task("t1", "背单词"));
    putTask(task("t2", "跑步"));
    startSpace();
    TaskCard* card = cardOf("t1");

    bool tapped = false;
    // The changed signal is the moment at which the controller can be caught busy. The write
    // belongs to t2, so the tap on t1 is refused because of the controller and not because of t1's
    // own state.
    QObject::connect(tasks.get(), &TaskController::changed, card, [&] {
        if (tasks->busy() && !tapped) {
            // Set before the refresh, because that runs the event loop and may bring another
            // changed signal into this lambda.
            tapped = true;
            refresh(card);
            clickCentre(findByName<QLabel>(card, "task-card-title"));
        }
    });
    ASSERT_TRUE(await(tasks->setStatus(held("t2"), TaskStatus::done)));
    ASSERT_TRUE(tapped);
    flushEvents();
    // A short wait is enough, since no editor is expected to open.
    EXPECT_EQ(waitForDialog<TaskEditor>(50), nullptr);

    refresh(card);
    clickCentre(findByName<QLabel>(card, "task-card-title"));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑任务"));
    EXPECT_EQ(findByName<QLineEdit>(editor, "task-title")->text(), QStringLiteral("背单词"));
    QPointer<QWidget> guard(editor);
    clickCentre(editor->cancelButton());
    EXPECT_TRUE(waitUntilClosed(guard));
}

// An assignment of an archived course has its toggle and menu disabled, but its chip must still
// open the course. A study task whose course was deleted keeps its toggle and simply has no chip.
TEST_F(TaskCardTest, ATaskThatCannotBeEditedKeepsItsCourseChipWorking)
{
    putTask(task("t-arch", "物理作业", TaskStatus::todo, kNow + kDayMs, TaskCategory::assignment,
                 QStringLiteral("c-arch")));
    // A deleted course is not in the snapshot: no chip.
    put(course("c-gone", "BIO101", "生物", "sem-1", 1, std::nullopt, kNow - kDayMs));
    putTask(task("t-gone", "生物笔记", TaskStatus::todo, std::nullopt, TaskCategory::study, QStringLiteral("c-gone")));
    startSpace();

    TaskCard* gone = cardOf("t-gone");
    EXPECT_FALSE(shows(gone, "task-card-course"));
    EXPECT_TRUE(findByName<IconButton>(gone, "task-card-toggle")->isEnabled());

    TaskCard* card = cardOf("t-arch");
    EXPECT_FALSE(findByName<IconButton>(card, "task-card-toggle")->isEnabled());
    EXPECT_FALSE(findByName<IconButton>(card, "task-card-menu")->isEnabled());
    auto* chip = findByName<Chip>(card, "task-card-course");
    ASSERT_TRUE(chip->isVisibleTo(card));
    EXPECT_TRUE(chip->isEnabled());
    clickCentre(chip);
    flushEvents();
    // Depth 2 is the list page plus the course page that the chip pushed.
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("course-detail"));
    EXPECT_EQ(static_cast<PageScaffold*>(stack->top())->title(), QStringLiteral("大学物理"));
    // The click on the chip opened the course and left the task's status alone.
    EXPECT_EQ(status("t-arch"), QStringLiteral("todo"));
}

} // namespace
