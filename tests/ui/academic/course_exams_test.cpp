// The course exams page and the exam editor on a real space: exam states read at rebuild, the
// order and zone of the list, an exam clashing with a class and a personal event confirmed
// through "确认考试安排", the pickers, the editor's refusals with the input kept, a semester
// changed meanwhile, editing and deleting, the archived and the missing course.

#include "academic_screens_fixture.h"

#include "data/personal/personal_schedule_repository.h"
#include "domain/academic/school_time.h"
#include "models/personal/personal_schedule.h"
#include "ui/academic/course_exams_screen.h"
#include "ui/academic/exam_editor.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/snack_bar_host.h"

#include "support/desktop_font.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// Runs the exams page inside a screen stack, together with the editor and the confirmation it
// leads to. Tests set the clock and seed rows first; page() then starts the controllers if needed
// and shows the screen, and openEditor() clicks one of its buttons. Submitting either leaves an
// error in the editor or opens a second dialog, which confirmation() finds. `editor_` follows the
// editor opened last, so closed() has meaning only after openEditor().
class CourseExamsTest : public AcademicScreensTest {
protected:
    // Turns a wall time in a school zone into an instant, so tests can state times as the page
    // shows them. A test in another zone must pass it: 09:00 in Shanghai is 02:00 in Berlin in
    // November, and the default would shift every expectation.
    static qint64 at(const QString& date, const QString& time, const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        return SchoolTime::resolve(date, time, zone);
    }

    // Builds an exam at revision 1, so one accepted edit is expected to give 2. Setting
    // `deletedAt` yields a row that exists in the table but must not be listed.
    static Exam exam(const QString& id, const QString& title, qint64 start, qint64 end,
                     ExamType type = ExamType::midterm, const QString& location = QStringLiteral("B201"),
                     const QString& notes = QString(), std::optional<qint64> deletedAt = std::nullopt,
                     const QString& courseId = QStringLiteral("c1"))
    {
        return Exam(header(id, 1, deletedAt), courseId, title, location, notes, type, start, end);
    }

    // Writes the row straight to the table, without the controller's checks or a confirmation. The
    // tests do this before page(), so that the first read already finds the exam.
    void putExam(const Exam& e) { insertRow(QStringLiteral("exams"), e.toMap()); }

    // The due time, start and end are separate options, which allows tasks that have a single
    // point in time and no interval.
    static VeloTask task(const QString& id, const QString& title, std::optional<qint64> due,
                         std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt)
    {
        return VeloTask(id, title, QString(), TaskCategory::study, TaskStatus::todo, due, start, end, 1'000, 1'000,
                        std::nullopt, kUser, std::nullopt, 1);
    }

    // Week 1 begins on Monday 2026-09-14 and the term ends on 2027-01-10; the overlap and
    // out-of-range cases are built around these dates. The periods give class sessions their clock
    // times.
    void seedMath(const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, zone));
        for (const SemesterPeriod& p : fourPeriods())
            put(p);
        put(course("c1", "MATH101", "高等数学"));
    }

    CourseExamsScreen* page(const QString& courseId = QStringLiteral("c1"), QSize size = kWideWindow)
    {
        // `tasks` stands for all the controllers having been started. A test that needs them
        // before the page, for instance to apply a schedule, calls startAll() itself and this step
        // is skipped.
        if (!tasks)
            startAll();
        auto* screen = new CourseExamsScreen(*controller, *tasks, *personal, courseId);
        // The timer source is put in place before the screen enters the stack and is shown.
        screen->setTimerSource(timers);
        return inStack(screen, size);
    }

    // Reaches the editor through the page's own button, so page() must come first. The checks are
    // EXPECT because a fatal assertion cannot be used in a function that returns a value; callers
    // therefore test the result for null themselves before going on.
    ExamEditor* openEditor(const QString& button = QStringLiteral("add-exam"))
    {
        EXPECT_TRUE(clickByName(stack.get(), button));
        auto* editor = waitForDialog<ExamEditor>();
        EXPECT_NE(editor, nullptr);
        editor_ = editor;
        return editor;
    }

    // The newest shown confirmation "确认考试安排".
    static EditorDialog* confirmation(int timeoutMs = 2000)
    {
        // Stays null when the time runs out. With a timeout of 0 the condition is still tested at
        // once, which is how tests assert that no confirmation opened.
        EditorDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const auto windows = QApplication::topLevelWidgets();
                // Goes from the end of the list, so a dialog listed later wins over an earlier
                // one.
                for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
                    auto* dialog = qobject_cast<EditorDialog*>(*it);
                    // The type alone would match other editor dialogs, hence the object name. The
                    // visibility test skips a confirmation that has been answered but not yet
                    // deleted, which matters when a test submits twice.
                    if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("exam-confirmation")) {
                        found = dialog;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Writes the texts exactly as given, malformed ones included, and bypasses the pickers. A
    // location left out clears the field; type and notes keep what they had.
    static void fill(const ExamEditor* editor, const QString& title, const QString& startDate, const QString& startTime,
                     const QString& endDate, const QString& endTime, const QString& location = QString())
    {
        setText(editor, "exam-title", title);
        setText(editor, "exam-start-date", startDate);
        setText(editor, "exam-start-time", startTime);
        setText(editor, "exam-end-date", endDate);
        setText(editor, "exam-end-time", endTime);
        setText(editor, "exam-location", location);
    }

    // A missing field yields a marker text, so the comparison fails with a readable message
    // instead of dereferencing null.
    static QString fieldText(const QDialog* editor, const QString& name)
    {
        auto* edit = findByName<QLineEdit>(editor, name);
        return edit ? edit->text() : QStringLiteral("<missing>");
    }

    // The part names repeat on every card, so the search has to start from the card that belongs
    // to this exam id.
    QString cardText(const QString& examId, const QString& part) const
    {
        return textIn(find(QStringLiteral("course-exam-") + examId), part);
    }

    // Covers the semesters as well as the exams, so a refused save is shown to leave both alone.
    // It also means a snapshot must be taken after any deliberate change to the term.
    QString examRows() { return tableRows(db, {"exams", "semesters"}); }

    bool closed() { return waitUntilClosed(editor_); }

    // Becomes null when the editor is deleted, so a test can ask whether it is still open without
    // touching a raw pointer.
    QPointer<QWidget> editor_;
};

