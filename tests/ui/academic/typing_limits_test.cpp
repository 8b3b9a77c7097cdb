// Every editor field with a documented length takes no more than that while typing or pasting,
// and its counter shows the length beside it: one rule for the whole program.

#include "../agenda/day_schedule_fixture.h"

#include "models/tasks/assignment_snapshot.h"
#include "ui/academic/assignment_template_editor.h"
#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/learning_editors.h"
#include "ui/academic/rule_editor.h"
#include "ui/academic/semester_editor.h"
#include "ui/academic/single_session_editor.h"
#include "ui/attachments/course_page_editor.h"
#include "ui/personal/personal_rule_editor.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/tasks/task_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// The text of a line or multi-line field.
QString limitedFieldText(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->toPlainText();
    // A visible marker instead of an empty string, so a wrong widget fails the comparison with a
    // message that explains itself.
    return QStringLiteral("<not a text field>");
}

class TypingLimitsTest : public DayScheduleTest {
protected:
    // The knowledge point editor needs a session, whose id the test does not spell out. Deleted
    // sessions are skipped; with no live one the result is empty.
    QString firstSessionOf(const QString& courseId) const
    {
        for (const CourseSession& session : controller->snapshot().sessions()) {
            if (session.courseId() == courseId && session.meta().isLive())
                return session.id();
        }
        return QString();
    }
};

