/*
 * Drives an EditorDialog through a probe subclass whose save operation waits until the test hands
 * it an outcome. A test opens the probe, clicks or types as a user would, looks at the dialog
 * while it works, then gives the answer and checks the error line, the focus and the dialog's
 * result code. The fixture holds the task of the open dialog, and tests that loop over cases close
 * one dialog before opening the next. A taller probe at the end checks where the editor is
 * scrolled when it opens.
 */
#include "kit_fixture.h"

#include "platform/async_event.h"
#include "support/async.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>
#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

// What the fake controller answers, when the test says so.
struct Answer {
    std::shared_ptr<AsyncEvent> ready = std::make_shared<AsyncEvent>();
    bool ok = false;

    // The outcome is stored before the event is set, because the waiting coroutine reads it as
    // soon as it resumes. The flush lets the dialog react, so callers can assert right after the
    // call.
    void give(bool success)
    {
        ok = success;
        ready->set();
        flushEvents();
    }
};

// Takes the pointer by value so that the coroutine owns a share of the Answer while it is
// suspended. Deleting the editor or giving it a new Answer then leaves this wait intact.
QCoro::Task<bool> answerWhenGiven(std::shared_ptr<Answer> answer)
{
    co_await AsyncEvent::wait(answer->ready);
    co_return answer->ok;
}

// An editor with one title field whose operation waits for the test's answer.
class ProbeEditor : public EditorDialog {
public:
    explicit ProbeEditor(QWidget* parent) : EditorDialog(QStringLiteral("添加一个小目标"), parent)
    {
        setObjectName(QStringLiteral("probe-editor"));
        title = new QLineEdit;
        title->setObjectName(QStringLiteral("task-title"));
        // The title goes in before the notes, which makes it the first field; the tests on focus
        // and on the opening scroll position count on that order.
        body()->addWidget(new FormField(QStringLiteral("任务名称"), title));
        notes = new QLineEdit;
        notes->setObjectName(QStringLiteral("task-notes"));
        body()->addWidget(new FormField(QStringLiteral("备注"), notes));
        setSubmitTexts(QStringLiteral("保存任务"));
    }

    // Work of the dialog's own (picking a file), begun and ended by the test.
    void work(bool working) { setWorking(working); }

    QLineEdit* title;
    QLineEdit* notes;
    // The operation asks the user something first, who declines.
    bool declines = false;
    // Serves one try. A test that submits again puts a fresh Answer here before the second click.
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    // Stands in for the editor's own validation. Left empty, validation passes; it receives the
    // editor so that it can set the error line before refusing.
    std::function<bool(ProbeEditor&)> check;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // Shared rather than a plain int, so that a test can keep a copy and still read the count once
    // the dialog is gone.
    std::shared_ptr<int> successes = std::make_shared<int>(0);

protected:
    bool validate() override { return check ? check(*this) : true; }

    // Not a coroutine itself: the count and the declined mark are made during the call, before
    // anything waits. The Answer is also picked here, so replacing the member later affects the
    // next submit and not this one.
    QCoro::Task<bool> submit() override
    {
        ++*calls;
        if (declines)
            markDeclined();
        return answerWhenGiven(answer);
    }

    void succeeded() override { ++*successes; }
};

class EditorDialogTest : public KitTest {
protected:
    // Returns with the dialog shown and its task stored in result. The pointer is not owning, and
    // a test ends by awaiting result, after which the editor should not be used.
    ProbeEditor* openEditor()
    {
        auto* editor = new ProbeEditor(window.get());
        // Replaces the task of the previous pass, which was already moved out and awaited when a
        // test opens several editors in turn.
        result.emplace(openDialog(editor));
        flushEvents();
        return editor;
    }

    // Optional because there is no task until a dialog has been opened. Tests move it into await()
    // to get the dialog's code.
    std::optional<QCoro::Task<int>> result;
};

