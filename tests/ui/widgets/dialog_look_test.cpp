// How the kit's dialogs sit and look: every kind keeps the window's side margins and is centred
// on the window at 1120 and at 390 px (a wide editor and its extra action included), a question
// asked from an editor is centred on the application window with the title the other questions
// have, and every button row is a text "取消" beside a filled confirmation.

#include "kit_fixture.h"

#include "support/async.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/menu_dialog.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// An editor as wide as the single-session editor, with an action beside its two buttons.
class WideLookEditor : public EditorDialog {
public:
    explicit WideLookEditor(QWidget* parent) : EditorDialog(QStringLiteral("仅修改 W1L1"), parent)
    {
        // Wider than the whole 390 px window, so on the narrow size the editor has to give up its
        // wish to fit.
        setBodyWidth(520);
        setSubmitTexts(QStringLiteral("保存单次修改"));
        cancelButton()->setText(QStringLiteral("返回"));
        addButton(QStringLiteral("删除已取消课次"), QStringLiteral("look-delete"));
        auto* field = new QLineEdit;
        body()->addWidget(new FormField(QStringLiteral("地点（留空表示清除）"), field));
    }

protected:
    // Never accepts, so submitting does not close the editor and the tests end it by rejecting.
    QCoro::Task<bool> submit() override { co_return false; }
};

// A missing button gives a marker that matches no expected kind, so the comparison fails with a
// readable value instead of following a null pointer.
QString kindOf(const QWidget* button)
{
    return button ? button->property("kind").toString() : QStringLiteral("<none>");
}

class DialogLookTest : public KitTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT can leave a dialog open. Closing it first and running the events lets
        // the waiting coroutines finish before their tasks are dropped and before the base class
        // tears down its own part.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushEvents();
        held.clear();
        KitTest::TearDown();
    }

    // Keeps a dialog's task alive until the test ends (a coroutine frame outlives no task).
    template <typename T> static void keep(QCoro::Task<T>&& task)
    {
        // The dialogs answer with different types, so the tasks are stored as shared_ptr<void>;
        // each still destroys its task correctly, because a shared_ptr remembers the type it was
        // made with.
        held.push_back(std::make_shared<QCoro::Task<T>>(std::move(task)));
    }
    // Static, so that the lambdas below can reach it without capturing a fixture. It is therefore
    // shared by the tests of the class, and TearDown must empty it.
    static inline std::vector<std::shared_ptr<void>> held;

    // Opens a dialog of each kind over the window; the task is kept until the dialog closes.
    struct Kind {
        const char* name;
        std::function<void(QWidget*)> open;
    };
    // Each entry only opens its dialog and returns at once; the test finds the dialog afterwards
    // and closes it. A new kind added here is checked at both window sizes without further work.
    static QList<Kind> kinds()
    {
        return {
            {"question",
             [](QWidget* owner) {
                 keep(ConfirmDialog::ask(owner, {.title = QStringLiteral("与其他课次时间重叠"),
                                                 .text = QStringLiteral("大学物理 W3L1"),
                                                 .noText = QStringLiteral("返回修改"),
                                                 .yesText = QStringLiteral("仍然保存")}));
             }},
            {"wide editor", [](QWidget* owner) { keep(openDialog(new WideLookEditor(owner))); }},
            {"date picker",
             [](QWidget* owner) {
                 keep(DatePickerDialog::pick(owner, QStringLiteral("选择日期"), QDate(2026, 9, 14), QDate(2000, 1, 1),
                                             QDate(2100, 12, 31), nullptr));
             }},
            {"time picker",
             [](QWidget* owner) {
                 keep(TimePickerDialog::pick(owner, QStringLiteral("选择时间"), QTime(8, 0), nullptr));
             }},
            {"menu",
             [](QWidget* owner) {
                 keep(openDialog(new MenuDialog(QStringLiteral("更多操作"),
                                                {{QStringLiteral("编辑任务"), QStringLiteral("look-edit")}}, owner)));
             }},
        };
    }
};

TEST_F(DialogLookTest, EveryKindKeepsTheWindowsSideMarginsAndIsCentredOnIt)
{
    // Five kinds at two sizes give ten dialogs, opened one at a time.
    for (const QSize size : {QSize(1120, 780), QSize(390, 700)}) {
        window->resize(size);
        flushEvents();
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(size.width()));
            kind.open(window.get());
            auto* dialog = waitForDialog<QDialog>();
            ASSERT_NE(dialog, nullptr);
            flushEvents();
            // A framed dialog is placed by its frame (as a window manager shows it).
            const QRect area = window->geometry();
            const QRect box = dialog->frameGeometry();
            // A margin of 16 px on each side: at most 1120 - 32 = 1088 wide, and 390 - 32 = 358 on
            // the narrow window, where the editor's body of 520 cannot keep its width.
            EXPECT_LE(dialog->width(), area.width() - 2 * 16);
            EXPECT_GE(box.left(), area.left()) << "inside the window";
            EXPECT_LE(box.right(), area.right()) << "inside the window";
            // Two pixels of play, since centring an odd width in an even one has to round.
            EXPECT_NEAR(box.center().x(), area.center().x(), 2);
            QPointer<QWidget> guard(dialog);
            // Works for any QDialog, so the loop needs to know no button of the kind at hand.
            // Waiting for the close keeps the next waitForDialog from finding this one.
            dialog->done(QDialog::Rejected);
            ASSERT_TRUE(waitUntilClosed(guard));
            flushEvents();
        }
    }
}

