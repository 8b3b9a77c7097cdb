// The semester, calendar-record, rule and single-session editors when the academic controller
// refuses without a new reason (busy or not loaded): the dialog stays editable and shows the
// message the controller still holds, or no error line at all.

#include "academic_screens_fixture.h"

#include "ui/academic/calendar_screen.h"
#include "ui/academic/rule_editor.h"
#include "ui/academic/semester_editor.h"
#include "ui/academic/single_session_editor.h"

#include <QLineEdit>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Both tests walk the same four editors through open, submit and close; only the state of the
// controller passed to the opener differs. That is why the openers take the controller as an
// argument instead of using the fixture's own.
class SilentRefusalsTest : public AcademicScreensTest {
protected:
    using OpenEditor = std::function<EditorDialog*(AcademicController&)>;

    struct EditorCase {
        const char* name;
        OpenEditor open;
    };

    QList<EditorCase> editors()
    {
        QWidget* owner = window.get();
        TaskController* taskController = tasks.get();
        PlanConfirmer confirm = plans.confirmer();
        // The lambdas run after editors() has returned, so they copy the owner, the pointers and
        // the confirmer. Only the last one also needs `this`, for the fixture's clock.
        return {
            {"semester",
             [=](AcademicController& academic) {
                 // Looked up when the opener runs, so the controller passed in must already be
                 // loaded with sem-1.
                 auto* editor =
                     new SemesterEditor(academic, academic.semester(QStringLiteral("sem-1")), *taskController, owner);
                 editor->setPlanConfirmer(confirm);
                 return editor;
             }},
            {"calendar record",
             [=](AcademicController& academic) {
                 auto* editor = new CalendarEditor(academic, QStringLiteral("sem-1"), std::nullopt, owner);
                 editor->setPlanConfirmer(confirm);
                 // The only field filled in here; the other three editors are submitted with
                 // whatever they open with.
                 editor->dateEdit()->setText(QStringLiteral("2026-10-01"));
                 return editor;
             }},
            {"rule",
             [=](AcademicController& academic) {
                 auto* editor = new RuleEditor(academic, QStringLiteral("c1"), std::nullopt, owner);
                 editor->setPlanConfirmer(confirm);
                 return editor;
             }},
            {"single session",
             [=, this](AcademicController& academic) {
                 auto* editor = new SingleSessionEditor(academic, QStringLiteral("c1"), clock, owner);
                 editor->setPlanConfirmer(confirm);
                 return editor;
             }},
        };
    }

    void SetUp() override
    {
        AcademicScreensTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1120, 780);
        window->show();
        seedTerm();
        put(course("c1", "MATH101", "高等数学"));
        startAll();
    }

    void TearDown() override
    {
        // A dialog that a failed ASSERT left open goes with its owner window, before the base
        // fixture is torn down.
        window.reset();
        AcademicScreensTest::TearDown();
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(SilentRefusalsTest, ABusyControllerLeavesTheEditorEditableWithoutAnErrorLine)
{
    // Compared again after the loop, to show that none of the refused submissions changed a row.
    const QString before = academicRows();
    for (const EditorCase& c : editors()) {
        SCOPED_TRACE(c.name);
        // The QPointer turns null if the dialog is deleted, so the check after the submit notices
        // an editor that closed itself.
        QPointer<EditorDialog> editor(c.open(*controller));
        editor->show();
        flushEvents();
        // Asked in the middle of a reload: no preview and no reason of its own.
        whileBusy(*controller, [&] { submit(editor); });
        await(controller->load());
        flushEvents();
        ASSERT_FALSE(editor.isNull());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(errorOf(editor), QString());
        EXPECT_FALSE(editor->isWorking());
        EXPECT_TRUE(plans.shown.isEmpty());
        editor->reject();
        flushEvents();
        // Deleting null does nothing, so this also holds when reject() and the event flush have
        // already destroyed the dialog.
        delete editor.data();
    }
    EXPECT_EQ(academicRows(), before);
}

TEST_F(SilentRefusalsTest, AControllerNoLongerLoadedShowsTheMessageItStillHolds)
{
    const QString before = academicRows();
    for (const EditorCase& c : editors()) {
        SCOPED_TRACE(c.name);
        // A controller of a space being closed, whose last refusal left its reason.
        AcademicController closing(repository, store, kUser, clock, ids, imports);
        // Each editor gets a controller of its own, because dispose() below ends its use.
        await(closing.load());
        ASSERT_TRUE(closing.loaded());
        // Weekday 9 is no day of the week, so the rule is refused and the reason stays in
        // message().
        EXPECT_FALSE(closing.prepareRule(
            {.courseId = QStringLiteral("c1"), .end = 2, .start = 1, .weekday = 9, .weeks = weeks(1, 4)}));
        const QString held = closing.message().value_or(QString());
        ASSERT_FALSE(held.isEmpty());

        // Opened while the controller is still loaded, since the semester editor reads sem-1 from
        // it; dispose() must therefore come between opening and submitting.
        QPointer<EditorDialog> editor(c.open(closing));
        editor->show();
        flushEvents();
        closing.dispose();
        submit(editor);
        flushEvents();
        ASSERT_FALSE(editor.isNull());
        EXPECT_TRUE(editor->isVisible());
        // The exact earlier text is expected: the submit neither replaces nor clears it.
        EXPECT_EQ(errorOf(editor), held);
        EXPECT_FALSE(editor->isWorking());
        editor->reject();
        flushEvents();
        delete editor.data();
    }
    EXPECT_TRUE(plans.shown.isEmpty());
    EXPECT_EQ(academicRows(), before);
}

} // namespace
