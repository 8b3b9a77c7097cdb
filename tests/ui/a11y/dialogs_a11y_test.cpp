// Every kind of dialog of the kit as a screen reader meets it: a window among the application's
// accessible children (never a left-out popup), named by its title, reading its text, with its
// buttons pressable, the keyboard focus on a control inside it and Tab kept inside; pressing its
// dismissing button through the tree answers no. The light-dismiss kinds still close on a click
// outside, and that click never reaches the page below.

#include "dialogs_fixture.h"

#include "support/async.h"
#include "support/screenshot.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/menu_dialog.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/web_link_text.h"
#include "ui/widgets/wrap_label.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

// An editor of one field, as every editor of the program is built.
class DialogKindsEditor : public EditorDialog {
public:
    // The title given here and the submit text below must stay equal to those in the "editor" row
    // of dialogKinds(), which looks them up by name.
    explicit DialogKindsEditor(QWidget* parent) : EditorDialog(QStringLiteral("新建任务"), parent)
    {
        setSubmitTexts(QStringLiteral("保存任务"));
        auto* name = new QLineEdit;
        name->setObjectName(QStringLiteral("kinds-name"));
        body()->addWidget(new FormField(QStringLiteral("任务名称"), name));
        auto* notes = new QLineEdit;
        notes->setObjectName(QStringLiteral("kinds-notes"));
        body()->addWidget(new FormField(QStringLiteral("备注"), notes));
    }

protected:
    // The tests only cancel or reject this editor, so no save has to work; the answer is a bare
    // false.
    QCoro::Task<bool> submit() override { co_return false; }
};

// Whether the opened dialog has been answered with "no answer" (false, none, rejected).
using AnsweredNone = std::function<bool()>;

// Turns a task of any answer type into one question that fits every row: was the answer "none"?
// The returned function is asked once, after the dialog has closed, because it waits for the task
// and uses it up.
template <typename T> AnsweredNone awaitNone(QCoro::Task<T> task, std::function<bool(const T&)> isNone)
{
    // std::function needs a copyable callable and a QCoro task can only be moved, so the task
    // lives behind a shared pointer that the copies share.
    auto held = std::make_shared<QCoro::Task<T>>(std::move(task));
    return [held, isNone] { return isNone(await(std::move(*held))); };
}