TEST_F(EditorDialogTest, WhileWorkingEverythingIsDisabledAndNothingClosesIt)
{
    ProbeEditor* editor = openEditor();
    // Turns null if the dialog is destroyed, so the later check can ask whether it still exists
    // without touching a dead pointer.
    QPointer<QWidget> guard(editor);
    auto successes = editor->successes;
    typeText(editor->title, QStringLiteral("完成微积分第一章习题"));
    clickCentre(editor->submitButton());

    EXPECT_TRUE(editor->isWorking());
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存中…"));
    EXPECT_FALSE(editor->title->isEnabled());
    EXPECT_FALSE(editor->submitButton()->isEnabled());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());

    // Four ways out are tried in turn while the answer is pending: Escape, close(), reject() and a
    // click outside. None may close the dialog or start a second operation.
    pressKey(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->close());
    editor->reject();
    clickOutside(editor);
    EXPECT_TRUE(guard && editor->isVisible());
    EXPECT_EQ(*editor->calls, 1);

    editor->answer->give(true);
    EXPECT_TRUE(waitUntilClosed(guard));
    EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);
    EXPECT_EQ(*successes, 1);
}

TEST_F(EditorDialogTest, AClickOutsideNeverClosesIt)
{
    ProbeEditor* editor = openEditor();
    clickOutside(editor);
    clickOutside(editor);
    EXPECT_TRUE(editor->isVisible());
    // Cancel still works after the clicks outside, so it was not some general block that kept the
    // dialog open.
    clickCentre(editor->cancelButton());
    EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
}

TEST_F(EditorDialogTest, AFailureKeepsTheInputAndShowsOneSentence)
{
    struct Case {
        const char* name;
        // No value means the controller has no message at all, while an empty string is a message
        // without text. Both must lead to the fallback.
        std::optional<QString> message;
        QString fallback;
        QString shown;
    };
    const QString fallback = QStringLiteral("暂时无法保存，请重试。");
    // The order of choice is a message with text, then the fallback, then the general sentence.
    // With a null message and an empty fallback, for example, kGenericFailure is shown.
    const Case cases[] = {
        {"the controller's message first", QStringLiteral("保存失败，请重试。"), fallback,
         QStringLiteral("保存失败，请重试。")},
        {"the documented fallback without a message", std::nullopt, fallback, fallback},
        {"an empty message counts as none", QString(), fallback, fallback},
        {"the general sentence without either", std::nullopt, QString(), EditorDialog::kGenericFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeEditor* editor = openEditor();
        const std::optional<QString> message = c.message;
        // The lambda holds its own copy of the message, so the source stays valid for as long as
        // the editor keeps it.
        editor->setMessageSource([message] { return message; });
        editor->setFallbackMessage(c.fallback);
        typeText(editor->title, QStringLiteral("复习：线性代数"));
        clickCentre(editor->submitButton());
        editor->answer->give(false);

        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(editor->isWorking());
        EXPECT_EQ(editor->error(), c.shown);
        EXPECT_TRUE(findByName<QWidget>(editor, QStringLiteral("editor-error"))->isVisible());
        EXPECT_EQ(editor->title->text(), QStringLiteral("复习：线性代数"));
        EXPECT_TRUE(editor->title->isEnabled());
        EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存任务"));
        EXPECT_EQ(*editor->successes, 0);

        // Trying again clears the line and can succeed.
        editor->answer = std::make_shared<Answer>();
        // The new Answer has to be in place before this click, since submit() takes whichever one
        // the member holds at that moment.
        clickCentre(editor->submitButton());
        EXPECT_TRUE(editor->error().isEmpty());
        editor->answer->give(true);
        EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);
    }
}

TEST_F(EditorDialogTest, AControllerThatWouldRefuseSilentlyIsNotCalled)
{
    ProbeEditor* editor = openEditor();
    editor->setFallbackMessage(QStringLiteral("暂时无法保存，请重试。"));
    bool ready = false;
    // Captured by reference, so setting the flag further down changes what the dialog is told
    // without installing a new check.
    editor->setReadiness([&ready] { return ready; });
    clickCentre(editor->submitButton());

    EXPECT_EQ(*editor->calls, 0);
    EXPECT_FALSE(editor->isWorking());
    // This is not the fallback set above: a try that never reached the operation gets a sentence
    // of its own.
    EXPECT_EQ(editor->error(), QStringLiteral("操作未完成，请稍后重试。"));
    EXPECT_TRUE(editor->isVisible());

    ready = true;
    clickCentre(editor->submitButton());
    EXPECT_EQ(*editor->calls, 1);
    editor->answer->give(true);
    EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);
}

