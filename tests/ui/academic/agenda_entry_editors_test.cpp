// The agenda's entry dialog opens a session's override editor ("仅修改这次") and an exam's editor
// ("编辑考试"); both buttons wait while the academic controller is busy.

#include "../agenda/day_schedule_fixture.h"

#include "support/screenshot.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/session_editor.h"
#include "ui/agenda/agenda_entry_dialog.h"
#include "ui/widgets/confirm_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace velorin;
using namespace velorin::test;

namespace {

// Follows a session and an exam from the agenda into their editors, and checks that the buttons
// leading there depend on the controller's state. The first test works through real clicks,
// holding each window in a QPointer and waiting for it to close before going on. The second builds
// entry dialogs directly, without showing them. buttonTexts collects the texts of all push buttons
// below a dialog, hidden ones included, and mathOn reads a session from the controller's current
// snapshot.
QStringList buttonTexts(const QWidget* dialog)
{
    QStringList texts;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        texts.append(button->text());
    return texts;
}

// Gives the first live session of course c1 with that origin date, or null if there is none. The
// pointer leads into the snapshot, so it has to be fetched again after a write.
const CourseSession* mathOn(const AcademicController& academic, const QString& date)
{
    for (const CourseSession& session : academic.snapshot().sessions()) {
        if (session.courseId() == QLatin1String("c1") && session.originDate() == date && session.meta().isLive())
            return &session;
    }
    return nullptr;
}

TEST_F(DayScheduleTest, ASessionEntryOpensTheOverrideEditorAndAnExamEntryTheExamEditor)
{
    seedWeek();
    openPanel();
    click("week-view");
    const CourseSession* math = mathOn(*controller, "2026-09-14");
    ASSERT_NE(math, nullptr);
    // A copy of the id, which the widget name below is built from.
    const QString sessionId = math->id();
    click(QStringLiteral("session-2026-09-14-") + sessionId);
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(buttonTexts(dialog).contains(QStringLiteral("仅修改这次")));
    EXPECT_FALSE(buttonTexts(dialog).contains(QStringLiteral("编辑考试")));
    QPointer<QWidget> guard(dialog);
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("agenda-entry-edit-session")));
    ASSERT_TRUE(waitUntilClosed(guard));
    auto* editor = waitForDialog<SessionEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("仅修改 W1L1"));
    findByName<QCheckBox>(editor, QStringLiteral("session-place-override"))->setChecked(true);
    findByName<QLineEdit>(editor, QStringLiteral("session-location"))->setText(QStringLiteral("B305"));
    // Set before the submit, because the editor stays open behind the question and closes only
    // after the yes.
    guard = editor;
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    // 大学物理 meets at the same time: saved anyway.
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(findByName<QLabel>(question, QStringLiteral("confirm-text"))->text(), QStringLiteral("大学物理 W1L1"));
    clickCentre(question->yesButton());
    ASSERT_TRUE(waitUntilClosed(guard));
    // Looked up anew, since math was taken before the save.
    EXPECT_EQ(mathOn(*controller, "2026-09-14")->location(), QStringLiteral("B305"));

    flushEvents();
    // The exam is on Thursday of the week already shown, so the view need not be moved.
    click(QStringLiteral("exam-2026-09-17-e1"));
    dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(buttonTexts(dialog).contains(QStringLiteral("编辑考试")));
    EXPECT_FALSE(buttonTexts(dialog).contains(QStringLiteral("仅修改这次")));
    EXPECT_EQ(saveDialogScreenshots(*panel, *dialog, QStringLiteral("academic"), QStringLiteral("agenda-exam-entry")).size(),
              2);
    guard = dialog;
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("agenda-entry-edit-exam")));
    ASSERT_TRUE(waitUntilClosed(guard));
    auto* exams = waitForDialog<ExamEditor>();
    ASSERT_NE(exams, nullptr);
    EXPECT_EQ(exams->title(), QStringLiteral("编辑考试"));
    EXPECT_EQ(exams->titleField()->text(), QStringLiteral("第一次测验"));
    guard = exams;
    // Closes the editor without saving.
    exams->reject();
    EXPECT_TRUE(waitUntilClosed(guard));
}

TEST_F(DayScheduleTest, TheSessionAndExamButtonsWaitWhileTheAcademicControllerIsBusy)
{
    seedWeek();
    const CourseSession* math = mathOn(*controller, "2026-09-14");
    ASSERT_NE(math, nullptr);
    const ScheduleEntry session = ScheduleEntry::ofSession(*math, *controller->course("c1"));
    const ScheduleEntry exam = ScheduleEntry::ofExam(*controller->exam("e1"), *controller->course("c1"));
    // Both entries share one day with empty lists, as only the two buttons matter here.
    const ScheduleDay day{QStringLiteral("2026-09-14"), {}, {}, {}};
    // Builds a new dialog on each call, so the answer reflects the controller at that moment. A
    // missing button also gives false; the two checks made while the controller is idle prove that
    // the buttons exist, which gives the later false its meaning.
    const auto enabled = [&](const ScheduleEntry& entry, const QString& key) {
        AgendaEntryDialog dialog(entry, day, QStringLiteral("Asia/Shanghai"), QStringLiteral("08:00–09:40"),
                                 controller.get(), tasks.get(), personal.get());
        auto* button = findByName<QPushButton>(&dialog, key);
        return button ? button->isEnabled() : false;
    };
    EXPECT_TRUE(enabled(session, "agenda-entry-edit-session"));
    EXPECT_TRUE(enabled(exam, "agenda-entry-edit-exam"));

    bool checked = false;
    const auto connection = QObject::connect(controller.get(), &AcademicController::changed, [&] {
        // The signal can come more than once. Only the first one that finds the controller busy is
        // used, and the flag is set before the dialogs are built so that a nested signal does not
        // start the checks again.
        if (checked || !controller->busy())
            return;
        checked = true;
        EXPECT_FALSE(enabled(session, "agenda-entry-edit-session"));
        EXPECT_FALSE(enabled(exam, "agenda-entry-edit-exam"));
    });
    // Loading makes the controller busy without changing a row.
    await(controller->load());
    // The handler refers to local variables and must not outlive them.
    QObject::disconnect(connection);
    // Without this the test would pass even if no signal had come during the load and the inner
    // checks had not run.
    EXPECT_TRUE(checked);
}

} // namespace