// A right-click on the widget, as the window system delivers it.
void openContextMenu(QWidget* widget)
{
    // The event needs the same point twice, in the widget's own coordinates and on the screen. For
    // a label of 300 by 40 it is (150, 20) inside the label.
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// One row of the table: what a dialog must show and how it must behave, together with the way to
// open it. The tests read their expectations from here, so a new kind needs only a new row.
struct DialogKind {
    const char* name;
    QString title;
    // Empty for a kind without a message; the check of the text is then skipped.
    QString text;
    // Accessible names that must each be found as a pressable button. Other buttons in the dialog
    // are not reported.
    QStringList buttons;
    // The button that answers no, also one of buttons. Empty when the kind has none: the first
    // test then closes it with Escape and the Return test leaves it out.
    QString dismiss;
    // Stands for two expectations: the dialog is a popup window, and a click outside closes it.
    bool lightDismiss;
    // Opens the dialog over owner and returns while it is still up. Keep the function it gives
    // back until the dialog has closed, then ask it.
    std::function<AnsweredNone(QWidget* owner)> open;
};

// Calling this opens nothing; a dialog is made only when a row's open runs. Titles and texts are
// written twice in a row, once as expectation and once for the dialog, and must be changed
// together.
QList<DialogKind> dialogKinds()
{
    return {
        {"question",
         QStringLiteral("删除这场考试？"),
         QStringLiteral("“期中考试”将从课程考试及日/周视图移除。目前没有考试删除恢复入口。"),
         {QStringLiteral("取消"), QStringLiteral("删除")},
         QStringLiteral("取消"),
         true,
         [](QWidget* owner) {
             // The answer type is spelled out because T cannot be deduced from a lambda passed for
             // a std::function parameter.
             return awaitNone<bool>(
                 ConfirmDialog::ask(owner, {.title = QStringLiteral("删除这场考试？"),
                                            .text = QStringLiteral("“期中考试”将从课程考试及日/周视图移除。"
                                                                   "目前没有考试删除恢复入口。"),
                                            .noText = QStringLiteral("取消"),
                                            .yesText = QStringLiteral("删除"),
                                            .destructive = true}),
                 [](const bool& yes) { return !yes; });
         }},
        {"question answered only by its buttons",
         QStringLiteral("确认本次云同步"),
         QStringLiteral("将合并本机与云端的资料。"),
         {QStringLiteral("取消"), QStringLiteral("开始同步")},
         QStringLiteral("取消"),
         false,
         [](QWidget* owner) {
             // No noText is given, so the 取消 expected by this row is the dialog's own default
             // wording. The false for outsideClickAnswersNo goes with lightDismiss being false
             // above.
             return awaitNone<bool>(ConfirmDialog::ask(owner, {.title = QStringLiteral("确认本次云同步"),
                                                               .text = QStringLiteral("将合并本机与云端的资料。"),
                                                               .yesText = QStringLiteral("开始同步"),
                                                               .outsideClickAnswersNo = false}),
                                    [](const bool& yes) { return !yes; });
         }},
        {"date picker",
         QStringLiteral("选择截止日期"),
         QString(),
         {QStringLiteral("取消"), QStringLiteral("确定"), QStringLiteral("上个月"), QStringLiteral("下个月")},
         QStringLiteral("取消"),
         true,
         [](QWidget* owner) {
             // The date 2026-09-14 lies far from both 2000-01-01 and 2100-12-31, so neither month
             // button is at the edge of the range.
             return awaitNone<std::optional<QDate>>(DatePickerDialog::pick(owner, QStringLiteral("选择截止日期"),
                                                                           QDate(2026, 9, 14), QDate(2000, 1, 1),
                                                                           QDate(2100, 12, 31), nullptr),
                                                    [](const std::optional<QDate>& date) { return !date; });
         }},
        {"time picker",
         QStringLiteral("选择开始时间"),
         QString(),
         {QStringLiteral("取消"), QStringLiteral("确定")},
         QStringLiteral("取消"),
         true,
         [](QWidget* owner) {
             // The test is for a missing value, not for a zero one: an answer of 00:00 would still
             // be a time and would count as answered.
             return awaitNone<std::optional<QTime>>(
                 TimePickerDialog::pick(owner, QStringLiteral("选择开始时间"), QTime(8, 0), nullptr),
                 [](const std::optional<QTime>& time) { return !time; });
         }},
        {"editor",
         QStringLiteral("新建任务"),
         QString(),
         {QStringLiteral("取消"), QStringLiteral("保存任务")},
         QStringLiteral("取消"),
         false,
         [](QWidget* owner) {
             // The new dialog is not deleted here: the first test checks that it is gone once it
             // has been answered.
             return awaitNone<int>(openDialog(new DialogKindsEditor(owner)),
                                   [](const int& code) { return code == QDialog::Rejected; });
         }},
        {"menu",
         QStringLiteral("更多操作"),
         QString(),
         {QStringLiteral("编辑任务"), QStringLiteral("删除任务")},
         QString(),
         true,
         [](QWidget* owner) {
             // Each entry pairs the text shown with the name under which entry() finds it and
             // chosen() reports it. No entry means cancel, so dismiss is empty.
             auto* menu = new MenuDialog(QStringLiteral("更多操作"),
                                         {{QStringLiteral("编辑任务"), QStringLiteral("kinds-edit")},
                                          {QStringLiteral("删除任务"), QStringLiteral("kinds-delete")}},
                                         owner);
             return awaitNone<int>(openDialog(menu), [](const int& code) { return code == QDialog::Rejected; });
         }},
        {"text menu",
         QStringLiteral("文字操作"),
         QString(),
         {QStringLiteral("复制"), QStringLiteral("全选")},
         QString(),
         true,
         [](QWidget* owner) -> AnsweredNone {
             // The label opens this menu itself, so there is no task to wait for. Whether nothing
             // was chosen is read from what the entries would have changed: the clipboard and the
             // selection.
             auto* label = new SelectableLabel(QStringLiteral("极限与连续"), owner);
             // Kept clear of the page button in the corner, because the label stays in the window
             // after the menu closes and must not take the click at (4, 4).
             label->setGeometry(200, 200, 300, 40);
             label->show();
             // Two characters from the start of 极限与连续, which gives 极限. A partial selection is
             // needed so that 全选 would visibly change it.
             label->setSelection(0, 2);
             // Emptied before the menu opens; text left from earlier would look like a copy.
             QGuiApplication::clipboard()->clear();
             openContextMenu(label);
             QPointer<SelectableLabel> guard(label);
             // 复制 would put 极限 on the clipboard and 全选 would stretch the selection to all five
             // characters, so either makes this false. The guard also makes it false, not a read
             // of freed memory, if the label is gone.
             return [guard] {
                 return QGuiApplication::clipboard()->text().isEmpty() && guard && guard->selectedText() == QStringLiteral("极限");
             };
         }},
    };
}

// Gives each test a shown window with a button in its top left corner that counts its clicks,
// which is how a click leaking through a dialog is noticed.
class DialogKindsA11yTest : public ::testing::Test, protected DialogA11yBase {
protected:
    static void SetUpTestSuite() { applyTheme(); }

    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("kinds-window"));
        window->resize(1120, 780);
        // Under the corner a click outside lands on: it must never be clicked through a dialog.
        below = new QPushButton(QStringLiteral("页面按钮"), window.get());
        // Covers x 0 to 119 and y 0 to 39 of the window, so the click the tests send to (4, 4)
        // lands on it.
        below->setGeometry(0, 0, 120, 40);
        QObject::connect(below, &QPushButton::clicked, below, [this] { ++belowClicks; });
        window->show();
        (void)QTest::qWaitForWindowActive(window.get());
        flushEvents();
    }

    // A failed ASSERT leaves its test with a dialog still open. Such dialogs are rejected first
    // and the events run, so that what waits for their answer can finish while the owner window
    // still exists; only then does the window go.
    void TearDown() override
    {
        // A dialog with a parent is still a window of its own, so it is found in this list and not
        // only among the children of window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushEvents();
        window.reset();
        flushEvents();
    }

    std::unique_ptr<QWidget> window;
    // Owned by window; not to be used after window is reset.
    QPushButton* below = nullptr;
    // Starts at 0 for each test, as the fixture is built anew, but not for each kind within a
    // test.
    int belowClicks = 0;
};