TEST_F(CourseExamsTest, ExamsAreListedByStartWithTheirStatesInTheSchoolZone)
{
    // Times read in Berlin although the device is in Shanghai.
    const QString berlin = QStringLiteral("Europe/Berlin");
    seedMath(berlin);
    // Now is 09:00 in Berlin, exactly the start of e-now and the end of e-past, so both boundaries
    // of the state rule are tested at one moment.
    clock.set(at("2026-11-10", "09:00", berlin));
    putExam(exam("e-now", "期中考试", at("2026-11-10", "09:00", berlin), at("2026-11-10", "11:00", berlin)));
    putExam(exam("e-past", "第一次测验", at("2026-11-10", "07:00", berlin), at("2026-11-10", "09:00", berlin),
                 ExamType::quiz, QString(), QStringLiteral("带计算器\n闭卷")));
    // Inserted before e-a with the same start, yet expected after it: the order of a tie must not
    // come from the order of insertion.
    putExam(exam("e-b", "期末考试（二）", at("2027-01-05", "14:00", berlin), at("2027-01-05", "16:00", berlin),
                 ExamType::finalExam));
    putExam(exam("e-a", "期末考试（一）", at("2027-01-05", "14:00", berlin), at("2027-01-05", "16:00", berlin),
                 ExamType::finalExam));
    // Carries a deletion time, so it must be missing from the list and from the count of 4.
    putExam(exam("e-gone", "已删除", at("2026-12-01", "09:00", berlin), at("2026-12-01", "10:00", berlin),
                 ExamType::other, QString(), QString(), kNow));
    CourseExamsScreen* screen = page();

    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · 课程考试"));
    EXPECT_EQ(textOf("exams-zone"), QStringLiteral("时间显示：Europe/Berlin。已结束考试保留；备考可以另建任务安排时间。"));
    EXPECT_EQ(textOf("exams-archived"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("exams-empty"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("exams-heading"), QStringLiteral("考试（4）"));
    EXPECT_EQ(screen->shownExamIds(), (QStringList{"e-past", "e-now", "e-a", "e-b"}));
    EXPECT_EQ(cardText("e-now", "exam-card-title"), QStringLiteral("期中考试"));
    // A start equal to now is running; an end equal to now is over.
    EXPECT_EQ(cardText("e-now", "exam-card-state"), QStringLiteral("期中考试 · 正在进行"));
    EXPECT_EQ(cardText("e-past", "exam-card-state"), QStringLiteral("测验 · 已结束"));
    EXPECT_EQ(cardText("e-a", "exam-card-state"), QStringLiteral("期末考试 · 未开始"));
    EXPECT_EQ(cardText("e-now", "exam-card-time"), QStringLiteral("2026/11/10 09:00 → 2026/11/10 11:00"));
    EXPECT_EQ(cardText("e-now", "exam-card-location"), QStringLiteral("B201"));
    EXPECT_EQ(cardText("e-past", "exam-card-location"), QStringLiteral("未设置地点"));
    EXPECT_EQ(cardText("e-past", "exam-card-notes"), QStringLiteral("带计算器\n闭卷"));
    EXPECT_EQ(cardText("e-now", "exam-card-notes"), QStringLiteral("<hidden>"));
    EXPECT_TRUE(find("add-exam")->isEnabled());
    EXPECT_TRUE(find("edit-exam-e-now")->isEnabled());

    // The states wait for the next rebuild: the page has no timer.
    clock.set(at("2026-11-10", "11:00", berlin));
    flushEvents();
    EXPECT_EQ(cardText("e-now", "exam-card-state"), QStringLiteral("期中考试 · 正在进行"));
    auto* refresh = find<IconButton>("refresh-exams");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("刷新考试"));
    EXPECT_FALSE(find("exams-progress")->isVisibleTo(screen));
    // While the controller reads, the page shows its progress and every button waits.
    bool checkedBusy = false;
    whileBusy(*controller, [&] {
        checkedBusy = true;
        EXPECT_TRUE(find("exams-progress")->isVisibleTo(screen));
        for (const char* name : {"refresh-exams", "add-exam", "edit-exam-e-now", "delete-exam-e-now"})
            EXPECT_FALSE(find(name)->isEnabled()) << name;
    });
    // This click starts the read that makes the controller busy and so triggers the callback
    // above.
    clickCentre(refresh);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->busy(); }));
    flushEvents();
    EXPECT_TRUE(checkedBusy);
    // The clock stands at 11:00, the very end of e-now, so the rebuilt card counts it as over.
    EXPECT_EQ(cardText("e-now", "exam-card-state"), QStringLiteral("期中考试 · 已结束"));
    EXPECT_EQ(textOf("exams-message"), QStringLiteral("<hidden>"));
    EXPECT_TRUE(find("add-exam")->isEnabled());
}

