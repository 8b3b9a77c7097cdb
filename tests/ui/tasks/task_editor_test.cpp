/*
 * Opens the task editor in its different modes, fills it by typing, clicking and using the
 * pickers, and checks the fields, the error texts and the stored rows. A test stores its rows,
 * starts the space, opens an editor with a set of options and then reads how it closed. Callbacks
 * in those options capture locals of the test by reference, so the locals are declared before the
 * editor is opened. Some tests also change the controllers' state behind an open editor, or press
 * save in the middle of another write, to see that a refusal keeps the input.
 */
#include "task_screens_fixture.h"

#include "support/async.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <stdexcept>

using namespace velorin;
using namespace velorin::test;
using namespace velorin::test::screens;

namespace {

// The space is seeded here but not started, so a test can still add rows of its own. Widgets are
// found by object name, and a row's Chinese label is part of the name for the time rows.
class TaskEditorTest : public TaskScreensTest {
protected:
    void SetUp() override
    {
        TaskScreensTest::SetUp();
        seedSpace();
    }

    static QLineEdit* titleOf(TaskEditor* editor) { return findByName<QLineEdit>(editor, "task-title"); }
    static QPlainTextEdit* notesOf(TaskEditor* editor) { return findByName<QPlainTextEdit>(editor, "task-notes"); }
    // The visible label is also the tail of the object name: "截止" finds the button "task-time-截止".
    static QPushButton* timeButton(TaskEditor* editor, const QString& label)
    {
        return findByName<QPushButton>(editor, QStringLiteral("task-time-") + label);
    }
    static IconButton* removeButton(TaskEditor* editor, const QString& label)
    {
        return findByName<IconButton>(editor, QStringLiteral("task-time-remove-") + label);
    }
    // The key is the field's object name, so "task-title" reads the label "task-title-error". A
    // missing label and a hidden one both count as no error.
    static QString fieldError(TaskEditor* editor, const QString& key)
    {
        auto* label = findByName<QLabel>(editor, key + QStringLiteral("-error"));
        return label && label->isVisible() ? label->text() : QString();
    }
    // A hidden line counts as no error, whatever text it may still hold.
    static QString shownError(TaskEditor* editor)
    {
        auto* line = findByName<QLabel>(editor, "editor-error");
        return line->isVisible() ? line->text() : QString();
    }
    // A missing chip ends this helper, not the test that called it, so the checks that follow in
    // the test still run.
    static void choose(TaskEditor* editor, const QString& chipKey)
    {
        Chip* chip = findByName<Chip>(editor, chipKey);
        ASSERT_NE(chip, nullptr) << chipKey.toStdString();
        clickCentre(chip);
        flushEvents();
    }
    // Events are flushed after the click, so the save can run before the caller looks at the
    // editor or the rows.
    static void save(TaskEditor* editor)
    {
        clickCentre(editor->submitButton());
        flushEvents();
    }

    // Picks a date and a clock time for one time row through its two pickers; the date is typed.
    void pick(TaskEditor* editor, const QString& label, const QString& date, QTime time,
              QTime* proposedTime = nullptr)
    {
        QPushButton* button = timeButton(editor, label);
        // The ASSERTs in here leave pick alone. When one fails, the calling test goes on with the
        // time unset, and its later checks fail too.
        ASSERT_NE(button, nullptr);
        clickCentre(button);
        auto* datePicker = waitForDialog<DatePickerDialog>();
        ASSERT_NE(datePicker, nullptr);
        // The title is built from the row's label, as in "选择截止日期", which shows that the picker
        // belongs to the row that was clicked.
        EXPECT_EQ(datePicker->windowTitle(), QStringLiteral("选择") + label + QStringLiteral("日期"));
        // The line may already hold a proposed date, and typed text would be added to it.
        datePicker->textLine()->clear();
        typeText(datePicker->textLine(), date);
        ASSERT_TRUE(clickByName(datePicker, "date-picker-ok"));
        // The time picker follows once the date is accepted, so a refused date would end the
        // helper at the next check.
        auto* timePicker = waitForDialog<TimePickerDialog>();
        ASSERT_NE(timePicker, nullptr);
        EXPECT_EQ(timePicker->windowTitle(), QStringLiteral("选择") + label + QStringLiteral("时间"));
        // Has to be read before the next line replaces the proposal with the wanted time.
        if (proposedTime)
            *proposedTime = timePicker->selectedTime();
        timePicker->setSelectedTime(time);
        ASSERT_TRUE(clickByName(timePicker, "time-picker-ok"));
        flushEvents();
    }

    // The open question which fields follow the template again.
    static QDialog* restoreQuestion()
    {
        // Stays null if no question appears within two seconds, and the callers assert on that.
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&found] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    // The name alone isn't enough, because a question dismissed earlier in the
                    // same test may still exist as a hidden widget.
                    if (widget->objectName() == QLatin1String("restore-fields") && widget->isVisible())
                        found = qobject_cast<QDialog*>(widget);
                }
                return found != nullptr;
            },
            2000);
        return found;
    }

    // A Shanghai wall time (UTC+8 all year).
    static qint64 at(int year, int month, int day, int hour, int minute)
    {
        // Gives milliseconds since the epoch, the form in which times are stored: 2026-09-02 00:00
        // in Shanghai is 16:00 UTC on the first, sixteen hours after kNow.
        return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch();
    }
};