// The kinds share one window and run one after another, so each must be closed and deleted before
// the next opens. A failed ASSERT ends the whole loop, not just its row.
TEST_F(DialogKindsA11yTest, EveryKindIsAWindowInTheTreeWithItsTextButtonsAndTheFocusInside)
{
    for (const DialogKind& kind : dialogKinds()) {
        SCOPED_TRACE(kind.name);
        const AnsweredNone answeredNone = kind.open(window.get());
        auto* dialog = waitForDialog<QDialog>();
        ASSERT_NE(dialog, nullptr);
        // The dialog is deleted once answered, so after the closing step only this guard may be
        // asked about it.
        QPointer<QWidget> guard(dialog);

        // Found by its object and not by its name, so another window with the same title cannot
        // stand in for it.
        QAccessibleInterface* node = windowNode(dialog);
        ASSERT_NE(node, nullptr) << "not among the application's windows:\n" << AccessibleTree::dump().toStdString();
        EXPECT_EQ(node->role(), QAccessible::Dialog);
        EXPECT_EQ(node->text(QAccessible::Name), kind.title);
        EXPECT_TRUE(AccessibleTree::readsText(kind.title));
        if (!kind.text.isEmpty()) {
            EXPECT_TRUE(AccessibleTree::readsText(kind.text)) << AccessibleTree::dump().toStdString();
        }
        for (const QString& button : kind.buttons) {
            QAccessibleInterface* pressable = nodeIn(dialog, button, QAccessible::Button);
            ASSERT_NE(pressable, nullptr) << button.toStdString() << " missing:\n"
                                          << AccessibleTree::dump().toStdString();
            EXPECT_TRUE(AccessibleTree::actions(pressable).contains(QAccessibleActionInterface::pressAction()));
        }
        // A popup window is allowed here only because the checks above have already found it in
        // the tree as a dialog.
        EXPECT_EQ(isPopup(dialog), kind.lightDismiss);

        // This waits up to two seconds for the dialog to become active, which the Tab round below
        // relies on for its starting point.
        EXPECT_TRUE(focusInside(dialog));
        // The starting control is not part of the result: with controls A and B, Tab goes to B and
        // back to A, and the list holds just B. One stop therefore means two controls. Leaving the
        // dialog is reported by tabRound itself.
        const QList<QWidget*> stops = tabRound(dialog);
        EXPECT_GE(stops.size(), 1) << "Tab reaches nothing else";

        if (kind.dismiss.isEmpty())
            pressKey(QApplication::focusWidget(), Qt::Key_Escape);
        else
            EXPECT_TRUE(AccessibleTree::press(nodeIn(dialog, kind.dismiss, QAccessible::Button)));
        // An ASSERT, because the next line waits for the answer and a dialog that is still open
        // has not given one.
        ASSERT_TRUE(waitUntilClosed(guard));
        EXPECT_TRUE(answeredNone());
        // Runs the pending deletion, without which the guard could still be set.
        flushEvents();
        EXPECT_TRUE(guard.isNull()) << "the dialog is deleted after its answer";
        EXPECT_EQ(AccessibleTree::find(kind.title, QAccessible::Dialog), nullptr);
    }
}