TEST_F(DialogLookTest, AnEditorsOtherActionTakesARowOfItsOwnOnANarrowWindow)
{
    for (const int width : {1120, 390}) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        flushEvents();
        auto* editor = new WideLookEditor(window.get());
        QCoro::Task<int> editing = openDialog(editor);
        flushEvents();
        const QWidget* extra = findByName(editor, QStringLiteral("look-delete"));
        const QWidget* submit = editor->submitButton();
        ASSERT_NE(extra, nullptr);
        // Both tops are measured in the editor's coordinates, because y() alone is relative to a
        // button's own parent and the two need not share one.
        const int extraTop = extra->mapTo(editor, QPoint(0, 0)).y();
        const int submitTop = submit->mapTo(editor, QPoint(0, 0)).y();
        // On the narrow window the extra button must end at or above the top of the submit button:
        // with submitTop at 500, a bottom edge of 500 passes and 501 fails. On the wide one the
        // tops must be equal.
        if (width == 390)
            EXPECT_LT(extraTop + extra->height(), submitTop + 1) << "above the two buttons";
        else
            EXPECT_EQ(extraTop, submitTop) << "in the row of the two buttons";
        // The right edge of the submit button stays at least 24 px inside the editor, so the row
        // is neither cut off nor pressed against the border.
        EXPECT_LE(submit->mapTo(editor, QPoint(submit->width(), 0)).x(), editor->width() - 24);
        editor->reject();
        // Awaiting the result finishes this editor before the loop opens the next one at the other
        // width.
        EXPECT_EQ(await(std::move(editing)), QDialog::Rejected);
    }
}

TEST_F(DialogLookTest, AQuestionOverAnEditorIsCentredOnTheWindowWithTheQuestionsTitle)
{
    auto* editor = new WideLookEditor(window.get());
    QCoro::Task<int> editing = openDialog(editor);
    flushEvents();
    // An editor moved aside does not take its questions with it.
    editor->move(window->geometry().topLeft() + QPoint(20, 20));
    // The editor is handed over as the owner, although the position is expected to follow the
    // application window below it.
    QCoro::Task<bool> asking = ConfirmDialog::ask(editor, {.title = QStringLiteral("与其他课次时间重叠"),
                                                           .text = QStringLiteral("大学物理 W3L1"),
                                                           .noText = QStringLiteral("返回修改"),
                                                           .yesText = QStringLiteral("仍然保存")});
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    flushEvents();
    // Both directions count here: the editor was moved to 20 px from the window's top left corner,
    // and a question that followed it would be off on either axis.
    EXPECT_NEAR(question->geometry().center().x(), window->geometry().center().x(), 2);
    EXPECT_NEAR(question->geometry().center().y(), window->geometry().center().y(), 2);
    const auto* title = findByName<QLabel>(question, QStringLiteral("confirm-title"));
    const auto* editorTitle = findByName<QLabel>(editor, QStringLiteral("editor-title"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(editorTitle, nullptr);
    // Same role and same pixel size: the role alone would not show that the two titles are really
    // drawn equally large.
    EXPECT_EQ(title->property("textRole"), editorTitle->property("textRole"));
    EXPECT_EQ(title->font().pixelSize(), editorTitle->font().pixelSize());
    // Closed from the inside out: the question has the editor as its owner, so it is answered and
    // awaited before the editor is rejected.
    clickCentre(question->noButton());
    EXPECT_FALSE(await(std::move(asking)));
    editor->reject();
    EXPECT_EQ(await(std::move(editing)), QDialog::Rejected);
}

TEST_F(DialogLookTest, EveryButtonRowIsATextCancelBesideAFilledConfirmation)
{
    struct Row {
        const char* name;
        std::function<void(QWidget*)> open;
        QString cancelKey;
        QString confirmKey;
    };
    // The menu is left out, as it is given only its entries and no pair of buttons. The question
    // is not destructive, since a deletion marks its yes button "danger" and not "filled".
    const Row rows[] = {
        {"question",
         [](QWidget* owner) {
             // No button texts or keys are given, so the row looks for the default keys.
             keep(ConfirmDialog::ask(owner, {.title = QStringLiteral("确认本次云同步"), .text = QStringLiteral("…")}));
         },
         QStringLiteral("confirm-no"), QStringLiteral("confirm-yes")},
        {"date picker",
         [](QWidget* owner) {
             keep(DatePickerDialog::pick(owner, QStringLiteral("选择日期"), QDate(2026, 9, 14), QDate(2000, 1, 1),
                                         QDate(2100, 12, 31), nullptr));
         },
         QStringLiteral("date-picker-cancel"), QStringLiteral("date-picker-ok")},
        {"time picker",
         [](QWidget* owner) { keep(TimePickerDialog::pick(owner, QStringLiteral("选择时间"), QTime(8, 0), nullptr)); },
         QStringLiteral("time-picker-cancel"), QStringLiteral("time-picker-ok")},
        {"editor", [](QWidget* owner) { keep(openDialog(new WideLookEditor(owner))); }, QStringLiteral("editor-cancel"),
         QStringLiteral("editor-submit")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.open(window.get());
        auto* dialog = waitForDialog<QDialog>();
        ASSERT_NE(dialog, nullptr);
        // Buttons are found by key and not by label: the editor's cancel button reads "返回" here
        // and must still have the plain text look.
        EXPECT_EQ(kindOf(findByName(dialog, row.cancelKey)), QStringLiteral("text"));
        EXPECT_EQ(kindOf(findByName(dialog, row.confirmKey)), QStringLiteral("filled"));
        QPointer<QWidget> guard(dialog);
        dialog->done(QDialog::Rejected);
        // The dialog must be gone before the next row opens, or waitForDialog could return the old
        // one.
        ASSERT_TRUE(waitUntilClosed(guard));
        flushEvents();
    }
}

} // namespace
