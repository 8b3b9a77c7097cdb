// The semester editor on a real space: a new semester with eight periods, the period rows and
// their copy from another semester, the date pickers, every validation refusal with the input
// kept and nothing written, the preview of a semester that already has timetable data, and an
// archived semester.

#include "academic_screens_fixture.h"

#include "ui/academic/semester_editor.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"

using namespace velorin;
using namespace velorin::test;

namespace {

using Rows = QList<QStringList>;

// Every row holds number, start and end as text, in the shape periodTexts() returns, so typed and
// read rows compare directly. Each period lasts 45 minutes and starts after the one before has
// ended, so the table as a whole is valid.
const Rows kEightPeriods{{"1", "08:00", "08:45"}, {"2", "08:55", "09:40"}, {"3", "10:00", "10:45"},
                         {"4", "10:55", "11:40"}, {"5", "14:00", "14:45"}, {"6", "14:55", "15:40"},
                         {"7", "16:00", "16:45"}, {"8", "16:55", "17:40"}};

// The fixture keeps one editor at a time in dialog and the outcome of its opening in result. The
// helpers look fields up in whatever dialog points to, so after a second open() they work on the
// newer editor.
class SemesterEditorTest : public AcademicScreensTest {
protected:
    void SetUp() override
    {
        AcademicScreensTest::SetUp();
        // The editor needs a shown parent window to open over. It is made here, separate from the
        // page stack that other academic tests use.
        owner = std::make_unique<QWidget>();
        owner->resize(kWideWindow);
        owner->show();
        flushEvents();
    }

    void TearDown() override
    {
        // The pointer is already null when the test closed its editor. Otherwise the editor is
        // rejected and the events are processed first, so it is finished before its owner and the
        // controllers it refers to go away.
        if (dialog)
            dialog->reject();
        flushEvents();
        owner.reset();
        AcademicScreensTest::TearDown();
    }

    SemesterEditor* open(std::optional<Semester> semester = std::nullopt, AcademicController* academic = nullptr)
    {
        // The controllers start with the first open(), not in SetUp(), so rows a test puts in
        // before that are there when they start. A test that needs the controller for the argument
        // of open() has to start it earlier, since the argument is evaluated before this line.
        if (!tasks)
            startAll();
        // A test may pass a controller of its own, which is then used in place of the fixture's.
        // It must outlive the editor, which is given a reference to it.
        auto* editor = new SemesterEditor(academic ? *academic : *controller, std::move(semester), *tasks, owner.get());
        editor->setPlanConfirmer(plans.confirmer());
        dialog = editor;
        // Assigning a new task drops the one from an earlier open(), so only the latest editor's
        // result can be awaited.
        result.emplace(openDialog(editor));
        flushEvents();
        return editor;
    }

    // The lookup goes by type as well as name, so a date field is tried first and a plain line
    // only if there is none. The result is null when the name fits neither.
    QLineEdit* line(const QString& key) const
    {
        // The date fields keep their text in an inner line.
        if (auto* date = findByName<DateField>(dialog, key))
            return date->lineEdit();
        return findByName<QLineEdit>(dialog, key);
    }

    void setRows(const Rows& rows)
    {
        // Removing row 0 makes the next row the new row 0, so the same name is looked up until it
        // is gone. The events are processed in between so that the lookup meets the updated table
        // and not the row just removed.
        while (auto* remove = findByName<IconButton>(dialog, "period-remove-0")) {
            clickCentre(remove);
            flushEvents();
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(clickByName(dialog, "add-period"));
            const QString n = QString::number(i);
            // The names count rows from 0 and have nothing to do with the period number: a period
            // "5" in the third row sits in "period-number-2". Writing the number also replaces the
            // one the editor proposed when the row was added.
            setText(dialog, "period-number-" + n, rows[i][0]);
            setText(dialog, "period-start-" + n, rows[i][1]);
            setText(dialog, "period-end-" + n, rows[i][2]);
        }
    }

    void fill(const QString& name, const QString& start, const QString& end, const QString& monday,
              const QString& weeks, const QString& zone, const Rows& rows)
    {
        // Every field is written, empty values included, so nothing from an earlier fill stays
        // behind. This lets one editor go through many cases in a row.
        line("semester-name")->setText(name);
        line("semester-start")->setText(start);
        line("semester-end")->setText(end);
        line("semester-monday")->setText(monday);
        line("semester-weeks")->setText(weeks);
        line("semester-timezone")->setText(zone);
        setRows(rows);
    }