// Checks the defaults of an empty editor first, then fills in a title, notes and another category,
// and follows the saved task to the callback, the database and the controller.
TEST_F(TaskEditorTest, ANewTaskStartsAsAPlainStudyToDoAndIsSavedThroughTheController)
{
    startSpace();
    // Filled by the callback during the save, so it's still empty if the save was refused or
    // reported nothing.
    std::optional<VeloTask> received;
    TaskEditor* editor = openEditor({.onSaved = [&](const VeloTask& task) { received = task; },
                                     .academic = controller.get()});
    EXPECT_EQ(editor->title(), QStringLiteral("添加一个小目标"));
    EXPECT_EQ(findByName<ChoiceChips>(editor, "task-category")->currentKey(), QStringLiteral("study"));
    EXPECT_EQ(findByName<ChoiceChips>(editor, "task-status")->currentKey(), QStringLiteral("todo"));
    auto* course = findByName<ElidedComboBox>(editor, "task-course");
    EXPECT_EQ(course->currentText(), QStringLiteral("不关联课程"));
    EXPECT_TRUE(course->isEnabled());
    // Without a value the button carries an invitation to set one. The same button shows the
    // chosen time later, so its text tells whether the row is set.
    EXPECT_EQ(timeButton(editor, "开始")->text(), QStringLiteral("设置开始时间（可选）"));
    EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("设置截止时间（可选）"));
    // The end row, the window rows and the review tick box exist in a plain task's editor too and
    // are merely hidden, so they're found first and then checked for visibility.
    EXPECT_FALSE(timeButton(editor, "结束")->isVisible());
    EXPECT_FALSE(timeButton(editor, "显示窗口开始")->isVisible());
    EXPECT_FALSE(findByName<QCheckBox>(editor, "review-mark-reviewed")->isVisible());
    EXPECT_EQ(findByName<QLabel>(editor, "task-zone-note")->text(),
              QStringLiteral("时间按设备本地时区（CST）填写；日/周视图会转换到所选学期时区。"));
    EXPECT_TRUE(titleOf(editor)->hasFocus());
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存任务"));

    // Chinese arrives through the input method; blanks around it are trimmed by the controller.
    typeText(titleOf(editor), QStringLiteral("\u3000完成微积分第一章习题 "));
    typeText(notesOf(editor), QStringLiteral("第 1–3 节"));
    choose(editor, "task-category-club");
    save(editor);

    EXPECT_EQ(editorResult(), QDialog::Accepted);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->title(), QStringLiteral("完成微积分第一章习题"));
    EXPECT_EQ(received->notes(), QStringLiteral("第 1–3 节"));
    EXPECT_EQ(received->category(), TaskCategory::club);
    EXPECT_EQ(received->status(), TaskStatus::todo);
    // Passes when none of the three is set, as one value alone would make the whole expression
    // true.
    EXPECT_FALSE(received->courseId() || received->dueAt() || received->startAt());
    EXPECT_EQ(liveTasks(), 1);
    // The controller's list must hold the new task under the id the callback received, without
    // another load.
    EXPECT_EQ(held(received->id()).title(), QStringLiteral("完成微积分第一章习题"));
}