TEST_F(CourseExamsTest, AnExamClashingWithAClassAndAPersonalEventIsConfirmedThenSaved)
{
    seedMath();
    // Runs from 09:30 to 10:30, so it shares the half hour from 09:30 with an exam from 08:30 to
    // 10:00.
    personalRepository.save(PersonalSchedule(header("p-dentist"), QStringLiteral("牙医复诊"), QString(),
                                             QStringLiteral("Asia/Shanghai"), QStringLiteral("active"),
                                             at("2026-09-14", "09:30"), at("2026-09-14", "10:30")));
    // Tasks with only a due time or only a start never count as overlaps.
    put(task("t-due", "交作业", at("2026-09-14", "09:00")));
    put(task("t-point", "取快递", std::nullopt, at("2026-09-14", "09:00")));
    startAll();
    // Periods 1 to 2 on Mondays in weeks 1 to 16. The first session falls on 2026-09-14 from 08:00
    // to 09:40 and overlaps the exam from 08:30 on.
    const std::optional<SchedulePlan> plan = controller->prepareRule(
        {.courseId = "c1", .end = 2, .location = "A101", .start = 1, .weekday = 1, .weeks = weeks(1, 16)});
    ASSERT_TRUE(plan.has_value());
    // The rule has to be applied, not just prepared, so that a live session exists for the overlap
    // check to find.
    ASSERT_TRUE(run(controller->applySchedule(*plan)));
    CourseExamsScreen* screen = page();
    EXPECT_EQ(textOf("exams-heading"), QStringLiteral("考试（0）"));
    EXPECT_EQ(textOf("exams-empty"), QStringLiteral("还没有考试。确定考试安排后，可以在这里记录。"));

    ExamEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A new exam: today, 09:00 to 11:00, a final exam, in the term's zone.
    EXPECT_EQ(editor->title(), QStringLiteral("新增考试"));
    EXPECT_EQ(textIn(editor, "exam-heading"), QStringLiteral("高等数学 · Asia/Shanghai"));
    EXPECT_EQ(textIn(editor, "exam-intro"), QStringLiteral("时间按学期时区填写；考试不随校历调休自动移动。"));
    EXPECT_EQ(fieldText(editor, "exam-start-date"), QStringLiteral("2026-09-01"));
    EXPECT_EQ(fieldText(editor, "exam-start-time"), QStringLiteral("09:00"));
    EXPECT_EQ(fieldText(editor, "exam-end-date"), QStringLiteral("2026-09-01"));
    EXPECT_EQ(fieldText(editor, "exam-end-time"), QStringLiteral("11:00"));
    EXPECT_EQ(findByName<QComboBox>(editor, "exam-type")->currentText(), QStringLiteral("期末考试"));
    EXPECT_EQ(findByName<QLineEdit>(editor, "exam-title")->placeholderText(), QStringLiteral("例如：微积分期中考试"));
    EXPECT_EQ(editor->startDateField()->pickButton()->toolTip(), QStringLiteral("选择开始日期"));
    EXPECT_EQ(editor->endTimeField()->pickButton()->toolTip(), QStringLiteral("选择结束时间"));
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存考试"));

    // The title has spaces around it; both the confirmation and the saved exam are expected to
    // show it trimmed.
    fill(editor, QStringLiteral("  微积分期中考试 "), QStringLiteral("2026-09-14"), QStringLiteral("08:30"),
         QStringLiteral("2026-09-14"), QStringLiteral("10:00"), QStringLiteral("A201"));
    auto* type = findByName<QComboBox>(editor, "exam-type");
    // Chosen by its label, so the test does not depend on the order of the entries.
    type->setCurrentIndex(type->findText(QStringLiteral("期中考试")));
    const QString before = examRows();

    // Declining the confirmation writes nothing and gives the editor back.
    submit(editor);
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("确认考试安排"));
    // While the question is open the editor is locked, so the input cannot drift away from what
    // the user is being asked to confirm.
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("等待确认…"));
    EXPECT_FALSE(editor->titleField()->isEnabled());
    EXPECT_EQ(textIn(confirm, "exam-confirmation-heading"), QStringLiteral("高等数学 · 期中考试\n微积分期中考试"));
    EXPECT_EQ(textIn(confirm, "exam-confirmation-time"), QStringLiteral("2026/09/14 08:30 → 2026/09/14 10:00"));
    EXPECT_EQ(textIn(confirm, "exam-confirmation-zone"), QStringLiteral("时区：Asia/Shanghai"));
    EXPECT_EQ(textIn(confirm, "exam-confirmation-location"), QStringLiteral("地点：A201"));
    // For an exam inside the term this label is not created at all, so the test looks for null and
    // not for a hidden text.
    EXPECT_EQ(findByName<QLabel>(confirm, "exam-confirmation-range"), nullptr);
    EXPECT_EQ(textIn(confirm, "exam-confirmation-overlaps"), QStringLiteral("时间重叠（可确认后仍然保存）："));
    // The session id is generated when the plan is applied, so it is looked up by date. Overlap
    // labels are named by kind and id.
    const QString session = QStringLiteral("exam-overlap-session:") + liveSession("2026-09-14").id();
    EXPECT_EQ(textIn(confirm, session), QStringLiteral("高等数学\n2026/09/14 08:00 → 2026/09/14 09:40"));
    EXPECT_EQ(textIn(confirm, "exam-overlap-personal:p-dentist"),
              QStringLiteral("牙医复诊\n2026/09/14 09:30 → 2026/09/14 10:30"));
    // Both tasks sit at 09:00, inside the exam's time, so they would appear here if a single point
    // counted as an overlap.
    EXPECT_EQ(findByName<QLabel>(confirm, "exam-overlap-task:t-due"), nullptr);
    EXPECT_EQ(findByName<QLabel>(confirm, "exam-overlap-task:t-point"), nullptr);
    EXPECT_EQ(confirm->cancelButton()->text(), QStringLiteral("返回修改"));
    EXPECT_EQ(confirm->submitButton()->objectName(), QStringLiteral("confirm-exam"));
    // A click outside does not close it.
    clickOutside(confirm);
    flushEvents();
    EXPECT_TRUE(confirm->isVisible());
    // Guards the dialog before the click, since `confirm` may point to a deleted object
    // afterwards.
    QPointer<QWidget> asked(confirm);
    clickCentre(confirm->cancelButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_FALSE(editor_.isNull());
    // Declining is an ordinary answer, not a failure, so no error is shown and the editor can be
    // submitted again.
    EXPECT_EQ(editor->error(), QString());
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存考试"));
    EXPECT_TRUE(editor->titleField()->isEnabled());
    EXPECT_EQ(examRows(), before);

    submit(editor);
    // The earlier dialog is gone, so the pointer is fetched anew. That a second question appears
    // without refilling shows the input was kept.
    confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-exam")));
    ASSERT_TRUE(closed()) << editor->error().toStdString();
    flushEvents();

    const QList<Exam> saved = controller->courseExams("c1");
    // Fatal, because the checks below index the first element.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].title(), QStringLiteral("微积分期中考试"));
    EXPECT_EQ(saved[0].type(), ExamType::midterm);
    EXPECT_EQ(saved[0].startAt(), at("2026-09-14", "08:30"));
    EXPECT_EQ(saved[0].meta().revision(), 1);
    // The page lists the new exam without a click on refresh.
    EXPECT_EQ(screen->shownExamIds(), QStringList{saved[0].id()});
    EXPECT_EQ(cardText(saved[0].id(), "exam-card-state"), QStringLiteral("期中考试 · 未开始"));
    EXPECT_EQ(textOf("exams-heading"), QStringLiteral("考试（1）"));
}