// The shape of the controllers: message, loaded and busy.
struct FakeController : QObject {
    std::optional<QString> message() const { return text; }
    bool loaded() const { return isLoaded; }
    bool busy() const { return isBusy; }

    std::optional<QString> text;
    // The defaults describe a controller that is ready, so a test changes just the value it is
    // about.
    bool isLoaded = true;
    bool isBusy = false;
};

TEST_F(EditorDialogTest, AControllerGivesItsReadinessAndItsMessage)
{
    FakeController controller;
    ProbeEditor* editor = openEditor();
    editor->useController(controller);
    editor->setFallbackMessage(QStringLiteral("暂时无法保存，请重试。"));

    // Changed after useController(), which shows that the dialog asks the controller at the click
    // and does not keep an earlier reading.
    controller.isBusy = true;
    clickCentre(editor->submitButton());
    EXPECT_EQ(*editor->calls, 0);
    EXPECT_EQ(editor->error(), QStringLiteral("操作未完成，请稍后重试。"));

    controller.isBusy = false;
    clickCentre(editor->submitButton());
    // Set after the operation began and before it fails, as a controller would do it. The dialog
    // must therefore read the message when the failure arrives, and prefer it to the fallback.
    controller.text = QStringLiteral("记录已变化，请重新打开后重试。");
    editor->answer->give(false);
    EXPECT_EQ(*editor->calls, 1);
    EXPECT_EQ(editor->error(), QStringLiteral("记录已变化，请重新打开后重试。"));
    clickCentre(editor->cancelButton());
    EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
}

TEST_F(EditorDialogTest, AMessageOnlyDialogShowsTheHeldMessageOrNothing)
{
    const QString held = QStringLiteral("请先恢复学期再修改校历。");
    // Being busy decides whether the operation is called, and the held message decides what is
    // shown. Busy with no message gives zero calls and an empty line, without the sentence a
    // refusal shows in other dialogs.
    const struct {
        const char* name;
        bool busy;
        std::optional<QString> message;
        bool called;
        QString shown;
    } cases[] = {
        {"busy without a message", true, std::nullopt, false, QString()},
        {"busy holding an earlier message", true, held, false, held},
        {"a failure without a message", false, std::nullopt, true, QString()},
        {"a failure with a message", false, held, true, held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeController controller;
        ProbeEditor* editor = openEditor();
        editor->useController(controller);
        editor->setMessageOnly();
        // Left from an earlier try: a silent refusal does not keep it either.
        editor->setError(QStringLiteral("请填写任务名称"));
        controller.isBusy = c.busy;
        controller.text = c.message;
        clickCentre(editor->submitButton());
        // A refused click started no operation, so there is nothing waiting for an answer.
        if (c.called)
            editor->answer->give(false);
        EXPECT_EQ(*editor->calls, c.called ? 1 : 0);
        EXPECT_EQ(editor->error(), c.shown);
        // With nothing to say, the error line must be hidden and not merely empty.
        EXPECT_EQ(findByName<QWidget>(editor, QStringLiteral("editor-error"))->isVisible(), !c.shown.isEmpty());
        EXPECT_FALSE(editor->isWorking());
        clickCentre(editor->cancelButton());
        EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
    }
}

TEST_F(EditorDialogTest, ALocalRefusalStopsBeforeTheController)
{
    ProbeEditor* editor = openEditor();
    editor->check = [](ProbeEditor& self) {
        // Trimmed first, so a title of nothing but spaces counts as missing.
        if (!self.title->text().trimmed().isEmpty())
            return true;
        // The check writes its own sentence; returning false then stops the submit and must leave
        // that sentence standing.
        self.setError(QStringLiteral("请填写任务名称"));
        return false;
    };
    clickCentre(editor->submitButton());
    EXPECT_EQ(*editor->calls, 0);
    EXPECT_EQ(editor->error(), QStringLiteral("请填写任务名称"));
    EXPECT_FALSE(editor->isWorking());

    typeText(editor->title, QStringLiteral("报名英语四级"));
    // Return in a field has to take the same path as the main button, validation included.
    pressKey(editor->title, Qt::Key_Return);
    EXPECT_EQ(*editor->calls, 1);
    EXPECT_TRUE(editor->error().isEmpty());
    editor->answer->give(true);
    EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);
}