    std::unique_ptr<QWidget> owner;
    QPointer<SemesterEditor> dialog;
    std::optional<QCoro::Task<int>> result;
};

TEST_F(SemesterEditorTest, ANewSemesterWithEightPeriodsIsSavedAtOnce)
{
    SemesterEditor* editor = open();
    EXPECT_EQ(editor->title(), QStringLiteral("新建学期"));
    // The week count and the time zone are the only fields with a proposal; the names, dates and
    // periods start out empty.
    EXPECT_EQ(line("semester-weeks")->text(), QStringLiteral("16"));
    EXPECT_EQ(line("semester-timezone")->text(), QStringLiteral("Asia/Shanghai"));
    for (const char* key : {"semester-name", "semester-start", "semester-end", "semester-monday"})
        EXPECT_TRUE(line(QString::fromLatin1(key))->text().isEmpty()) << key;
    EXPECT_TRUE(editor->periodTexts().isEmpty());
    EXPECT_EQ(findByName(editor, "delete-semester"), nullptr);
    // No semester has periods yet: nothing to copy.
    EXPECT_EQ(textIn(editor, "semester-no-source"), QStringLiteral("暂无可复制的学期节次，可以先手动添加。"));
    EXPECT_EQ(findByName(editor, "semester-period-source"), nullptr);
    EXPECT_EQ(findByName<QPushButton>(editor, "editor-submit")->text(), QStringLiteral("保存学期"));

    typeText(line("semester-name"), QStringLiteral("2026–2027 秋冬学期"));
    // The week count and the zone have spaces around them on purpose. They are saved as 18 and
    // "Asia/Shanghai", so the editor has to trim both before it checks them.
    fill(line("semester-name")->text(), "2026-09-14", "2027-01-15", "2026-09-14", " 18 ", " Asia/Shanghai ",
         kEightPeriods);
    EXPECT_EQ(findByName<IconButton>(editor, "period-remove-7")->toolTip(), QStringLiteral("移除第 8 节"));
    submit(editor);
    // The text after << is evaluated only if the assertion fails, which means the editor is still
    // open. Reading its error line any earlier in the statement would touch a dialog that has
    // already been destroyed.
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data()))) << errorOf(editor).toStdString();
    EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);
    // A new semester has no timetable data that a change could affect, so it is saved without
    // asking the confirmer.
    EXPECT_TRUE(plans.shown.isEmpty());

    ASSERT_EQ(controller->semesters().size(), 1);
    const Semester saved = controller->semesters().first();
    EXPECT_EQ(saved.name(), QStringLiteral("2026–2027 秋冬学期"));
    EXPECT_EQ(saved.weekCount(), 18);
    EXPECT_EQ(saved.timezone(), QStringLiteral("Asia/Shanghai"));
    const QList<SemesterPeriod> periods = controller->periods(saved.id());
    ASSERT_EQ(periods.size(), 8);
    EXPECT_EQ(periods.last().startTime(), QStringLiteral("16:55"));
    EXPECT_EQ(periods.last().endTime(), QStringLiteral("17:40"));
}

TEST_F(SemesterEditorTest, TheNameStopsAtEightyCharactersAndIsSavedWhole)
{
    SemesterEditor* editor = open();
    // With 79 characters in place the next two typed ones meet the limit: the first fits as number
    // 80, the second is dropped. The saved name therefore ends in "期" and not in "期末".
    typeText(line("semester-name"), QString(79, QChar(u'学')));
    typeText(line("semester-name"), QStringLiteral("期末"));
    EXPECT_EQ(line("semester-name")->text().size(), 80);
    // The empty list of rows shows that a semester can be saved without any periods.
    fill(line("semester-name")->text(), "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai", {});
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data()))) << errorOf(editor).toStdString();
    ASSERT_EQ(controller->semesters().size(), 1);
    EXPECT_EQ(controller->semesters().first().name(), QString(79, QChar(u'学')) + QStringLiteral("期"));
}

TEST_F(SemesterEditorTest, AddingAPeriodNumbersItAfterTheLargestIntegerAndRemovingDropsTheRow)
{
    SemesterEditor* editor = open();
    ASSERT_TRUE(clickByName(editor, "add-period"));
    EXPECT_EQ(editor->periodTexts(), (Rows{{"1", "", ""}}));
    // The proposed number follows the largest one, not the number of rows: after 1, 2 and 5 it is
    // 6, where counting rows would give 4.
    setRows({{"1", "", ""}, {"2", "", ""}, {"5", "", ""}});
    ASSERT_TRUE(clickByName(editor, "add-period"));
    EXPECT_EQ(editor->periodTexts().last().first(), QStringLiteral("6"));
    // Text that is not an integer counts as 0.
    setRows({{"第一", "", ""}});
    ASSERT_TRUE(clickByName(editor, "add-period"));
    EXPECT_EQ(editor->periodTexts().last().first(), QStringLiteral("1"));
    // The row with the text is removed and the one added after it moves up, so the table holds
    // exactly the row numbered 1.
    clickCentre(findByName<IconButton>(editor, "period-remove-0"));
    flushEvents();
    EXPECT_EQ(editor->periodTexts(), (Rows{{"1", "", ""}}));
}