// Titles and notes at and over their limits, blanks, and pasted text: the fields take at most
// their limits in UTF-16 units while typing or pasting; what is refused says why in its place,
// keeps the input and writes nothing.
TEST_F(TaskEditorTest, TextIsHeldToItsLimitsInUtf16Units)
{
    startSpace();
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // two UTF-16 units
    // The titleError text is expected next to the title field, and error in the editor's common
    // line. A case in which both are empty must save.
    struct Case {
        const char* name;
        QString title;
        QString notes;
        QString titleError;
        QString error;
    };
    // Of the twelve cases, three have a title that is empty or blank and are refused. The others
    // save what fits: 61 pairs are 122 units and shrink to 60 pairs, and the case with blanks has
    // 123 units, of which the wide blank and 119 letters stay.
    const QList<Case> cases{
        {"empty", QString(), QString(), QStringLiteral("请填写任务名称"), QString()},
        {"only spaces", QStringLiteral(" \u3000\u00a0\u3000 "), QString(), QStringLiteral("请填写任务名称"), QString()},
        {"120 Chinese", QString(120, QChar(0x5B66)), QString(), QString(), QString()},
        {"121 Chinese", QString(121, QChar(0x5B66)), QString(), QString(), QString()},
        {"60 pairs", clef.repeated(60), QString(), QString(), QString()},
        {"61 pairs", clef.repeated(61), QString(), QString(), QString()},
        {"blanks count while typing", QStringLiteral("\u3000") + QString(120, QChar('a')) + QStringLiteral("  "),
         QString(), QString(), QString()},
        {"notes 2000", QStringLiteral("读书"), QString(1000, QChar('x')) + clef.repeated(500), QString(), QString()},
        {"notes 2001", QStringLiteral("读书"), QString(2001, QChar(0x8BB0)), QString(), QString()},
        {"pasted title", QString(100'000, QChar(0x5B57)), QString(), QString(), QString()},
        {"pasted notes", QStringLiteral("读书"), QString(100'000, QChar('n')), QString(), QString()},
        {"pasted notes and an empty title", QString(), QString(100'000, QChar('n')), QStringLiteral("请填写任务名称"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the cases that saved before it have left their rows.
        const QString before = taskRows();
        TaskEditor* editor = openEditor({.academic = controller.get()});
        // Goes null if the editor is deleted, so the check for a refusal can tell an open editor
        // from one that has closed.
        QPointer<TaskEditor> guard(editor);
        // Long text arrives by pasting, the rest through the input method.
        if (c.title.size() > 1000) {
            QApplication::clipboard()->setText(c.title);
            titleOf(editor)->setFocus();
            titleOf(editor)->paste();
        } else if (!c.title.isEmpty()) {
            typeText(titleOf(editor), c.title);
        }
        // The limit lies above 2001, so the case that is one over the maximum is still typed and
        // just the huge one is pasted.
        if (c.notes.size() > 5000) {
            QApplication::clipboard()->setText(c.notes);
            notesOf(editor)->setFocus();
            notesOf(editor)->paste();
        } else if (!c.notes.isEmpty()) {
            typeText(notesOf(editor), c.notes);
        }
        // Only what fits is taken (no pair of these is cut in two).
        const QString title = c.title.left(120);
        // The cut counts UTF-16 units as the field does. The case of 1000 letters and 500 pairs
        // comes to exactly 2000 and loses nothing.
        const QString notes = c.notes.left(2000);
        ASSERT_EQ(titleOf(editor)->text(), title);
        ASSERT_EQ(notesOf(editor)->toPlainText(), notes);
        save(editor);
        const bool refused = !c.titleError.isEmpty() || !c.error.isEmpty();
        // An accepted case ends here. The checks below are for an editor that stayed open with its
        // input.
        if (!refused) {
            EXPECT_EQ(editorResult(), QDialog::Accepted);
            continue;
        }
        ASSERT_TRUE(guard && editor->isVisible());
        EXPECT_EQ(fieldError(editor, "task-title"), c.titleError);
        EXPECT_EQ(shownError(editor), c.error);
        EXPECT_EQ(titleOf(editor)->text(), title);
        EXPECT_EQ(notesOf(editor)->toPlainText(), notes);
        EXPECT_TRUE(editor->submitButton()->isEnabled());
        // A refused save must leave the whole table as it was, not just the number of rows.
        EXPECT_EQ(taskRows(), before);
        // The editor is closed by hand before the next case opens its own.
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
    // Twelve cases less the three refused ones.
    EXPECT_EQ(liveTasks(), 9);
}

// The first half takes an assignment from the missing course to a successful save. The second
// opens a study task whose course was deleted, which must stay editable.
TEST_F(TaskEditorTest, AnAssignmentNeedsItsCourseAndAnUnreadCourseIsNamedAsSuch)
{
    // Its course was deleted: the snapshot holds live courses only.
    put(course("c-gone", "BIO101", "生物", "sem-1", 1, std::nullopt, kNow - kDayMs));
    putTask(task("t-lost", "旧课题", TaskStatus::todo, std::nullopt, TaskCategory::study, QStringLiteral("c-gone")));
    startSpace();
    {
        TaskEditor* editor = openEditor({.academic = controller.get()});
        typeText(titleOf(editor), QStringLiteral("实验报告"));
        // Turns the plain new task into an assignment, which makes the course compulsory and the
        // note about it an error.
        choose(editor, "task-category-assignment");
        auto* note = findByName<QLabel>(editor, "task-assignment-note");
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->property("textRole").toString(), QStringLiteral("error"));
        EXPECT_EQ(findByName<QLabel>(editor, "task-course-label")->text(), QStringLiteral("关联课程（必选）"));
        auto* course = findByName<ElidedComboBox>(editor, "task-course");
        EXPECT_EQ(course->currentText(), QStringLiteral("请选择课程"));
        // Unarchived courses only, the archived one is not offered for a new link.
        QStringList keys;
        for (const ChoiceOption& option : course->options())
            keys.append(option.key);
        // The empty key is the prompt to choose a course. The archived c-arch and the deleted
        // c-gone are both missing, which leaves c1 at index 1.
        EXPECT_EQ(keys, QStringList({QString(), QStringLiteral("c1")}));

        save(editor);
        EXPECT_EQ(fieldError(editor, "task-course"), QStringLiteral("请选择这条作业所属的课程"));
        // The one row is t-lost from the set-up, so the refused save added nothing.
        EXPECT_EQ(liveTasks(), 1);

        course->setCurrentIndex(1);
        // Setting the index from code doesn't emit activated, which a combo box sends for a user's
        // choice, so the signal is sent by hand.
        Q_EMIT course->activated(1);
        flushEvents();
        // The note stays but turns from an error into a hint once a course is chosen.
        EXPECT_EQ(note->property("textRole").toString(), QStringLiteral("hint"));
        save(editor);
        EXPECT_EQ(editorResult(), QDialog::Accepted);
        EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE category='assignment' AND course_id='c1'"), 1);
    }
    {
        // A plain task whose course is not in the snapshot keeps it, named as not yet read.
        TaskEditor* editor = openEditor({.existing = held("t-lost"), .academic = controller.get()});
        EXPECT_EQ(editor->title(), QStringLiteral("编辑任务"));
        auto* course = findByName<ElidedComboBox>(editor, "task-course");
        EXPECT_EQ(course->currentText(), QStringLiteral("已关联课程（暂未读取）"));
        // A course that can't be found doesn't lock a study task. The editor says that the link
        // exists and lets the rest be edited.
        EXPECT_FALSE(editor->isReadOnly());
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
}

// With the course and category given and locked, the student has just the title to fill in before
// the assignment can be saved.
TEST_F(TaskEditorTest, TheCourseAssignmentsPageOpensItWithItsCourseAndCategoryLocked)
{
    startSpace();
    TaskEditor* editor = openEditor({.academic = controller.get(),
                                     .initialCourseId = QStringLiteral("c1"),
                                     .initialCategory = TaskCategory::assignment,
                                     .lockCategoryAndCourse = true});
    EXPECT_EQ(editor->title(), QStringLiteral("添加一个小目标"));
    EXPECT_EQ(findByName<ChoiceChips>(editor, "task-category")->currentKey(), QStringLiteral("assignment"));
    EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-category")->isEnabled());
    auto* course = findByName<ElidedComboBox>(editor, "task-course");
    EXPECT_EQ(course->currentKey(), QStringLiteral("c1"));
    EXPECT_FALSE(course->isEnabled());
    // The course is there from the start, so the note is a hint at once and not the error that a
    // new assignment without a course shows.
    EXPECT_EQ(findByName<QLabel>(editor, "task-assignment-note")->property("textRole").toString(),
              QStringLiteral("hint"));
    typeText(titleOf(editor), QStringLiteral("第三周习题"));
    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    // The locked values must reach the row, even though the student touched neither control.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE category='assignment' AND course_id='c1'"), 1);
}

// Both tasks belong to the same archived course. The assignment opens read-only, while the study
// task stays editable, so it's the category together with the course that decides.
TEST_F(TaskEditorTest, ATaskOfAnArchivedCourseOpensReadOnly)
{
    putTask(task("t-arch", "物理作业", TaskStatus::todo, kNow + kDayMs, TaskCategory::assignment,
                 QStringLiteral("c-arch")));
    putTask(task("t-plain", "物理笔记", TaskStatus::todo, std::nullopt, TaskCategory::study, QStringLiteral("c-arch")));
    startSpace();
    {
        TaskEditor* editor = openEditor({.existing = held("t-arch"), .academic = controller.get()});
        EXPECT_TRUE(editor->isReadOnly());
        EXPECT_TRUE(findByName<QLabel>(editor, "task-read-only")->isVisible());
        EXPECT_FALSE(titleOf(editor)->isEnabled());
        EXPECT_FALSE(notesOf(editor)->isEnabled());
        EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-category")->isEnabled());
        EXPECT_FALSE(findByName<ElidedComboBox>(editor, "task-course")->isEnabled());
        EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-status")->isEnabled());
        // The time buttons and their remove buttons must be locked as well, or a time could still
        // be changed in an editor that is otherwise read-only.
        EXPECT_FALSE(timeButton(editor, "截止")->isEnabled());
        EXPECT_FALSE(removeButton(editor, "截止")->isEnabled());
        EXPECT_FALSE(editor->submitButton()->isEnabled());
        // Cancel stays enabled, as the student must still be able to leave the editor.
        EXPECT_TRUE(editor->cancelButton()->isEnabled());
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
    {
        // A plain task keeps its archived course, which stays selectable for it.
        TaskEditor* editor = openEditor({.existing = held("t-plain"), .academic = controller.get()});
        EXPECT_FALSE(editor->isReadOnly());
        auto* course = findByName<ElidedComboBox>(editor, "task-course");
        // An archived course isn't offered for a new link, but here it's the task's own course, so
        // the list has to contain it, or the link would be lost on saving.
        EXPECT_EQ(course->currentKey(), QStringLiteral("c-arch"));
        EXPECT_EQ(course->currentText(), QStringLiteral("大学物理 · PHY101 · 2026 秋（已归档）"));
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
}

// Goes through the three time rows in turn: what each picker proposes, how the end depends on the
// start, and how a range that doesn't work is refused and then corrected.
TEST_F(TaskEditorTest, TimesArePickedWithDueProposedAtTheEndOfTheDayAndRemovedTogether)
{
    startSpace();
    TaskEditor* editor = openEditor({.academic = controller.get()});
    typeText(titleOf(editor), QStringLiteral("复习线代"));

    QTime proposed;
    pick(editor, "截止", QStringLiteral("2026-09-14"), QTime(23, 59), &proposed);
    // The due picker proposes the last minute of the day, so a due date picked without a look at
    // the time covers the whole day.
    EXPECT_EQ(proposed, QTime(23, 59));
    EXPECT_EQ(editor->dueAt(), at(2026, 9, 14, 23, 59));
    EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("截止 2026/09/14 23:59"));
    EXPECT_TRUE(removeButton(editor, "截止")->isVisible());

    // The end row appears only with a start, and the end picker proposes the start.
    EXPECT_FALSE(timeButton(editor, "结束")->isVisible());
    pick(editor, "开始", QStringLiteral("2026-09-13"), QTime(19, 30), &proposed);
    // The start picker proposes 08:00, unlike the due picker.
    EXPECT_EQ(proposed, QTime(8, 0));
    ASSERT_TRUE(timeButton(editor, "结束")->isVisible());
    pick(editor, "结束", QStringLiteral("2026-09-13"), QTime(21, 0), &proposed);
    // The proposal is the start picked just before, so the student has only to move it forward.
    EXPECT_EQ(proposed, QTime(19, 30));
    EXPECT_EQ(timeButton(editor, "结束")->text(), QStringLiteral("结束 2026/09/13 21:00"));

    clickCentre(removeButton(editor, "开始"));
    flushEvents();
    EXPECT_FALSE(editor->startAt().has_value());
    // An end can't stand without a start, so removing the start clears the end as well and hides
    // its row again.
    EXPECT_FALSE(editor->endAt().has_value());
    EXPECT_FALSE(timeButton(editor, "结束")->isVisible());
    EXPECT_EQ(timeButton(editor, "开始")->text(), QStringLiteral("设置开始时间（可选）"));

    // An end not after its start is refused by the controller, with everything kept.
    pick(editor, "开始", QStringLiteral("2026-09-13"), QTime(19, 30));
    // Equal to the start, which is the boundary case: an end has to be later, not merely no
    // earlier.
    pick(editor, "结束", QStringLiteral("2026-09-13"), QTime(19, 30));
    save(editor);
    EXPECT_EQ(shownError(editor), QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。"));
    EXPECT_EQ(liveTasks(), 0);
    // Just the end is picked again. The title, the due time and the start are those kept from the
    // refused save.
    pick(editor, "结束", QStringLiteral("2026-09-13"), QTime(20, 15));
    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    // All three instants are compared in one row, which also shows that the end of 20:15 replaced
    // the refused one of 19:30.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE due_at=? AND start_at=? AND end_at=?",
                    {at(2026, 9, 14, 23, 59), at(2026, 9, 13, 19, 30), at(2026, 9, 13, 20, 15)}),
              1);
}

// A refused date keeps the picker open with its text, and leaving the picker afterwards must not
// touch the editor behind it.
TEST_F(TaskEditorTest, AMalformedDateIsRefusedInThePickerAndChangesNothing)
{
    startSpace();
    TaskEditor* editor = openEditor({.academic = controller.get()});
    clickCentre(timeButton(editor, "截止"));
    auto* picker = waitForDialog<DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    // A day that February doesn't have, slashes in place of hyphens, a month without its leading
    // zero, and a word. All four are refused with the same message.
    for (const QString& text : {QStringLiteral("2026-02-30"), QStringLiteral("2026/09/14"),
                                QStringLiteral("2026-9-14"), QStringLiteral("明天")}) {
        SCOPED_TRACE(text.toStdString());
        picker->textLine()->clear();
        typeText(picker->textLine(), text);
        ASSERT_TRUE(clickByName(picker, "date-picker-ok"));
        EXPECT_TRUE(picker->isVisible());
        EXPECT_EQ(picker->error(), DatePickerDialog::kMalformed);
        EXPECT_EQ(picker->textLine()->text(), text);
    }
    picker->textLine()->clear();
    // Well formed, but one day before the earliest date allowed, so the message names the range
    // and not the format.
    typeText(picker->textLine(), QStringLiteral("1999-12-31"));
    ASSERT_TRUE(clickByName(picker, "date-picker-ok"));
    EXPECT_EQ(picker->error(), QStringLiteral("日期需在 2000-01-01 至 2100-12-31 之间。"));
    pressKey(picker, Qt::Key_Escape);
    flushEvents();
    // An accepted date would bring up the time picker next. None may follow after Escape, and a
    // short wait is enough to see that.
    EXPECT_EQ(waitForDialog<TimePickerDialog>(50), nullptr);
    EXPECT_FALSE(editor->dueAt().has_value());
    EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("设置截止时间（可选）"));
    EXPECT_TRUE(shownError(editor).isEmpty());
}

// Picks a time inside the hour that the change to summer time leaves out, then one just after it,
// with the device set to Berlin.
TEST_F(TaskEditorTest, AWallTimeSkippedByDaylightSavingIsRefusedAndTheOldValueKept)
{
    // Set before the space starts and the editor opens, because the editor reads and shows times
    // in the device's zone.
    zone = std::make_unique<FixedDeviceZone>("Europe/Berlin");
    putTask(task("t-due", "交论文", TaskStatus::todo,
                 QDateTime(QDate(2026, 3, 28), QTime(12, 0), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch()));
    startSpace();
    TaskEditor* editor = openEditor({.existing = held("t-due"), .academic = controller.get()});
    // Noon on the day before the change. The refused pick must leave exactly this value in place.
    const std::optional<qint64> before = editor->dueAt();

    // 02:30 on the last Sunday of March does not exist in Berlin.
    pick(editor, "截止", QStringLiteral("2026-03-29"), QTime(2, 30));
    // The error appears in the editor, after both pickers have closed, because the date and the
    // time are each valid and just their combination isn't.
    EXPECT_EQ(shownError(editor), TaskEditor::kNoSuchWallTime);
    EXPECT_EQ(editor->dueAt(), before);
    EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("截止 2026/03/28 12:00"));

    // A time that exists clears the error.
    pick(editor, "截止", QStringLiteral("2026-03-29"), QTime(3, 30));
    EXPECT_TRUE(shownError(editor).isEmpty());
    EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("截止 2026/03/29 03:30"));
    // Summer time already applies at 03:30, so the instant is 01:30 UTC, two hours behind the wall
    // clock.
    EXPECT_EQ(editor->dueAt(),
              QDateTime(QDate(2026, 3, 29), QTime(3, 30), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch());
    clickCentre(editor->cancelButton());
    EXPECT_EQ(editorResult(), QDialog::Rejected);
}

// Three edits of one task: one that saves, one that the database refuses, and one that the
// controller refuses because its own list is newer than the editor's copy.
TEST_F(TaskEditorTest, AnEditSavesTheNextRevisionAndAStaleOneIsShownWithNothingLost)
{
    putTask(task("t1", "读书", TaskStatus::todo, kNow + kDayMs));
    startSpace();
    {
        TaskEditor* editor = openEditor({.existing = held("t1"), .academic = controller.get()});
        EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("读书"));
        EXPECT_EQ(timeButton(editor, "截止")->text(), QStringLiteral("截止 2026/09/02 08:00"));
        titleOf(editor)->clear();
        typeText(titleOf(editor), QStringLiteral("读两章"));
        choose(editor, "task-status-doing");
        save(editor);
        EXPECT_EQ(editorResult(), QDialog::Accepted);
        // One save with two changed fields raises the revision by one, to 2.
        EXPECT_EQ(held("t1").revision(), 2);
        EXPECT_EQ(held("t1").status(), TaskStatus::doing);
    }
    {
        // Changed on another device in the meantime: the repository refuses the stale revision.
        TaskEditor* editor = openEditor({.existing = held("t1"), .academic = controller.get()});
        // Written past the controller, which therefore goes on holding revision 2 while the row is
        // at 3. The editor was opened on that older copy.
        db.execute(QStringLiteral("UPDATE tasks SET title='别处改过', revision=3, updated_at=? WHERE id='t1'"),
                   {kNow + kMinute});
        // Taken after the outside change, so the later comparison shows that the refused save
        // didn't overwrite it.
        const QString stored = taskRows();
        titleOf(editor)->clear();
        typeText(titleOf(editor), QStringLiteral("读三章"));
        typeText(notesOf(editor), QStringLiteral("第二遍"));
        save(editor);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(shownError(editor), QStringLiteral("记录已变化，请重新打开后重试。"));
        EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("读三章"));
        EXPECT_EQ(notesOf(editor)->toPlainText(), QStringLiteral("第二遍"));
        EXPECT_EQ(taskRows(), stored);
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
    {
        // The list moved on since the editor read the task: refused before the write.
        const VeloTask read = held("t1");
        // The controller still holds the old revision from the block above. Without a fresh load
        // the status change below would itself be refused as stale.
        await(tasks->load());
        ASSERT_TRUE(await(tasks->setStatus(held("t1"), TaskStatus::done)));
        // The editor gets the copy read before the load, while the controller already holds a
        // newer one.
        TaskEditor* editor = openEditor({.existing = read, .academic = controller.get()});
        save(editor);
        // The message differs from the one in the block above, which tells a refusal by the
        // controller from one by the repository.
        EXPECT_EQ(shownError(editor), QStringLiteral("任务已变化，请重新打开编辑。"));
        EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("读两章"));
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
}

// Presses save while another task is being written. The controller takes one write at a time and
// gives no reason of its own, so the editor falls back on a general sentence.
TEST_F(TaskEditorTest, ASaveAskedForWhileTheControllerIsBusyShowsTheFallbackSentence)
{
    putTask(task("t-other", "别的任务"));
    startSpace();
    TaskEditor* editor = openEditor({.academic = controller.get()});
    typeText(titleOf(editor), QStringLiteral("写周报"));

    // The student presses save while a card's write is running.
    bool pressed = false;
    QObject::connect(tasks.get(), &TaskController::changed, editor, [&] {
        if (tasks->busy() && !pressed) {
            // Set before the click, since handling it may emit changed again while the controller
            // is still busy, and a second press would follow.
            pressed = true;
            clickCentre(editor->submitButton());
        }
    });
    // Starts the write that makes the controller busy, and returns when it has finished. The press
    // happens inside this call.
    ASSERT_TRUE(await(tasks->setStatus(held("t-other"), TaskStatus::done)));
    ASSERT_TRUE(pressed);
    flushEvents();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(shownError(editor), QStringLiteral("操作未完成，请稍后重试。"));
    EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("写周报"));
    // The row of t-other alone, so the press during the write stored nothing.
    EXPECT_EQ(liveTasks(), 1);

    // Once it is idle again the same input saves.
    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    // The task from the set-up and the new one: the refused press didn't leave a second copy
    // behind.
    EXPECT_EQ(liveTasks(), 2);
}

// The task is already stored when the callback runs, so an exception from it must neither undo the
// save nor keep the editor open.
TEST_F(TaskEditorTest, AFailingReceiverDoesNotUndoTheSave)
{
    startSpace();
    int calls = 0;
    TaskEditor* editor = openEditor({.onSaved =
                                         [&](const VeloTask&) {
                                             ++calls;
                                             throw std::runtime_error("receiver");
                                         },
                                     .academic = controller.get()});
    typeText(titleOf(editor), QStringLiteral("交表"));
    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    // One call shows that the callback was reached and threw, and that the save wasn't tried again
    // because of it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(liveTasks(), 1);
}

// Opens the editor for a knowledge point, checks what it proposes, and then saves a finished
// action that also marks the point as reviewed.
TEST_F(TaskEditorTest, ANewReviewActionProposesItsTitleAndWindowAndCanMarkThePointReviewed)
{
    startSpace();
    // Twenty-five seconds past the minute tell two values apart: the window starts at the whole
    // minute, while the review time below keeps the seconds.
    clock.set(kNow + 25 * kSecond);
    TaskEditor* editor = openEditor({.academic = controller.get(), .review = controller->reviewItem("rv1")});
    EXPECT_EQ(editor->title(), QStringLiteral("安排复习"));
    EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("复习：极限"));
    EXPECT_EQ(findByName<QLabel>(editor, "task-review-source")->text(), QStringLiteral("复习来源：极限"));
    EXPECT_EQ(editor->courseId(), QStringLiteral("c1"));
    // The category and course come from the knowledge point, so neither can be changed here.
    EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-category")->isEnabled());
    EXPECT_FALSE(findByName<ElidedComboBox>(editor, "task-course")->isEnabled());
    // From the current minute to the next local midnight, without remove buttons.
    EXPECT_EQ(editor->visibleFrom(), kNow);
    EXPECT_EQ(editor->visibleUntil(), at(2026, 9, 2, 0, 0));
    EXPECT_EQ(timeButton(editor, "显示窗口开始")->text(), QStringLiteral("显示窗口开始 2026/09/01 08:00"));
    EXPECT_EQ(timeButton(editor, "显示窗口结束")->text(), QStringLiteral("显示窗口结束 2026/09/02 00:00"));
    EXPECT_FALSE(removeButton(editor, "显示窗口开始")->isVisible());
    EXPECT_FALSE(removeButton(editor, "显示窗口结束")->isVisible());

    // "Mark reviewed" is offered only while the action is done, and unticked when it is not.
    auto* reviewed = findByName<QCheckBox>(editor, "review-mark-reviewed");
    EXPECT_FALSE(reviewed->isVisible());
    choose(editor, "task-status-done");
    ASSERT_TRUE(reviewed->isVisible());
    // Ticked so that the change to to-do and back can show that the tick is dropped. Otherwise the
    // point could be marked by a choice made before the student changed their mind.
    reviewed->setChecked(true);
    choose(editor, "task-status-todo");
    EXPECT_FALSE(reviewed->isVisible());
    choose(editor, "task-status-done");
    EXPECT_FALSE(reviewed->isChecked());
    // Ticked once more, as the box came back empty, and the save below depends on it.
    reviewed->setChecked(true);

    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    // The action carries the link to its review item, the course and both ends of the window,
    // though the student entered none of them.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE review_item_id='rv1' AND status='done' AND course_id='c1' "
                    "AND visible_from=? AND visible_until=?",
                    {kNow, at(2026, 9, 2, 0, 0)}),
              1);
    // The same save updates the review item once, to revision 2, with the exact clock time of
    // 08:00:25 as its last review.
    EXPECT_EQ(count("SELECT count(*) FROM review_items WHERE id='rv1' AND status='reviewed' AND revision=2 "
                    "AND last_reviewed_at=? AND next_review_date='2026-09-20'",
                    {kNow + 25 * kSecond}),
              1);
    // The academic controller must hold the new status too, not just the table.
    EXPECT_EQ(controller->reviewItem("rv1")->status(), ReviewStatus::reviewed);
}

// Opens the same review action twice, with the academic controller and without it, to show that
// its source decides whether it can be edited.
TEST_F(TaskEditorTest, AReviewActionWithoutItsKnowledgePointIsOnlyShown)
{
    putTask(screens::reviewTask("t-rev"));
    startSpace();
    {
        TaskEditor* editor = openEditor({.existing = held("t-rev"), .academic = controller.get()});
        EXPECT_EQ(editor->title(), QStringLiteral("编辑复习行动"));
        EXPECT_FALSE(editor->isReadOnly());
        // The window rows are hidden for a plain task, but belong to a review action.
        EXPECT_TRUE(timeButton(editor, "显示窗口结束")->isVisible());
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
    {
        // Without the academic controller the knowledge point cannot be read.
        TaskEditor* editor = openEditor({.existing = held("t-rev")});
        // The source can't be looked up, so the editor shows the action and refuses changes to it.
        EXPECT_TRUE(editor->isReadOnly());
        EXPECT_EQ(findByName<QLabel>(editor, "task-review-source")->text(),
                  QStringLiteral("复习来源：来源已删除或暂不可读取"));
        EXPECT_FALSE(editor->submitButton()->isEnabled());
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
}

// Follows a draft through two kinds of refusal: the caller's check, which is asked again on each
// changed signal, and the time check, which runs on saving.
TEST_F(TaskEditorTest, AnAssistantDraftIsCheckedOnEveryRebuildAndRefusedWhenItsTimeHasPassed)
{
    startSpace();
    AiProbe ai;
    // The check returns whatever this holds at the moment, so the test changes the answer by
    // assigning to it and then emitting changed.
    std::optional<QString> blocking = QStringLiteral("请先确认课程。");
    std::optional<VeloTask> received;
    // Due at 07:59, one minute before the clock, so the draft is already late when it's opened.
    AiTaskDraft draft{.title = QStringLiteral("预习第二章"),
                      .notes = QStringLiteral("看 PPT"),
                      .category = TaskCategory::study,
                      .dueLocal = kNow - kMinute};
    TaskEditor* editor = openEditor({.onSaved = [&](const VeloTask& task) { received = task; },
                                     .academic = controller.get(),
                                     .draft = draft,
                                     .draftCheck = [&] { return blocking; },
                                     .ai = &ai});
    EXPECT_EQ(editor->title(), QStringLiteral("核对 AI 任务草稿"));
    EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("预习第二章"));
    EXPECT_EQ(notesOf(editor)->toPlainText(), QStringLiteral("看 PPT"));
    EXPECT_EQ(shownError(editor), QStringLiteral("请先确认课程。"));
    EXPECT_FALSE(editor->submitButton()->isEnabled());

    blocking.reset();
    // The new answer reaches the editor through this signal. Until then the old text and the
    // disabled button stand.
    Q_EMIT ai.changed();
    EXPECT_TRUE(shownError(editor).isEmpty());
    ASSERT_TRUE(editor->submitButton()->isEnabled());
    save(editor);
    // The late due time didn't block the button. It's found when the save is tried, and nothing is
    // written.
    EXPECT_EQ(shownError(editor), QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。"));
    EXPECT_EQ(liveTasks(), 0);

    // The check's text shows over the error line while it answers, and gives it back.
    blocking = QStringLiteral("草稿已被修改。");
    Q_EMIT ai.changed();
    EXPECT_EQ(shownError(editor), QStringLiteral("草稿已被修改。"));
    blocking.reset();
    Q_EMIT ai.changed();
    // The check's text had covered the earlier refusal without replacing it, so that one is back
    // once the check has no objection.
    EXPECT_EQ(shownError(editor), QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。"));

    // The due time is the draft's one time, so nothing in it can be past any more and the save
    // goes through.
    clickCentre(removeButton(editor, "截止"));
    flushEvents();
    save(editor);
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->title(), QStringLiteral("预习第二章"));
    EXPECT_EQ(liveTasks(), 1);
}

// The draft's due time was worked out from a class session. The editor names that session and
// locks the course, and the save is refused because the schedule no longer matches.
TEST_F(TaskEditorTest, ACourseRelativeDraftNamesItsSourceAndKeepsItsCourse)
{
    startSpace();
    // The offset of 60 minutes before the start gives the draft's due time: the session starts at
    // 08:00 on 16 September, so the task is due at 07:00.
    AiCourseContext context{.semesterId = QStringLiteral("sem-1"),
                            .courseId = QStringLiteral("c1"),
                            .scheduleFingerprint = QStringLiteral("fp"),
                            .courseLabel = QStringLiteral("MATH101 高等数学 · 9月16日 14:00"),
                            .sessionStart = kNow + 15 * kDayMs,
                            .sessionEnd = kNow + 15 * kDayMs + kHourMs,
                            .timing = AiCourseTiming::beforeStart,
                            .offsetMinutes = 60};
    // Records the due time with which the editor asked for the hint, so the test can compare the
    // argument as well as the text shown.
    std::optional<qint64> hintedDue;
    TaskEditor* editor = openEditor({.academic = controller.get(),
                                     .draft = AiTaskDraft{.title = QStringLiteral("课前预习"),
                                                          .dueLocal = kNow + 15 * kDayMs - kHourMs,
                                                          .courseContext = context},
                                     .reminderHint =
                                         [&](std::optional<qint64>, std::optional<qint64> due) {
                                             hintedDue = due;
                                             return QStringLiteral("将在截止前 30 分钟提醒。");
                                         }});
    EXPECT_EQ(editor->courseId(), QStringLiteral("c1"));
    EXPECT_FALSE(findByName<ElidedComboBox>(editor, "task-course")->isEnabled());
    EXPECT_EQ(findByName<QLabel>(editor, "task-draft-source")->text(),
              QStringLiteral("课次来源：MATH101 高等数学 · 9月16日 14:00"));
    EXPECT_EQ(findByName<QLabel>(editor, "task-reminder-hint")->text(), QStringLiteral("将在截止前 30 分钟提醒。"));
    EXPECT_EQ(hintedDue, kNow + 15 * kDayMs - kHourMs);

    // The schedule the draft was resolved against is not the stored one: the controller says so.
    save(editor);
    // The fingerprint in the draft doesn't belong to the seeded schedule, and saving compares the
    // two before anything is written.
    EXPECT_EQ(shownError(editor), QStringLiteral("AI 草稿依据的课表已变化，请重新核对课程与课次。"));
    EXPECT_EQ(titleOf(editor)->text(), QStringLiteral("课前预习"));
    EXPECT_EQ(liveTasks(), 0);
    clickCentre(editor->cancelButton());
    EXPECT_EQ(editorResult(), QDialog::Rejected);
}

// With onApplyDraft set, the editor returns a changed draft to its caller and creates no task. The
// refusals come one after another, and each is cleared before the next can show.
TEST_F(TaskEditorTest, TheDraftOnlyModeHandsTheAdjustedDraftBackAndWritesNothing)
{
    startSpace();
    QList<AiTaskDraft> applied;
    // What the caller answers: a text refuses the draft and is shown in the editor, an empty value
    // accepts it.
    std::optional<QString> answer = QStringLiteral("这条草稿已被移出本批。");
    // Builds new options for each editor, varying the category and the start. The blanks around
    // the title and notes are there to be trimmed.
    const auto options = [&](TaskCategory category, std::optional<qint64> start) {
        return TaskEditor::Options{.draft = AiTaskDraft{.title = QStringLiteral(" 报名志愿活动 "),
                                                        .notes = QStringLiteral("带学生证\u3000"),
                                                        .category = category,
                                                        .startLocal = start},
                                   .onApplyDraft =
                                       [&](const AiTaskDraft& draft) {
                                           applied.append(draft);
                                           return answer;
                                       },
                                   .draftIssue = QStringLiteral("活动时间未说明")};
    };
    {
        // An assignment cannot be part of a batch.
        TaskEditor* editor = openEditor(options(TaskCategory::assignment, std::nullopt));
        EXPECT_EQ(editor->title(), QStringLiteral("调整这条草稿"));
        EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("应用到草稿"));
        EXPECT_FALSE(findByName<ElidedComboBox>(editor, "task-course")->isVisible());
        EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-status")->isVisible());
        EXPECT_EQ(findByName<QLabel>(editor, "task-assignment-note")->property("textRole").toString(),
                  QStringLiteral("error"));
        EXPECT_EQ(findByName<QLabel>(editor, "ai-batch-issue")->text(), QStringLiteral("待补充：活动时间未说明"));
        save(editor);
        // Neither the course nor the status can be set in this mode, so an assignment can't be
        // completed here, and the message points to creating it singly or choosing another
        // category.
        EXPECT_EQ(shownError(editor), QStringLiteral("作业必须关联课程，请取消勾选这条草稿并单条创建；"
                                                     "不属于课程的事项可改为学习等分类。"));
        clickCentre(editor->cancelButton());
        EXPECT_EQ(editorResult(), QDialog::Rejected);
    }
    {
        // A category that needs no course gets past the first refusal, and a start of 07:59 runs
        // into the next one.
        TaskEditor* editor = openEditor(options(TaskCategory::club, kNow - kMinute));
        save(editor);
        EXPECT_EQ(shownError(editor), QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。"));
        clickCentre(removeButton(editor, "开始"));
        save(editor);
        // With the past start gone, the open issue is what still holds the draft back, until the
        // student ticks the box to confirm it.
        EXPECT_EQ(shownError(editor), QStringLiteral("请先补充或确认这条草稿，或取消后不勾选它。"));
        findByName<QCheckBox>(editor, "ai-batch-clarification-confirmed")->setChecked(true);
        // The three refusals so far came from the editor itself, so the caller hasn't been asked
        // yet.
        EXPECT_TRUE(applied.isEmpty());
        notesOf(editor)->setPlainText(QStringLiteral("带学生证\u3000"));

        // The caller's refusal shows; its acceptance closes without a result.
        save(editor);
        EXPECT_EQ(shownError(editor), QStringLiteral("这条草稿已被移出本批。"));
        answer.reset();
        save(editor);
        // The result is Rejected even though the draft was accepted, because no task was saved.
        EXPECT_EQ(editorResult(), QDialog::Rejected);
        // One call was refused by the caller and one accepted. The saves that the editor stopped
        // by itself don't count.
        ASSERT_EQ(applied.size(), 2);
        EXPECT_EQ(applied.last().title, QStringLiteral("报名志愿活动"));
        EXPECT_EQ(applied.last().notes, QStringLiteral("带学生证"));
        EXPECT_EQ(applied.last().category, TaskCategory::club);
        EXPECT_FALSE(applied.last().startLocal.has_value());
        EXPECT_FALSE(applied.last().courseContext.has_value());
    }
    EXPECT_EQ(liveTasks(), 0);
}

// Sets up a task generated from a template whose title was changed by hand, then restores that
// title through the question in the editor.
TEST_F(TaskEditorTest, AGeneratedAssignmentRestoresTheChosenFieldsFromItsTemplate)
{
    insertRow("assignment_templates", {{"id", "tpl"},
                                       {"created_at", qint64(1'000)},
                                       {"updated_at", qint64(1'000)},
                                       {"user_id", kUser},
                                       {"deleted_at", QVariant()},
                                       {"revision", qint64(1)},
                                       {"course_id", "c1"},
                                       {"title_pattern", "习题 {week}"},
                                       {"notes_pattern", ""},
                                       {"due_week_offset", qint64(0)},
                                       {"due_weekday", qint64(5)},
                                       {"due_time", "23:59"},
                                       {"due_period", QVariant()},
                                       {"period_edge", QVariant()},
                                       {"calendar_policy", "fixed_date"},
                                       {"enabled", qint64(1)}});
    // The weeks are kept in a table of their own, one row for each. The task below comes from week
    // 1.
    for (qint64 week : {1, 2})
        db.execute("INSERT INTO assignment_template_weeks (template_id, week_number) VALUES ('tpl', ?)", {week});
    // The title differs from what the template gives, while the due time equals the base value
    // stored below, so the title is the one changed field.
    putTask(task("t-gen", "我改的标题", TaskStatus::todo, kNow + kHourMs, TaskCategory::assignment,
                 QStringLiteral("c1")));
    // Links the task to its template and keeps the generated values: the pattern "习题 {week}" gives
    // "习题 1" for week 1. The title is listed as overridden, which is what makes it something to
    // restore.
    insertRow("assignment_instances",
              {{"id", "inst"},
               {"created_at", qint64(1'000)},
               {"updated_at", qint64(1'000)},
               {"user_id", kUser},
               {"deleted_at", QVariant()},
               {"revision", qint64(1)},
               {"course_id", "c1"},
               {"task_id", "t-gen"},
               {"template_id", "tpl"},
               {"source_week", qint64(1)},
               {"base_values", QStringLiteral("{\"title\":\"习题 1\",\"notes\":\"\",\"due_at\":%1}").arg(kNow + kHourMs)},
               {"overridden_fields", "[\"title\"]"},
               {"base_template_revision", qint64(1)}});
    startSpace();
    TaskEditor* editor = openEditor({.existing = held("t-gen"), .academic = controller.get()});
    QPointer<TaskEditor> guard(editor);
    EXPECT_EQ(findByName<QLabel>(editor, "task-template-line")->text(),
              QStringLiteral("模板作业 · 第 1 周；修改标题、备注或截止时间只影响这一份。"));
    EXPECT_FALSE(findByName<ChoiceChips>(editor, "task-category")->isEnabled());
    EXPECT_FALSE(findByName<ElidedComboBox>(editor, "task-course")->isEnabled());
    // Typed but not saved. This text must not reach the stored task, whether the question is
    // dismissed or confirmed.
    typeText(titleOf(editor), QStringLiteral("（未保存）"));

    // Dismissing the question changes nothing.
    ASSERT_TRUE(clickByName(editor, "task-restore-template"));
    QDialog* ask = restoreQuestion();
    ASSERT_NE(ask, nullptr);
    auto* confirm = findByName<QPushButton>(ask, "restore-confirm");
    // No field is ticked yet, so there's nothing to confirm.
    EXPECT_FALSE(confirm->isEnabled());
    pressKey(ask, Qt::Key_Escape);
    flushEvents();
    // Escape closes the question alone, and the editor behind it stays open.
    EXPECT_TRUE(guard && editor->isVisible());
    EXPECT_EQ(held("t-gen").title(), QStringLiteral("我改的标题"));

    ASSERT_TRUE(clickByName(editor, "task-restore-template"));
    // Looked up again, because the first question was closed and a new one has opened.
    ask = restoreQuestion();
    ASSERT_NE(ask, nullptr);
    auto* field = findByName<QCheckBox>(ask, "restore-field-title");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("标题"));
    field->setChecked(true);
    ASSERT_TRUE(clickByName(ask, "restore-confirm"));
    // Restoring writes at once and closes the editor as accepted, without a press on save.
    EXPECT_EQ(editorResult(), QDialog::Accepted);
    EXPECT_EQ(held("t-gen").title(), QStringLiteral("习题 1"));
    // The title follows the template again, so it has to leave the list of overridden fields, or
    // it would still count as changed by hand.
    EXPECT_TRUE(held("t-gen").assignment()->overriddenFields().isEmpty());
}

} // namespace