TEST_F(EditorDialogTest, AnAnswerAfterTheDialogIsGoneChangesNothing)
{
    ProbeEditor* editor = openEditor();
    // Both shares are taken before the dialog is deleted, because the members cannot be reached
    // through the editor afterwards.
    auto answer = editor->answer;
    auto successes = editor->successes;
    clickCentre(editor->submitButton());
    ASSERT_TRUE(editor->isWorking());
    delete editor;
    // Destroying the dialog must still complete the task that opened it, with the code of a
    // rejection, or its caller would wait for ever.
    EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);

    answer->give(true);
    EXPECT_EQ(*successes, 0);
}

TEST_F(EditorDialogTest, ControlsDisabledByTheEditorStayDisabledAfterWork)
{
    ProbeEditor* editor = openEditor();
    // Disabled before the work begins. When the work ends the dialog has to restore the state it
    // found; enabling every control would turn this field on again.
    editor->title->setEnabled(false);
    clickCentre(editor->submitButton());
    editor->answer->give(false);
    EXPECT_FALSE(editor->title->isEnabled());
    EXPECT_TRUE(editor->cancelButton()->isEnabled());
    clickCentre(editor->cancelButton());
    EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
}

// Qt drops the focus of the field it disables while the dialog works; when the work ends with
// the dialog open, the control that had the focus has it again and takes the next key typed into
// the window (not the first field, not 取消, not nothing).
TEST_F(EditorDialogTest, AfterItsWorkTheDialogGivesTheFocusBackWhereItWas)
{
    // How the work begins: Return typed in a field, Space on the focused main button, or work the
    // dialog starts itself without submitting.
    enum class Start { returnInField, buttonPressed, ownWork };
    const struct {
        const char* name;
        const char* focused;
        Start start;
        bool declined;
        // Null for the button, which takes no text; the other cases check that the key lands in
        // the field.
        const char* typed;
    } cases[] = {
        {"a refusal after Return in the second field", "task-notes", Start::returnInField, false, "x"},
        {"a declined question after Return in the first field", "task-title", Start::returnInField, true, "x"},
        {"a refusal of the focused main button", "editor-submit", Start::buttonPressed, false, nullptr},
        {"the dialog's own work", "task-notes", Start::ownWork, false, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeEditor* editor = openEditor();
        // Must be set before the submit, because submit() reads it as it is called.
        editor->declines = c.declined;
        auto* focused = findByName<QWidget>(editor, QString::fromLatin1(c.focused));
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        // Keys go to the window rather than to a chosen widget, so that Qt delivers them to
        // whatever has the focus, as it does for a real keyboard.
        if (c.start == Start::returnInField)
            QTest::keyClick(editor->windowHandle(), Qt::Key_Return);
        else if (c.start == Start::buttonPressed)
            QTest::keyClick(editor->windowHandle(), Qt::Key_Space);
        else
            editor->work(true);
        flushEvents();
        ASSERT_TRUE(editor->isWorking());
        // The fault as Qt leaves it: nothing has the focus while the dialog works.
        EXPECT_EQ(QApplication::focusWidget(), nullptr);

        // The dialog's own work has no answer to wait for and is ended directly. The other cases
        // end with a false answer, declined or not.
        if (c.start == Start::ownWork)
            editor->work(false);
        else
            editor->answer->give(false);
        flushEvents();
        ASSERT_TRUE(editor->isVisible());
        EXPECT_FALSE(editor->isWorking());
        EXPECT_EQ(QApplication::focusWidget(), focused)
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        // A declined question and the dialog's own work leave no error, even though the declined
        // submit also returns false. The two plain refusals must show one.
        EXPECT_EQ(editor->error().isEmpty(), c.declined || c.start == Start::ownWork);
        if (c.typed) {
            // The field was empty, so its text equals the typed key exactly when that key reached
            // it once.
            QTest::keyClick(editor->windowHandle(), c.typed[0]);
            EXPECT_EQ(qobject_cast<QLineEdit*>(focused)->text(), QString::fromLatin1(c.typed));
        }
        clickCentre(editor->cancelButton());
        EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
    }
}

// A control the dialog keeps disabled after its work, or one gone meanwhile, cannot take the
// focus back: the first field takes it.
TEST_F(EditorDialogTest, WhenTheFocusedControlCannotTakeItBackTheFirstFieldDoes)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "kept disabled");
        ProbeEditor* editor = openEditor();
        // Guards the field, since one of the two passes deletes it while the handler still holds
        // this pointer.
        QPointer<QLineEdit> notes(editor->notes);
        // The signal comes at the start of the work too, and that call is ignored. At the end the
        // field is lost while the dialog is finishing, so a focus target remembered earlier has to
        // be checked again before use.
        QObject::connect(editor, &EditorDialog::workingChanged, editor, [notes, gone](bool working) {
            if (working || !notes)
                return;
            if (gone)
                delete notes.data();
            else
                notes->setEnabled(false);
        });
        notes->setFocus(Qt::TabFocusReason);
        QTest::keyClick(editor->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(editor->isWorking());
        editor->answer->give(false);
        EXPECT_EQ(QApplication::focusWidget(), editor->title);
        clickCentre(editor->cancelButton());
        EXPECT_EQ(await(std::move(*result)), QDialog::Rejected);
    }
}

} // namespace

