// The editors through their own work, on a real space: a save the controller refuses and a
// preview or question declined leave the focus on the field that had it, which takes the next
// key typed into the window; the preview buttons keep their names while their preview is open.

#include "../agenda/day_schedule_fixture.h"

#include "models/tasks/assignment_snapshot.h"
#include "support/screenshot.h"
#include "support/table_rows.h"
#include "ui/academic/assignment_template_editor.h"
#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/rule_editor.h"
#include "ui/academic/schedule_plan_confirmation.h"
#include "ui/academic/semester_editor.h"
#include "ui/academic/single_session_editor.h"
#include "ui/personal/personal_rule_editor.h"
#include "ui/personal/personal_rule_preview.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/open_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// The newest shown dialog other than the editor: the question its work asked.
QDialog* questionOver(const QDialog* editor)
{
    // The dialog may appear some time after the key press, so the list of windows is read again on
    // each try, for up to 2000 ms. The wait's own result is dropped because found says the same:
    // it stays null when time runs out, and callers must check it. The editor is left out by
    // pointer, since it is a visible dialog as well.
    QDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const auto windows = QApplication::topLevelWidgets();
            for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
                auto* dialog = qobject_cast<QDialog*>(*it);
                if (dialog && dialog != editor && dialog->isVisible()) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        2000);
    return found;
}

// The shown error line of an editor, or empty.
QString shownError(const QDialog* dialog)
{
    // The visibility check matters as much as the text: a line that is hidden counts as no error,
    // whatever text it still holds.
    auto* line = findByName<QLabel>(dialog, QStringLiteral("editor-error"));
    return line && line->isVisible() ? line->text() : QString();
}

QString focusName()
{
    // Used for failure messages only. A focused widget without an object name gives an empty
    // string, which differs from the marker for no focus at all.
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<nothing>");
}

// Each test opens real editors over the fixture's window, submits them and looks at what the
// editor is like afterwards. Open builds one editor per call, so a table of cases can hold
// constructors and not editors that all exist at once.
class EditorWorkFocusTest : public DayScheduleTest {
protected:
    using Open = std::function<EditorDialog*()>;

    void SetUp() override
    {
        // The base comes first because seedWeek() and the stack below build on what it sets up.
        DayScheduleTest::SetUp();
        seedWeek();
        // The personal rule editor shows its preview as a page of the stack its opener is on.
        pages = std::make_unique<PageStack>();
        pages->resize(kWideWindow);
        ruleOpener = new QWidget;
        pages->push(ruleOpener);
        pages->show();
        flushEvents();
    }

    void TearDown() override
    {
        // The stack goes before the base is torn down, the reverse of SetUp(), so its pages are
        // gone while the fixture's objects still exist. ruleOpener must not be used after this.
        pages.reset();
        DayScheduleTest::TearDown();
    }

    // Presses Return in the window, whatever has the focus there, as the keyboard does.
    static void typeInto(QDialog* dialog, Qt::Key key)
    {
        // The key goes to the window and not to a chosen widget, so it lands wherever the focus
        // is. Sent straight to the field it would arrive even if the focus had been lost, and the
        // test would prove nothing. The dialog must have been shown before, as it has no window
        // handle until then.
        QTest::keyClick(dialog->windowHandle(), key);
        flushEvents();
    }

    std::unique_ptr<PageStack> pages;
    QWidget* ruleOpener = nullptr;
};