TEST_F(TypingLimitsTest, EveryLimitedFieldStopsAtItsLengthWhileTyping)
{
    seedWeek();
    put(page("p1", "c1"));
    // The course page row is added after seedWeek(), so the controller is loaded again to see it.
    // The check that follows guards the dereference in the course page opener.
    await(controller->load());
    ASSERT_TRUE(controller->page(QStringLiteral("c1")));
    QWidget* owner = window.get();
    using Open = std::function<QDialog*()>;
    // Each opener builds a new dialog on every call, so no text carries over between table rows.
    // Capturing by reference is enough, as they are called only inside this test.
    const Open task = [&] {
        TaskEditor::Options options;
        options.academic = controller.get();
        return new TaskEditor(*tasks, options, owner);
    };
    const Open single = [&] { return new SingleSessionEditor(*controller, QStringLiteral("c1"), clock, owner); };
    const Open exam = [&] {
        return new ExamEditor(*controller, *tasks, *personal, QStringLiteral("c1"), std::nullopt, owner);
    };
    const Open assignment = [&] {
        // This editor takes over a snapshot built from the controller's data rather than the
        // controller itself, so a new one is made for each dialog.
        AssignmentSnapshot snapshot(controller->snapshot(), QStringLiteral("c1"), {}, {}, {});
        return new AssignmentTemplateEditor(std::move(snapshot), std::nullopt, clock, ids, owner);
    };
    // From here on `page` is this opener and hides the helper of that name used above to make the
    // row.
    const Open page = [&] { return new CoursePageEditor(*controller, *controller->page(QStringLiteral("c1")), owner); };
    const Open personalEvent = [&] {
        return new PersonalScheduleEditor(*personal, *controller, *tasks, std::nullopt, QStringLiteral("Asia/Shanghai"),
                                          {}, owner);
    };
    const Open personalRule = [&] {
        return new PersonalRuleEditor(*personal, *controller, *tasks, std::nullopt, QStringLiteral("Asia/Shanghai"),
                                      owner);
    };
    const Open rule = [&] { return new RuleEditor(*controller, QStringLiteral("c1"), std::nullopt, owner); };
    const Open course = [&] { return new CourseEditor(*controller, QStringLiteral("sem-1"), std::nullopt, owner); };
    const Open semester = [&] { return new SemesterEditor(*controller, std::nullopt, *tasks, owner); };
    const Open calendar = [&] { return new CalendarEditor(*controller, QStringLiteral("sem-1"), std::nullopt, owner); };
    const Open content = [&] {
        return new ContentEditor(*controller, firstSessionOf(QStringLiteral("c1")), std::nullopt, owner);
    };

    // One row per field, so an editor with three limited fields is opened three times. A new
    // limited field needs only a row here, plus an opener if its editor has none yet.
    const struct {
        const char* editor;
        Open open;
        const char* key;
        int limit;
        // The counter's key and text at the limit.
        const char* counter;
        // Written out instead of built from the limit, because the course page's counter puts
        // spaces around the slash. A changed limit must be changed in both columns.
        const char* full;
    } fields[] = {
        {"task", task, "task-title", 120, "task-title-counter", "120/120"},
        {"task", task, "task-notes", 2000, "task-notes-counter", "2000/2000"},
        {"single session", single, "single-location", 120, "single-location-counter", "120/120"},
        {"exam", exam, "exam-title", 120, "exam-title-counter", "120/120"},
        {"exam", exam, "exam-location", 120, "exam-location-counter", "120/120"},
        {"exam", exam, "exam-notes", 2000, "exam-notes-counter", "2000/2000"},
        {"assignment template", assignment, "assignment-pattern", 120, "assignment-pattern-counter", "120/120"},
        {"assignment template", assignment, "assignment-notes", 2000, "assignment-notes-counter", "2000/2000"},
        {"course page", page, "course-page-text", 20000, "course-page-counter", "20000 / 20000"},
        {"personal schedule", personalEvent, "personal-title", 120, "personal-title-counter", "120/120"},
        {"personal schedule", personalEvent, "personal-notes", 2000, "personal-notes-counter", "2000/2000"},
        {"personal rule", personalRule, "personal-rule-title", 120, "personal-rule-title-counter", "120/120"},
        {"personal rule", personalRule, "personal-rule-notes", 2000, "personal-rule-notes-counter", "2000/2000"},
        {"rule", rule, "rule-location", 120, "rule-location-counter", "120/120"},
        {"course", course, "course-name", 80, "course-name-counter", "80/80"},
        {"course", course, "course-code", 40, "course-code-counter", "40/40"},
        {"course", course, "course-teacher", 80, "course-teacher-counter", "80/80"},
        {"semester", semester, "semester-name", 80, "semester-name-counter", "80/80"},
        {"calendar record", calendar, "calendar-label", 80, "calendar-label-counter", "80/80"},
        {"calendar record", calendar, "calendar-notes", 500, "calendar-notes-counter", "500/500"},
        {"knowledge point", content, "content-title", 160, "content-title-counter", "160/160"},
        {"knowledge point", content, "content-notes", 20000, "content-notes-counter", "20000/20000"},
    };
    for (const auto& f : fields) {
        // Names the editor and the field in a failure, since all rows share the same checks.
        SCOPED_TRACE(std::string(f.editor) + " " + f.key);
        QPointer<QDialog> dialog(f.open());
        ASSERT_NE(dialog, nullptr);
        dialog->show();
        flushEvents();
        QWidget* field = findByName(dialog.data(), QLatin1String(f.key));
        ASSERT_NE(field, nullptr);

        // Some editors may open with text already in the field; it would use up part of the limit
        // and upset the counts below.
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->clear();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            plain->clear();
        // Typed in two goes, the second passing the limit: only what fits is kept.
        typeText(field, QString(f.limit - 2, QChar(u'字')));
        // With a limit of 120, 118 characters are in place and four more arrive: 甲乙 fill the last
        // two places and 丙丁 are dropped. The overflowing input is thus cut, not refused as a
        // whole.
        typeText(field, QStringLiteral("甲乙丙丁"));
        EXPECT_EQ(limitedFieldText(field), QString(f.limit - 2, QChar(u'字')) + QStringLiteral("甲乙"));
        // A paste into a full field changes nothing.
        typeText(field, QStringLiteral("再来"));
        // The characters used here each take one QChar, so size() can be compared directly with
        // the limit.
        EXPECT_EQ(limitedFieldText(field).size(), f.limit);
        auto* counter = findByName<QLabel>(dialog.data(), QLatin1String(f.counter));
        ASSERT_NE(counter, nullptr);
        // Read after the surplus input, so the counter must show the length kept, not the length
        // typed.
        EXPECT_EQ(counter->text(), QLatin1String(f.full));

        dialog->reject();
        flushEvents();
        // The dialog is destroyed before the next row opens its own; if reject() already led to
        // that, the pointer is null and the delete does nothing.
        delete dialog.data();
        flushEvents();
    }
}

} // namespace