namespace {

// An editor taller than its window: a block of the given height above its first field, and room
// below it, so that it scrolls.
class TallEditor : public ProbeEditor {
public:
    // The block is inserted at index 0 to push the title down by a chosen height. The 3000 px
    // below leave room to scroll, so the scroll position is not held at the top for want of
    // content.
    TallEditor(int above, QWidget* parent) : ProbeEditor(parent)
    {
        auto* top = new QWidget;
        top->setFixedHeight(above);
        body()->insertWidget(0, top);
        auto* rest = new QWidget;
        rest->setFixedHeight(3000);
        body()->addWidget(rest);
    }

    // Lets the test allow for the gap the layout adds between the block and the first field.
    int spacing() const { return body()->spacing(); }
};

// An editor opens at its top, its title and subtitle in view, when its first field shows from
// there, also within the room it keeps below a focused field; a first field lower down is
// scrolled into view.
TEST_F(EditorDialogTest, ItOpensAtItsTopWhenItsFirstFieldShowsFromThere)
{
    // Where the field stands in a viewport of the editor's height, without a block above it.
    auto* probe = new TallEditor(0, window.get());
    QCoro::Task<int> probed = openDialog(probe);
    flushEvents();
    const QScrollArea* scroll = probe->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const int viewport = scroll->viewport()->height();
    // Measured in the coordinates of the scrolled content, so the result does not depend on the
    // current scroll position.
    const QRect field(probe->title->mapTo(scroll->widget(), QPoint()), probe->title->size());
    // The block comes with the body's spacing below it.
    const int spacing = std::max(0, probe->spacing());
    probe->reject();
    flushEvents();

    struct Case {
        const char* what;
        int above;
        bool atTop;
    };
    // QRect::bottom() is the last row inside the rectangle: a field at y 60 with height 40 gives
    // 99, and the further 1 turns that into its edge at 100. Heights come from the measured
    // viewport, so the cases do not rest on a fixed window or font size.
    const Case cases[] = {
        // Inside the 24 px the editor keeps below a field it scrolls to.
        {"the field's bottom 10 px above the viewport's", viewport - field.bottom() - 1 - spacing - 10, true},
        {"the field below the viewport", viewport + 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* editor = new TallEditor(c.above, window.get());
        QCoro::Task<int> opened = openDialog(editor);
        // The scroll bar is read after this, once the opening's pending layout and focus work has
        // had its turn.
        flushEvents();
        const QScrollBar* bar = editor->findChild<QScrollArea*>()->verticalScrollBar();
        EXPECT_TRUE(editor->title->hasFocus());
        // For the lower field the block is 40 px taller than the viewport. With a viewport of 600
        // it is 640, and a value above 40 means the bottom of the view lies past row 640.
        if (c.atTop)
            EXPECT_EQ(bar->value(), bar->minimum());
        else
            EXPECT_GT(bar->value(), c.above - viewport);
        editor->reject();
        flushEvents();
    }
}

} // namespace