TEST_F(EditorWorkFocusTest, ARefusedSaveOrADeclinedQuestionLeavesTheFocusOnTheFieldThatHadIt)
{
    QWidget* owner = window.get();
    // How the question the work asked is declined.
    const auto escape = [](QDialog* editor) {
        // An ASSERT inside this lambda leaves only the lambda. The loop goes on to its own checks,
        // so a question that never came is reported here and the editor is still examined.
        QDialog* question = questionOver(editor);
        ASSERT_NE(question, nullptr) << "no question was asked";
        typeInto(question, Qt::Key_Escape);
    };
    const auto back = [](QDialog* editor) {
        QDialog* question = questionOver(editor);
        ASSERT_NE(question, nullptr) << "no question was asked";
        ASSERT_TRUE(clickByName(question, QStringLiteral("schedule-preview-back")));
        flushEvents();
    };
    // The personal rule's preview is a page and not a dialog, so questionOver() would not find it.
    // Its back button is looked up in the stack instead.
    const auto leavePreviewPage = [this](QDialog*) {
        ASSERT_TRUE(clickByName(pages.get(), QStringLiteral("personal-rule-back")));
        flushEvents();
    };
    // Each case has one of two shapes. Where decline is set, a question appears, is turned down,
    // and no error may show. Where decline is null, the submit is refused without a question and
    // error holds the exact text. A null fill means the editor is submitted with the values it
    // opens with, and field is the line that must keep the focus.
    const struct {
        const char* editor;
        Open open;
        std::function<void(EditorDialog*)> fill;
        const char* field;
        std::function<void(QDialog*)> decline;
        QString error;
    } cases[] = {
        {"a new semester without a name", [&] { return new SemesterEditor(*controller, std::nullopt, *tasks, owner); },
         nullptr, "semester-weeks", nullptr, QStringLiteral("请填写学期名称。")},
        {"a renamed semester with a timetable, previewed and closed with Escape",
         [&] { return new SemesterEditor(*controller, controller->semester(QStringLiteral("sem-1")), *tasks, owner); },
         [](EditorDialog* editor) {
             // The name is the only change, yet the semester has a timetable, so even this goes
             // through the preview that is then closed.
             findByName<QLineEdit>(editor, QStringLiteral("semester-name"))->setText(QStringLiteral("2026 秋冬"));
         },
         "semester-name", escape, QString()},
        {"a calendar record, previewed and closed with Escape",
         [&] { return new CalendarEditor(*controller, QStringLiteral("sem-1"), std::nullopt, owner); },
         [](EditorDialog* editor) {
             // The date is what gets filled in, but the focus is put on the label. A different
             // line makes sure the focus returns to where it was and not to the field the editor
             // happens to need.
             findByName<QLineEdit>(editor, QStringLiteral("calendar-date"))->setText(QStringLiteral("2026-10-01"));
         },
         "calendar-label", escape, QString()},
        {"a rule, previewed and sent back with 返回修改",
         [&] { return new RuleEditor(*controller, QStringLiteral("c1"), std::nullopt, owner); },
         [](EditorDialog* editor) {
             // The entry is found by its stored value and not by its position or visible text, so
             // neither the order nor the wording of the list matters.
             auto* day = findByName<QComboBox>(editor, QStringLiteral("rule-weekday"));
             day->setCurrentIndex(day->findData(5));
         },
         "rule-location", back, QString()},
        {"a single session, previewed and closed with Escape",
         [&] { return new SingleSessionEditor(*controller, QStringLiteral("c1"), clock, owner); }, nullptr,
         "single-location", escape, QString()},
        {"a course whose code the term already has",
         [&] { return new CourseEditor(*controller, QStringLiteral("sem-1"), std::nullopt, owner); },
         [](EditorDialog* editor) {
             // Code and name are both filled in, so nothing is left empty that could be refused
             // first. The refusal is then the one about the code.
             findByName<QLineEdit>(editor, QStringLiteral("course-code"))->setText(QStringLiteral("MATH101"));
             findByName<QLineEdit>(editor, QStringLiteral("course-name"))->setText(QStringLiteral("线性代数"));
         },
         "course-teacher", nullptr, QStringLiteral("该学期已存在此课程编号（包括已归档课程）。")},
        {"an exam whose confirmation is closed with Escape",
         [&] { return new ExamEditor(*controller, *tasks, *personal, QStringLiteral("c1"), std::nullopt, owner); },
         [](EditorDialog* editor) {
             findByName<QLineEdit>(editor, QStringLiteral("exam-title"))->setText(QStringLiteral("期中考试"));
         },
         "exam-location", escape, QString()},
        {"a personal schedule whose confirmation is closed with Escape",
         [&] {
             return new PersonalScheduleEditor(*personal, *controller, *tasks, std::nullopt,
                                               QStringLiteral("Asia/Shanghai"), {}, owner);
         },
         [](EditorDialog* editor) {
             findByName<QLineEdit>(editor, QStringLiteral("personal-title"))->setText(QStringLiteral("游泳"));
         },
         "personal-timezone", escape, QString()},
        {"a personal rule whose preview page is left with its back button",
         [&] {
             // This editor is given ruleOpener and not the window, since its preview is pushed
             // onto the stack that the opener belongs to.
             return new PersonalRuleEditor(*personal, *controller, *tasks, std::nullopt,
                                           QStringLiteral("Asia/Shanghai"), ruleOpener);
         },
         [](EditorDialog* editor) {
             findByName<QLineEdit>(editor, QStringLiteral("personal-rule-title"))->setText(QStringLiteral("晨跑"));
         },
         "personal-rule-title", leavePreviewPage, QString()},
        // Refused before any work: the focus never left.
        {"an assignment template with an offset that is no number",
         [&] {
             // The snapshot is moved into the editor, so a new one is built inside the lambda each
             // time the case is opened.
             AssignmentSnapshot snapshot(controller->snapshot(), QStringLiteral("c1"), {}, {}, {});
             return new AssignmentTemplateEditor(std::move(snapshot), std::nullopt, clock, ids, owner);
         },
         [](EditorDialog* editor) {
             findByName<QLineEdit>(editor, QStringLiteral("assignment-offset"))->setText(QStringLiteral("1.5"));
         },
         "assignment-offset", nullptr, QStringLiteral("截止周偏移请填写整数。")},
    };
    // Nothing is written on the way.
    const auto rows = [this]() -> QString {
        // All the tables are joined into one string, so a single comparison finds an added,
        // removed or altered row in them.
        return dump() + tableRows(db, {"schedules", "schedule_rules", "exams", "tasks"});
    };
    const QString before = rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        // The editor may be destroyed while its work runs. The QPointer lets the check after the
        // submit notice that, where a raw pointer would dangle.
        QPointer<EditorDialog> editor(c.open());
        auto opened = openDialog(editor);
        flushEvents();
        if (c.fill)
            c.fill(editor);
        auto* field = findByName<QLineEdit>(editor, QLatin1String(c.field));
        ASSERT_NE(field, nullptr);
        // This focus reason leaves the text unselected, while a Tab would select it all. That
        // matters for the key typed later, which has to be added to the text and not replace it.
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), field);
        // The text is kept from before the submit. An offset of "1.5" must read "1.5z" at the end,
        // which shows that the field has the focus, is enabled, and neither lost nor selected its
        // content on the way.
        const QString typed = field->text();

        typeInto(editor, Qt::Key_Return);
        if (c.decline)
            c.decline(editor);
        // The editor's existence is asserted before anything is read from it, since declining a
        // question must never close the editor.
        ASSERT_TRUE(editor && editor->isVisible());
        EXPECT_FALSE(editor->isWorking());
        EXPECT_EQ(shownError(editor), c.error);
        // What a window manager does when the question over the editor closes.
        // (The offscreen platform does not tell the widgets that the editor shown again is active.)
        if (QApplication::activeWindow() != editor)
            QApplication::setActiveWindow(editor);
        flushEvents();
        EXPECT_EQ(QApplication::focusWidget(), field) << "the focus is on " << focusName().toStdString();
        typeInto(editor, Qt::Key_Z);
        EXPECT_EQ(field->text(), typed + QLatin1Char('z'));

        // The editor is closed before the next case starts. questionOver() leaves out only the
        // editor it is given, so one left open would be taken for the next case's question.
        editor->reject();
        EXPECT_EQ(await(std::move(opened)), QDialog::Rejected);
    }
    // One comparison after the loop covers all the cases, because before was read ahead of the
    // first.
    EXPECT_EQ(rows(), before);
}