TEST_F(SemesterEditorTest, CopyingReplacesTheTableWithTheChosenSourcesPeriods)
{
    seedTerm();
    // Three semesters cover the cases: sem-1 with its periods, an archived one with periods 1 and
    // 3, and one that starts latest but has no periods and so must not be offered.
    put(term("sem-old", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", kNow - 1000, "2026 春"));
    put(period(1, "07:50", "08:35", "sem-old"));
    put(period(3, "09:00", "09:45", "sem-old"));
    put(term("sem-empty", 1, "2027-02-22", "2027-06-27", 18, "Asia/Shanghai", std::nullopt, "2027 春"));
    SemesterEditor* editor = open();
    auto* source = findByName<ElidedComboBox>(editor, "semester-period-source");
    ASSERT_NE(source, nullptr);
    // Latest start first; a semester without periods is not offered.
    ASSERT_EQ(source->count(), 2);
    EXPECT_EQ(source->itemText(0), QStringLiteral("2026 秋 · 2026-09-14"));
    EXPECT_EQ(source->itemText(1), QStringLiteral("2026 春 · 2026-02-23（已归档）"));
    // Nothing is chosen at first, and without a choice the copy button stays disabled.
    EXPECT_EQ(source->currentIndex(), -1);
    auto* copy = findByName<QPushButton>(editor, "copy-semester-periods");
    EXPECT_EQ(copy->text(), QStringLiteral("复制节次"));
    EXPECT_FALSE(copy->isEnabled());

    // The button's text depends on whether the table has rows. With one present it says that the
    // copy will replace them.
    setRows({{"9", "19:00", "19:45"}});
    EXPECT_EQ(copy->text(), QStringLiteral("复制并替换当前节次"));
    source->setCurrentIndex(1);
    // Qt sends activated() only when a user picks an entry, not when the index is set from code,
    // so the test sends it by hand after setting the index.
    Q_EMIT source->activated(1);
    ASSERT_TRUE(copy->isEnabled());
    clickCentre(copy);
    flushEvents();
    // The row numbered 9 is gone, so the copy replaces and does not add. The source's own numbers
    // 1 and 3 are kept, with the gap between them.
    EXPECT_EQ(editor->periodTexts(), (Rows{{"1", "07:50", "08:35"}, {"3", "09:00", "09:45"}}));
    EXPECT_EQ(textIn(editor, "semester-copy-note"), QStringLiteral("已从「2026 春」复制，可继续修改；保存学期后生效。"));

    // Choosing another source changes nothing until the button is pressed.
    source->setCurrentIndex(0);
    Q_EMIT source->activated(0);
    // The table still shows the two copied rows while the other source is merely chosen. Pressing
    // the button brings in the four periods of sem-1.
    EXPECT_EQ(editor->periodTexts().size(), 2);
    clickCentre(copy);
    flushEvents();
    EXPECT_EQ(editor->periodTexts().size(), 4);
    EXPECT_EQ(textIn(editor, "semester-copy-note"), QStringLiteral("已从「2026 秋」复制，可继续修改；保存学期后生效。"));
    // Nothing is written by a copy.
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods"), 6);
}

TEST_F(SemesterEditorTest, EachValidationRefusalKeepsTheInputAndWritesNothing)
{
    // These two periods are valid, so in the cases that use them the refusal must come from
    // another field.
    const Rows two{{"1", "08:00", "08:45"}, {"2", "08:55", "09:40"}};
    // Each case breaks one rule and keeps the rest valid, so the expected text is unambiguous. The
    // empty name is a full-width space, which counts as blank. With week 1 on 2026-09-07 and a
    // single week, teaching ends on 2026-09-13, one day before the start of 2026-09-14. In the
    // overlap, period 2 starts at 08:40 while period 1 runs until 08:45.
    const struct {
        const char* name;
        QString semesterName, start, end, monday, weeks, zone;
        Rows rows;
        QString error;
    } cases[] = {
        {"empty name", "　", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai", two,
         "请填写学期名称。"},
        {"29 February of 2027", "秋", "2027-02-29", "2027-06-10", "2027-02-22", "16", "Asia/Shanghai", two,
         "请填写有效日期，格式为 YYYY-MM-DD。"},
        {"ends before it starts", "秋", "2026-09-14", "2026-09-13", "2026-09-14", "16", "Asia/Shanghai", two,
         "学期结束日期不能早于开始日期。"},
        {"week 1 not a Monday", "秋", "2026-09-15", "2027-01-10", "2026-09-15", "16", "Asia/Shanghai", two,
         "第一教学周的基准日必须是周一。"},
        {"week 1 after the start", "秋", "2026-09-14", "2027-01-10", "2026-09-21", "16", "Asia/Shanghai", two,
         "第一教学周周一不能晚于学期开始日期。"},
        {"week count with letters", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16周", "Asia/Shanghai", two,
         "教学周数需为 1–60。"},
        {"empty week count", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "", "Asia/Shanghai", two,
         "教学周数需为 1–60。"},
        {"61 weeks", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "61", "Asia/Shanghai", two,
         "教学周数需为 1–60。"},
        {"start beyond the teaching weeks", "秋", "2026-09-14", "2027-01-10", "2026-09-07", "1", "Asia/Shanghai",
         two, "学期开始日期已超出所设置的教学周范围。"},
        {"unknown zone", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Beijing", two,
         "时区无效，请选择 IANA 时区，例如 Asia/Shanghai。"},
        {"empty period number", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai",
         {{"", "08:00", "08:45"}}, "节次编号需为 1–99。"},
        {"period twice", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai",
         {{"2", "08:00", "08:45"}, {"2", "08:55", "09:40"}}, "第 2 节重复，请使用不同编号。"},
        {"time not HH:mm", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai",
         {{"1", "8:00", "08:45"}}, "第 1 节时间格式应为 HH:mm（24 小时制）。"},
        {"end not after start", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai",
         {{"1", "08:45", "08:45"}}, "第 1 节结束时间须晚于开始时间。"},
        {"overlapping periods", "秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai",
         {{"1", "08:00", "08:45"}, {"2", "08:40", "09:25"}}, "第 2 节与前一节重叠或时间顺序颠倒。"},
    };
    // One editor serves all the cases, so each refusal must also replace the error text of the one
    // before and leave the form usable for the next.
    SemesterEditor* editor = open();
    const QString before = academicRows();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fill(item.semesterName, item.start, item.end, item.monday, item.weeks, item.zone, item.rows);
        submit(editor);
        ASSERT_FALSE(dialog.isNull());
        EXPECT_EQ(errorOf(editor), item.error);
        // The fields are compared with exactly what was put in, so a refused submit may not trim
        // or tidy the text, not even the blank name.
        EXPECT_EQ(line("semester-name")->text(), item.semesterName);
        EXPECT_EQ(line("semester-start")->text(), item.start);
        EXPECT_EQ(line("semester-weeks")->text(), item.weeks);
        EXPECT_EQ(line("semester-timezone")->text(), item.zone);
        EXPECT_EQ(editor->periodTexts(), item.rows);
        EXPECT_TRUE(line("semester-name")->isEnabled());
    }
    EXPECT_EQ(academicRows(), before);
    // The form is checked before any plan is shown, so the confirmer was never asked.
    EXPECT_TRUE(plans.shown.isEmpty());
}

TEST_F(SemesterEditorTest, ASemesterWithTimetableDataIsSavedOnlyThroughThePreview)
{
    seedTerm();
    // The calendar record gives the semester data that depends on its dates, which is why saving
    // it has to go through the preview.
    put(day("cal-1", "2026-10-01", CalendarEffect::noClass));
    // The first editor is opened only to start the controllers. The semester for the second open()
    // is read from the controller, and that happens before open() itself runs.
    SemesterEditor* editor = open(std::nullopt);
    editor->reject();
    flushEvents();
    editor = open(controller->semester("sem-1"));
    EXPECT_EQ(editor->title(), QStringLiteral("学期与节次设置"));
    EXPECT_EQ(line("semester-name")->text(), QStringLiteral("2026 秋"));
    EXPECT_EQ(line("semester-monday")->text(), QStringLiteral("2026-09-14"));
    EXPECT_EQ(editor->periodTexts().size(), 4);
    // Copying periods belongs to new semesters: an existing one shows neither the list of sources
    // nor the note that there are none. It has the delete button instead.
    EXPECT_EQ(findByName(editor, "semester-period-source"), nullptr);
    EXPECT_EQ(findByName(editor, "semester-no-source"), nullptr);
    ASSERT_NE(findByName(editor, "delete-semester"), nullptr);

    const QString before = academicRows();
    line("semester-name")->setText(QStringLiteral("2026 秋季学期"));
    // The confirmer's answer is set before submitting, because it is given while the submit runs.
    // False stands for the user going back.
    plans.answer = false;
    submit(editor);
    ASSERT_EQ(plans.shown.size(), 1);
    EXPECT_EQ(plans.shown.first().semesterId(), QStringLiteral("sem-1"));
    ASSERT_FALSE(dialog.isNull());
    // "返回修改": still open, editable, no error line, nothing written.
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_TRUE(line("semester-name")->isEnabled());
    EXPECT_EQ(line("semester-name")->text(), QStringLiteral("2026 秋季学期"));
    EXPECT_EQ(academicRows(), before);

    plans.answer = true;
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    // The second submit asks again although the values are the same; an earlier refusal is not
    // remembered, and neither is the plan. Only after this yes is the name written.
    EXPECT_EQ(plans.shown.size(), 2);
    EXPECT_EQ(controller->semester("sem-1")->name(), QStringLiteral("2026 秋季学期"));
}

TEST_F(SemesterEditorTest, AnArchivedSemesterStaysEditableAndArchived)
{
    put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow - 1000));
    // As above, this first opening just starts the controllers so that the semester can be read
    // from one.
    SemesterEditor* editor = open();
    editor->reject();
    flushEvents();
    editor = open(controller->semester("sem-1"));
    for (const char* key : {"semester-name", "semester-start", "semester-weeks", "semester-timezone"})
        EXPECT_TRUE(line(QString::fromLatin1(key))->isEnabled()) << key;
    EXPECT_TRUE(findByName<QPushButton>(editor, "delete-semester")->isEnabled());
    // Changing the week count makes the save a real one, so the archive time checked at the end
    // has gone through a write and was not just left alone.
    line("semester-weeks")->setText(QStringLiteral("17"));
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data()))) << errorOf(editor).toStdString();
    EXPECT_EQ(controller->semester("sem-1")->weekCount(), 17);
    EXPECT_EQ(controller->semester("sem-1")->archivedAt(), kNow - 1000);
}