TEST_F(CourseExamsTest, TheEditorRefusesBadInputWithItsSentencesAndKeepsIt)
{
    // Berlin is used because the last case needs a zone with a clock change; present-day Shanghai
    // has none.
    seedMath(QStringLiteral("Europe/Berlin"));
    page();
    const QString before = examRows();
    ExamEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Shared by two cases: "7:30" lacks its leading zero and "2026/12/20" uses slashes, and both
    // are refused instead of being read leniently.
    const QString malformed = QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。");
    // Each row carries one fault and is otherwise valid, so the expected sentence can be traced to
    // that fault. An end equal to the start is refused like an earlier one, because an exam must
    // have a positive length.
    const struct {
        QString title;
        const char* startDate;
        const char* startTime;
        const char* endDate;
        const char* endTime;
        QString location;
        QString error;
    } cases[] = {
        {QStringLiteral("   "), "2026-12-20", "09:00", "2026-12-20", "11:00", QString(),
         QStringLiteral("考试名称需为 1–120 个字符。")},
        {QStringLiteral("期末"), "2026-12-20", "7:30", "2026-12-20", "11:00", QString(), malformed},
        {QStringLiteral("期末"), "2026/12/20", "09:00", "2026-12-20", "11:00", QString(), malformed},
        {QStringLiteral("期末"), "2026-12-20", "09:00", "2026-12-20", "09:00", QString(),
         QStringLiteral("结束时间必须晚于开始时间；跨日考试请填写正确的结束日期。")},
        // From 23:00 to 01:00 needs the next day as end date.
        {QStringLiteral("期末"), "2026-12-20", "23:00", "2026-12-20", "01:00", QString(),
         QStringLiteral("结束时间必须晚于开始时间；跨日考试请填写正确的结束日期。")},
        // A wall time the spring change skips.
        {QStringLiteral("期末"), "2027-03-28", "02:30", "2027-03-28", "04:00", QString(),
         QStringLiteral("2027-03-28 02:30 在 Europe/Berlin 因夏令时不存在，请调整为明确的时间。")},
    };
    for (const auto& c : cases) {
        fill(editor, c.title, QString::fromUtf8(c.startDate), QString::fromUtf8(c.startTime),
             QString::fromUtf8(c.endDate), QString::fromUtf8(c.endTime), c.location);
        submit(editor);
        EXPECT_EQ(editor->error(), c.error) << c.startDate << " " << c.startTime;
        EXPECT_FALSE(editor_.isNull());
        // Looks once without waiting: bad input has to be refused before the user is asked
        // anything.
        EXPECT_EQ(confirmation(0), nullptr);
        EXPECT_EQ(fieldText(editor, "exam-title"), c.title);
        EXPECT_EQ(fieldText(editor, "exam-start-time"), QString::fromUtf8(c.startTime));
        EXPECT_EQ(fieldText(editor, "exam-location"), c.location);
    }
    // One comparison after the loop covers all the refused attempts.
    EXPECT_EQ(examRows(), before);

    // Across midnight with the next day's date, and outside the term: warned, then saved.
    findByName<QPlainTextEdit>(editor, "exam-notes")->setPlainText(QString());
    // The term ends on 2027-01-10, so February lies outside it. The later end date makes the span
    // two hours, where the same clock times on one day were refused above.
    fill(editor, QStringLiteral("补考"), "2027-02-01", "23:00", "2027-02-02", "01:00");
    submit(editor);
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    auto* range = findByName<QLabel>(confirm, "exam-confirmation-range");
    // Fatal, since the next line reads the label directly.
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->text(), QStringLiteral("考试时间超出学期日期范围；可以保存，请核对日期。"));
    EXPECT_EQ(textIn(confirm, "exam-confirmation-overlaps"), QStringLiteral("当前日程未发现时间重叠。"));
    EXPECT_EQ(textIn(confirm, "exam-confirmation-location"), QStringLiteral("地点：未设置"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-exam")));
    ASSERT_TRUE(closed()) << editor->error().toStdString();
    // The single exam is the one just confirmed; none of the refused inputs was stored.
    EXPECT_EQ(controller->courseExams("c1").size(), 1);
}

TEST_F(CourseExamsTest, TheStartDatePickerMovesAnEqualEndDateAndTypingDoesNot)
{
    seedMath();
    page();
    ExamEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Goes through the real picker: open it, type into its text line, press OK. The lambda returns
    // nothing, so fatal checks are allowed, but a failure leaves just the lambda and the test
    // carries on.
    const auto pick = [&](PersonalPickerField* field, const QString& date) {
        field->pickButton()->click();
        auto* picker = waitForDialog<DatePickerDialog>();
        ASSERT_NE(picker, nullptr);
        picker->textLine()->setText(date);
        ASSERT_TRUE(clickByName(picker, QStringLiteral("date-picker-ok")));
        ASSERT_TRUE(waitUntilClosed(picker));
        flushEvents();
    };
    // Both dates begin as 2026-09-01. Because they are equal, picking a new start takes the end
    // along.
    pick(editor->startDateField(), QStringLiteral("2026-12-20"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-12-20"));
    pick(editor->endDateField(), QStringLiteral("2026-12-21"));
    // The end is now the 21st and the start the 20th, so they differ, and picking the 19th must
    // leave the end alone.
    pick(editor->startDateField(), QStringLiteral("2026-12-19"));
    EXPECT_EQ(editor->startDateField()->text(), QStringLiteral("2026-12-19"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-12-21"));
    // Typing the 21st first makes the two dates equal. Had typing counted as picking, the next
    // line would have moved the end to the 25th.
    editor->startDateField()->setText(QStringLiteral("2026-12-21"));
    editor->startDateField()->setText(QStringLiteral("2026-12-25"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-12-21"));
    // An unreadable date opens the picker on the term's first day; an unreadable time at 09:00.
    editor->startDateField()->setText(QStringLiteral("下周"));
    EXPECT_EQ(editor->startDateField()->proposedDate(), QDate(2026, 9, 14));
    editor->startTimeField()->setText(QStringLiteral("9点"));
    // 540 minutes after midnight is 09:00.
    EXPECT_EQ(editor->startTimeField()->proposedMinutes(), 540);
}

TEST_F(CourseExamsTest, ATermChangedMeanwhileRefusesTheSaveAndTheNextAttempt)
{
    seedMath();
    startAll();
    page();
    ExamEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    fill(editor, QStringLiteral("期末考试"), "2026-12-20", "09:00", "2026-12-20", "11:00");
    submit(editor);
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    // The term's settings are saved while the confirmation is open.
    const Semester semester = *controller->semester("sem-1");
    // The periods are passed back unchanged, as are the dates and the zone. Only the name differs,
    // so the refusal shows that any saved change to the term counts, even one that could not
    // affect the exam's time.
    QList<PeriodInput> periods;
    for (const SemesterPeriod& p : controller->periods("sem-1"))
        periods.append({p.number(), p.startTime(), p.endTime()});
    ASSERT_TRUE(run(controller->saveSemester(
        [](const SchedulePlan&) -> QCoro::Task<bool> { co_return true; },
        {.existing = semester, .name = QStringLiteral("2026 秋季"), .startDate = semester.startDate(),
         .endDate = semester.endDate(), .week1Monday = semester.week1Monday(), .weekCount = semester.weekCount(),
         .timezone = semester.timezone(), .periods = periods})));
    // Taken after the term was saved, because the snapshot includes the semesters table and an
    // earlier one would differ for that reason.
    const QString before = examRows();
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-exam")));
    // The refusal arrives after the confirmation has been answered, so the test waits for the text
    // instead of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->error().isEmpty(); }));
    EXPECT_EQ(editor->error(), QStringLiteral("考试或学期设置已变化，请重新打开。"));
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(fieldText(editor, "exam-title"), QStringLiteral("期末考试"));
    submit(editor);
    // The second attempt fails earlier, with its own sentence and before any question: the editor
    // still holds the term as it was when opened, and reopening is the way out.
    EXPECT_EQ(editor->error(), QStringLiteral("学期设置已变化，请重新打开考试窗口。"));
    EXPECT_EQ(confirmation(0), nullptr);
    EXPECT_EQ(examRows(), before);
}

TEST_F(CourseExamsTest, AnExamIsEditedWithoutOverlappingItselfAndDeletedAfterTheQuestion)
{
    seedMath();
    putExam(exam("e1", "期中考试", at("2026-11-10", "09:00"), at("2026-11-10", "11:00"), ExamType::midterm,
                 QStringLiteral("B201"), QStringLiteral("开卷")));
    CourseExamsScreen* screen = page();

    ExamEditor* editor = openEditor(QStringLiteral("edit-exam-e1"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑考试"));
    EXPECT_EQ(fieldText(editor, "exam-title"), QStringLiteral("期中考试"));
    EXPECT_EQ(fieldText(editor, "exam-start-date"), QStringLiteral("2026-11-10"));
    EXPECT_EQ(fieldText(editor, "exam-end-time"), QStringLiteral("11:00"));
    EXPECT_EQ(fieldText(editor, "exam-location"), QStringLiteral("B201"));
    EXPECT_EQ(findByName<QPlainTextEdit>(editor, "exam-notes")->toPlainText(), QStringLiteral("开卷"));
    EXPECT_EQ(findByName<QComboBox>(editor, "exam-type")->currentText(), QStringLiteral("期中考试"));
    // The new time, 09:00 to 11:30, contains the stored 09:00 to 11:00. If the exam were compared
    // with its own row, it would be reported as an overlap.
    setText(editor, "exam-end-time", QStringLiteral("11:30"));
    submit(editor);
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(textIn(confirm, "exam-confirmation-overlaps"), QStringLiteral("当前日程未发现时间重叠。"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-exam")));
    ASSERT_TRUE(closed()) << editor->error().toStdString();
    flushEvents();
    EXPECT_EQ(controller->exam("e1")->meta().revision(), 2);
    EXPECT_EQ(cardText("e1", "exam-card-time"), QStringLiteral("2026/11/10 09:00 → 2026/11/10 11:30"));

    // Opens the question afresh each time. It returns a pointer, so its own check is not fatal and
    // the callers test for null.
    const auto ask = [&]() -> ConfirmDialog* {
        EXPECT_TRUE(clickByName(stack.get(), QStringLiteral("delete-exam-e1")));
        return waitForDialog<ConfirmDialog>();
    };
    ConfirmDialog* question = ask();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("删除这场考试？"));
    EXPECT_EQ(textIn(question, "confirm-text"),
              QStringLiteral("“期中考试”将从课程考试及日/周视图移除。目前没有考试删除恢复入口。"));
    EXPECT_EQ(question->noButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(question->yesButton()->text(), QStringLiteral("删除"));
    QPointer<QWidget> asked(question);
    // A click outside counts as "no" here and closes the question, whereas the exam confirmation
    // ignores such a click.
    clickOutside(question);
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_EQ(screen->shownExamIds(), QStringList{"e1"});

    question = ask();
    ASSERT_NE(question, nullptr);
    // The guard follows the new question; the earlier one has already closed and left it null.
    asked = question;
    clickCentre(question->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    // The deletion finishes after the question closes, so the test waits for the list to empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->shownExamIds().isEmpty(); }));
    EXPECT_EQ(textOf("exams-heading"), QStringLiteral("考试（0）"));
    // The row stays in the table with a deletion time; the page merely stops listing it.
    EXPECT_EQ(count("SELECT count(*) FROM exams WHERE deleted_at IS NOT NULL"), 1);
    EXPECT_FALSE(screen->snackBar()->isShowing());
}

TEST_F(CourseExamsTest, AnArchivedCoursesExamsAreReadOnlyAndAMissingCourseSaysSo)
{
    seedTerm();
    // The last argument archives the course while the semester stays active, and that alone is
    // enough to make the exams read-only.
    put(course("c1", "MATH101", "高等数学", "sem-1", 1, kNow - 1000));
    putExam(exam("e1", "期中考试", at("2026-11-10", "09:00"), at("2026-11-10", "11:00")));
    page();
    EXPECT_EQ(textOf("exams-archived"), QStringLiteral("课程或学期已归档，考试只读；恢复后可编辑并重新显示在日历中。"));
    for (const char* name : {"add-exam", "edit-exam-e1", "delete-exam-e1"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    // Reading is still allowed, so refresh is not locked along with the editing buttons.
    EXPECT_TRUE(find("refresh-exams")->isEnabled());
    // Asked for anyway, nothing opens.
    auto* screen = qobject_cast<CourseExamsScreen*>(stack->top());
    // Calls the slot behind the disabled button directly, with nullopt for a new exam, to show
    // that the refusal does not rest on the button's state alone.
    screen->editExam(std::nullopt);
    flushEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Drops the first page so that the lookups below search the new one. The controllers keep
    // running, and page() does not start them again.
    stack.reset();
    CourseExamsScreen* missing = page(QStringLiteral("c-none"));
    // With no course there is no name, and the title keeps just its separator and fixed part.
    EXPECT_EQ(missing->title(), QStringLiteral(" · 课程考试"));
    EXPECT_EQ(textOf("exams-missing"), QStringLiteral("未找到考试所属课程或学期。"));
    EXPECT_FALSE(find("add-exam")->isVisibleTo(missing));
}

TEST_F(CourseExamsTest, TheEditorWaitsForTasksAndPersonalSchedules)
{
    seedMath();
    page();
    ExamEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A personal schedule controller that has not read yet.
    SqlitePersonalScheduleRepository repository{db, kUser, clock};
    // Built on a working repository but never told to read, so it has nothing to offer the overlap
    // check. An unread source has to block the save, because treating it as empty would report no
    // clashes.
    PersonalScheduleController unread(repository, kUser, clock, ids);
    // Constructed by hand because the page hands its editor the fixture's controllers. It has no
    // parent, so the test owns it.
    auto* lonely = new ExamEditor(*controller, *tasks, unread, "c1");
    QPointer<QWidget> guard(lonely);
    lonely->show();
    flushEvents();
    fill(lonely, QStringLiteral("期末"), "2026-12-20", "09:00", "2026-12-20", "11:00");
    submit(lonely);
    EXPECT_EQ(lonely->error(), QStringLiteral("任务或个人安排尚未读取，无法核对时间安排。请返回重试。"));
    // Deleted while `unread` is still in scope, since the editor was built on a reference to it.
    delete lonely;
    editor->reject();
    // closed() follows the editor opened from the page, not the one made by hand.
    ASSERT_TRUE(closed());
}

// At a 20 pt desktop font in a 390 px window the editor opens at its top, its subtitle in view.
TEST_F(CourseExamsTest, TheEditorOpensAtItsTopAtALargeFont)
{
    seedMath();
    // Set before the page and the editor are built, so that both are laid out with the large font.
    useDesktopFont(20);
    for (const QSize size : {QSize(390, 600), QSize(390, 700)}) {
        SCOPED_TRACE(size.height());
        page(QStringLiteral("c1"), size);
        ExamEditor* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        // Lets pending layout and focus events run first, as these could still scroll the area
        // after opening.
        flushEvents();
        const QScrollBar* bar = editor->findChild<QScrollArea*>()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->minimum());
        editor->reject();
        flushEvents();
        // The next round builds its stack at the other height instead of reusing this one.
        stack.reset();
    }
    restoreDesktopFont();
}

TEST_F(CourseExamsTest, Screenshots)
{
    seedMath();
    // At 10:00 the three exams show one state each: e1 is over, e2 is running and e3 has not
    // started.
    clock.set(at("2026-11-10", "10:00"));
    putExam(exam("e1", "第一次测验", at("2026-10-12", "10:00"), at("2026-10-12", "10:45"), ExamType::quiz,
                 QStringLiteral("A101")));
    putExam(exam("e2", "微积分期中考试", at("2026-11-10", "09:00"), at("2026-11-10", "11:00"), ExamType::midterm,
                 QStringLiteral("第三教学楼 301"), QStringLiteral("带学生证、计算器；闭卷。")));
    putExam(exam("e3", "期末考试", at("2027-01-05", "14:00"), at("2027-01-05", "16:00"), ExamType::finalExam,
                 QString()));
    // From 15:00 to 17:00, sharing an hour with e3, so that the confirmation picture contains an
    // overlap.
    personalRepository.save(PersonalSchedule(header("p1"), QStringLiteral("社团例会"), QString(),
                                             QStringLiteral("Asia/Shanghai"), QStringLiteral("active"),
                                             at("2027-01-05", "15:00"), at("2027-01-05", "17:00")));
    page();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("course-exams")).size(), 2);

    ExamEditor* editor = openEditor(QStringLiteral("edit-exam-e3"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(saveDialogScreenshots(*stack, *editor, QStringLiteral("academic"), QStringLiteral("exam-editor")).size(), 2);
    // Moves the end past the term's last day, 2027-01-10, so the picture also shows the
    // out-of-range warning.
    setText(editor, "exam-end-date", QStringLiteral("2027-01-15"));
    submit(editor);
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(
        saveDialogScreenshots(*stack, *confirm, QStringLiteral("academic"), QStringLiteral("exam-confirmation")).size(),
        2);
    QPointer<QWidget> asked(confirm);
    confirm->reject();
    ASSERT_TRUE(waitUntilClosed(asked));
    // The editor learns of the declined question a little later. It is dismissed once it has
    // stopped working, not while it still waits for the answer.
    EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->isWorking(); }));
    editor->reject();
    ASSERT_TRUE(closed());
}

} // namespace