// A plan preview saves nothing: while it is open the editor's button keeps its name, disabled
// with the rest of the editor, as the pictures at both widths show.
TEST_F(EditorWorkFocusTest, ThePreviewButtonsKeepTheirNamesWhileTheirPreviewIsOpen)
{
    QWidget* owner = window.get();
    // Unlike the table above, these lambdas also fill in the editor, so it comes back ready to
    // submit. The screen name becomes the start of the picture's name, as in
    // "rule-editor-under-preview".
    const struct {
        const char* editor;
        Open open;
        const char* button;
        const char* screen;
    } cases[] = {
        {"rule",
         [&] {
             auto* editor = new RuleEditor(*controller, QStringLiteral("c1"), std::nullopt, owner);
             auto* day = findByName<QComboBox>(editor, QStringLiteral("rule-weekday"));
             day->setCurrentIndex(day->findData(5));
             return editor;
         },
         "预览课次", "rule-editor"},
        {"calendar record",
         [&] {
             auto* editor = new CalendarEditor(*controller, QStringLiteral("sem-1"), std::nullopt, owner);
             editor->dateEdit()->setText(QStringLiteral("2026-10-01"));
             editor->labelEdit()->setText(QStringLiteral("国庆停课"));
             return editor;
         },
         "预览课次", "calendar-editor"},
        {"single session",
         [&] {
             auto* editor = new SingleSessionEditor(*controller, QStringLiteral("c1"), clock, owner);
             findByName<QLineEdit>(editor, QStringLiteral("single-location"))->setText(QStringLiteral("理科楼 305"));
             return editor;
         },
         "预览单次课次", "single-session-editor"},
    };
    for (const auto& c : cases) {
        for (const QSize size : {kWideWindow, kNarrowWindow}) {
            SCOPED_TRACE(std::string(c.editor) + " at " + std::to_string(size.width()));
            // The window is resized before the editor is built, so the editor is laid out for that
            // width from the start. Three editors at two widths make six rounds, each with a new
            // editor.
            window->resize(size);
            flushEvents();
            QPointer<EditorDialog> editor(c.open());
            auto opened = openDialog(editor);
            flushEvents();
            const QString name = QString::fromUtf8(c.button);
            ASSERT_EQ(editor->submitButton()->text(), name);

            clickCentre(editor->submitButton());
            flushEvents();
            // The cast gives null both when no dialog came and when a different kind came, so the
            // one assertion below covers the two failures.
            auto* preview = qobject_cast<SchedulePreviewDialog*>(questionOver(editor));
            ASSERT_NE(preview, nullptr);
            // The editor counts as working while the preview waits for an answer, and this is what
            // disables the button. The text must not change with it.
            EXPECT_TRUE(editor->isWorking());
            EXPECT_EQ(editor->submitButton()->text(), name);
            EXPECT_FALSE(editor->submitButton()->isEnabled());
            // The editor as it stands under its preview, and both as the user sees them.
            const QString screen = QString::fromLatin1(c.screen);
            EXPECT_TRUE(saveScreenshot(renderDialogs(*window, {editor.data()}), QStringLiteral("academic"),
                                       screen + QStringLiteral("-under-preview"), size.width()));
            EXPECT_TRUE(saveScreenshot(renderDialogs(*window, {editor.data(), preview}), QStringLiteral("academic"),
                                       screen + QStringLiteral("-with-preview"), size.width()));

            ASSERT_TRUE(clickByName(preview, QStringLiteral("schedule-preview-back")));
            flushEvents();
            // Going back ends the work, so the same button is usable again under the same name.
            // The editor is then rejected, because the next round opens its own.
            EXPECT_FALSE(editor->isWorking());
            EXPECT_EQ(editor->submitButton()->text(), name);
            EXPECT_TRUE(editor->submitButton()->isEnabled());
            editor->reject();
            EXPECT_EQ(await(std::move(opened)), QDialog::Rejected);
        }
    }
    // The last round leaves the window narrow, so the width is put back.
    window->resize(kWideWindow);
}

// "预览作业" checks the template and closes the editor with it before the page opens the
// assignment preview: the editor never works, so its button never reads "保存中…".
TEST_F(EditorWorkFocusTest, TheAssignmentTemplateEditorClosesBeforeItsPreviewOpens)
{
    AssignmentSnapshot snapshot(controller->snapshot(), QStringLiteral("c1"), {}, {}, {});
    QPointer<AssignmentTemplateEditor> editor(
        new AssignmentTemplateEditor(std::move(snapshot), std::nullopt, clock, ids, window.get()));
    // Switching to working and back again would go unseen by a look at the state afterwards, and
    // the editor has closed by then. Counting the changes catches it.
    int workingChanges = 0;
    QObject::connect(editor, &EditorDialog::workingChanged, editor, [&workingChanges] { ++workingChanges; });
    auto opened = openDialog(editor);
    flushEvents();
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("预览作业"));
    clickCentre(editor->submitButton());
    // The dialog ends as accepted with no question answered in between, so the template was
    // checked and handed over within the click.
    EXPECT_EQ(await(std::move(opened)), QDialog::Accepted);
    EXPECT_EQ(workingChanges, 0);
}

} // namespace