TEST_F(SemesterEditorTest, TheDatePickerStartsTodayOrOnTheTypedDateAndFillsTheField)
{
    SemesterEditor* editor = open();
    auto* start = findByName<DateField>(editor, "semester-start");
    EXPECT_EQ(start->pickButton()->toolTip(), QStringLiteral("选择学期开始日期"));
    clickCentre(start->pickButton());
    auto* picker = waitForDialog<DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    // Today at the school: 2026-09-01 in Shanghai.
    EXPECT_EQ(picker->selectedDate(), QDate(2026, 9, 1));
    // The date is typed into the picker's own line and taken over only with its OK button. The
    // field in the editor is read after the picker has closed.
    picker->textLine()->setText(QStringLiteral("2026-09-14"));
    QPointer<QWidget> picking(picker);
    ASSERT_TRUE(clickByName(picker, "date-picker-ok"));
    ASSERT_TRUE(waitUntilClosed(picking));
    flushEvents();
    EXPECT_EQ(line("semester-start")->text(), QStringLiteral("2026-09-14"));

    // A date already in the field takes the place of today as the picker's starting point.
    // Rejecting the picker must leave that text as it was.
    line("semester-end")->setText(QStringLiteral("2027-01-15"));
    clickCentre(findByName<DateField>(editor, "semester-end")->pickButton());
    picker = waitForDialog<DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedDate(), QDate(2027, 1, 15));
    picking = picker;
    picker->reject();
    ASSERT_TRUE(waitUntilClosed(picking));
    EXPECT_EQ(line("semester-end")->text(), QStringLiteral("2027-01-15"));
}

TEST_F(SemesterEditorTest, AControllerThatRefusesSilentlyLeavesTheDialogEditableWithoutAnErrorLine)
{
    startAll();
    // This controller shares the repository and store with the fixture's but has not been loaded,
    // and it refuses the save without giving a message.
    AcademicController unloaded(repository, store, kUser, clock, ids);
    SemesterEditor* editor = open(std::nullopt, &unloaded);
    // The form is valid throughout, so the refusal can come only from the controller. With no
    // message to show, the error line has to stay empty and the fields have to become editable
    // again.
    fill("秋", "2026-09-14", "2027-01-10", "2026-09-14", "16", "Asia/Shanghai", {});
    submit(editor);
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_TRUE(line("semester-name")->isEnabled());
    EXPECT_EQ(count("SELECT count(*) FROM semesters"), 0);
    // The editor refers to the controller that is local to this test, so it is closed here and not
    // left to TearDown(), which runs after that controller is gone.
    editor->reject();
    flushEvents();
}

} // namespace