TEST_F(DialogKindsA11yTest, ALightDismissKindClosesOnAClickOutsideThatNeverReachesThePage)
{
    for (const DialogKind& kind : dialogKinds()) {
        SCOPED_TRACE(kind.name);
        const AnsweredNone answeredNone = kind.open(window.get());
        auto* dialog = waitForDialog<QDialog>();
        ASSERT_NE(dialog, nullptr);
        QPointer<QWidget> guard(dialog);
        clickOutside(dialog);
        EXPECT_EQ(belowClicks, 0) << "the page below was clicked";
        // Both sorts go on through the same checks below, so a dialog that rightly stayed open is
        // rejected by hand first.
        if (!kind.lightDismiss) {
            EXPECT_TRUE(dialog->isVisible()) << "a click outside closed a dialog that waits for its buttons";
            dialog->done(QDialog::Rejected);
        }
        ASSERT_TRUE(waitUntilClosed(guard));
        EXPECT_TRUE(answeredNone());
        flushEvents();
        // Nothing of the dialog stays over the page: the next click reaches it.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        flushEvents();
        // Exactly one: 0 would mean that something still covers the page, 2 that the earlier click
        // outside arrived late.
        EXPECT_EQ(belowClicks, 1);
        // The next kind again expects 0 after its click outside.
        belowClicks = 0;
    }
}

// Return on a focused button presses that button, not the dialog's default one: 取消 answers no
// in a question whose default is yes, and cancels an editor whose default saves.
TEST_F(DialogKindsA11yTest, ReturnOnAFocusedButtonPressesIt)
{
    for (const DialogKind& kind : dialogKinds()) {
        if (kind.dismiss.isEmpty())
            continue;
        SCOPED_TRACE(kind.name);
        const AnsweredNone answeredNone = kind.open(window.get());
        auto* dialog = waitForDialog<QDialog>();
        ASSERT_NE(dialog, nullptr);
        QPointer<QWidget> guard(dialog);
        // Waits for the dialog to be active before the focus is moved; focusWidget() answers for
        // the active window, so the check further down depends on it.
        ASSERT_TRUE(focusInside(dialog));
        QWidget* button = nullptr;
        // Searched by the text shown, as the table holds no object names; hidden buttons do not
        // count.
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
            if (candidate->text() == kind.dismiss && candidate->isVisible())
                button = candidate;
        }
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        pressKey(button, Qt::Key_Return);
        ASSERT_TRUE(waitUntilClosed(guard));
        // Closing alone proves little, since a yes would close a question too. The answer tells
        // which button was pressed.
        EXPECT_TRUE(answeredNone());
        flushEvents();
    }

    // And a picker's 确定 answers with its value.
    QCoro::Task<std::optional<QTime>> picking =
        TimePickerDialog::pick(window.get(), QStringLiteral("选择开始时间"), QTime(8, 30), nullptr);
    auto* picker = waitForDialog<TimePickerDialog>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(focusInside(picker));
    auto* ok = picker->findChild<QPushButton*>(QStringLiteral("time-picker-ok"));
    ASSERT_NE(ok, nullptr);
    ok->setFocus(Qt::TabFocusReason);
    // The loop above uses Return; this is Enter, the key of the number pad, so both are covered.
    pressKey(ok, Qt::Key_Enter);
    // No column was touched, so the answer is the 8:30 the picker was opened with; an empty answer
    // would not compare equal.
    EXPECT_EQ(await(std::move(picking)), std::optional<QTime>(QTime(8, 30)));
}

TEST_F(DialogKindsA11yTest, AMenuGoesRoundItsEntriesWithTheArrowsAndAnswersTheChosenOne)
{
    auto* menu = new MenuDialog(QStringLiteral("更多操作"),
                                {{QStringLiteral("编辑任务"), QStringLiteral("menu-edit")},
                                 {QStringLiteral("取消任务"), QStringLiteral("menu-cancel")},
                                 {QStringLiteral("删除任务"), QStringLiteral("menu-delete")}},
                                window.get());
    menu->setAnchor(below);
    QPointer<MenuDialog> guard(menu);
    // The choice is copied out when the menu is accepted and kept outside it, because the menu may
    // be deleted by the time the result is checked.
    auto chosen = std::make_shared<QString>();
    QObject::connect(menu, &QDialog::accepted, menu, [menu, chosen] { *chosen = menu->chosen(); });
    QCoro::Task<int> opening = openDialog(menu);
    ASSERT_EQ(focusOnceActive(menu), menu->entry(QStringLiteral("menu-edit")));
    // Below its anchor, inside the window.
    EXPECT_GE(menu->geometry().top(), below->mapToGlobal(QPoint(0, below->height())).y());
    pressKey(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), menu->entry(QStringLiteral("menu-cancel")));
    // From menu-cancel the first Up returns to menu-edit, and the second goes round the top to
    // menu-delete, the last entry.
    pressKey(QApplication::focusWidget(), Qt::Key_Up);
    pressKey(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), menu->entry(QStringLiteral("menu-delete")));
    // The focus is on menu-delete while 取消任务 is pressed, so the answer must come from the entry
    // pressed and not from the focused one.
    ASSERT_TRUE(AccessibleTree::press(nodeIn(menu, QStringLiteral("取消任务"), QAccessible::Button)));
    EXPECT_EQ(await(std::move(opening)), QDialog::Accepted);
    EXPECT_EQ(*chosen, QStringLiteral("menu-cancel"));
}

// The text menu of selectable text copies what is selected or selects all, pressed as a screen
// reader presses it, and copies nothing while nothing is selected.
TEST_F(DialogKindsA11yTest, TheTextMenuCopiesTheSelectionOrSelectsAllWhenPressedThroughTheTree)
{
    // The first four characters are the words 夹逼准则; the link after the space lets 全选 be checked
    // across plain and linked text.
    const QString text = QStringLiteral("夹逼准则 https://example.edu/limits");
    // The two widgets are driven through functions on QWidget, so one loop serves both. Each cast
    // is right only for the widget made by the same row.
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        std::function<void(QWidget*, int, int)> select;
        std::function<QString(QWidget*)> selected;
    };
    // The rows hold text by reference, so they must not outlive this test. The linked notes'
    // selection is stripped of break hints before it is compared with the plain text.
    const QList<Case> cases{
        {"selectable label", [&text](QWidget* owner) -> QWidget* { return new SelectableLabel(text, owner); },
         [](QWidget* w, int from, int length) { static_cast<SelectableLabel*>(w)->setSelection(from, length); },
         [](QWidget* w) { return static_cast<SelectableLabel*>(w)->selectedText(); }},
        {"linked notes", [&text](QWidget* owner) -> QWidget* { return new WebLinkText(text, owner); },
         [](QWidget* w, int from, int length) { static_cast<WebLinkText*>(w)->setSelection(from, length); },
         [](QWidget* w) { return wraptext::withoutBreakHints(static_cast<WebLinkText*>(w)->selectedText()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = c.make(window.get());
        widget->setGeometry(200, 200, 400, 60);
        widget->show();
        flushEvents();

        c.select(widget, 0, 4);
        QGuiApplication::clipboard()->clear();
        openContextMenu(widget);
        auto* menu = waitForDialog<MenuDialog>();
        ASSERT_NE(menu, nullptr);
        QPointer<QWidget> asked(menu);
        // One picture is enough; the loop variable is a reference, so comparing addresses picks
        // out the first row.
        if (&c == &cases.front())
            saveDialogScreenshots(*window, *menu, QStringLiteral("widgets"), QStringLiteral("text-menu"));
        EXPECT_TRUE(AccessibleTree::press(nodeIn(menu, QStringLiteral("复制"), QAccessible::Button)));
        ASSERT_TRUE(waitUntilClosed(asked));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("夹逼准则"));

        // A length of 0 clears the selection. The widget must still open its menu, with 复制 present
        // but disabled.
        c.select(widget, 0, 0);
        openContextMenu(widget);
        menu = waitForDialog<MenuDialog>();
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(menu->entry(QStringLiteral("text-menu-copy"))->isEnabled()) << "copy offered with nothing selected";
        asked = menu;
        EXPECT_TRUE(AccessibleTree::press(nodeIn(menu, QStringLiteral("全选"), QAccessible::Button)));
        ASSERT_TRUE(waitUntilClosed(asked));
        EXPECT_EQ(c.selected(widget), text);

        // Hidden at once and deleted when the events run, so the next widget, placed at the same
        // spot, is not covered by this one.
        widget->hide();
        widget->deleteLater();
        flushEvents();
    }
}

} // namespace
