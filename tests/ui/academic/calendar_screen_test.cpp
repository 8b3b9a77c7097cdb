// The calendar page and its record editor on a real space: a national-holiday week and a
// make-up Sunday added through confirmed previews, the list by date, editing and deleting, the
// editor's refusals with the input kept, a preview gone stale, and the read-only and missing
// semester.

#include "academic_screens_fixture.h"

#include "ui/academic/calendar_screen.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/snack_bar_host.h"

#include <QComboBox>
#include <QPlainTextEdit>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the calendar page by clicks and reads the outcome back from its cards, the controller and
// the database. A record goes from the editor through a preview, which plans answers, to the
// controller that writes it. Rows have to be seeded before the first call of page(), because that
// call loads the controllers. plans.shown grows by one with each preview, so its size tells
// whether a submit got that far, and editor_ tells whether the editor is still open.
class CalendarScreenTest : public AcademicScreensTest {
protected:
    CalendarScreen* page(const QString& semesterId = QStringLiteral("sem-1"))
    {
        // A second call in the same test keeps the loaded controllers and only builds a new page
        // in a new stack.
        if (!tasks)
            startAll();
        auto* screen = new CalendarScreen(*controller, semesterId);
        screen->setPlanConfirmer(plans.confirmer());
        screen->setTimerSource(timers);
        return inStack(screen);
    }

    // Opens the editor from "添加校历记录" or a card's edit button.
    CalendarEditor* openEditor(const QString& button = QStringLiteral("add-calendar"))
    {
        EXPECT_TRUE(clickByName(stack.get(), button));
        auto* editor = waitForDialog<CalendarEditor>();
        EXPECT_NE(editor, nullptr);
        editor_ = editor;
        return editor;
    }

    // Finds the entry by its stored text, so the tests do not depend on the order of the list.
    void choose(CalendarEditor* editor, CalendarEffect effect)
    {
        editor->effectBox()->setCurrentIndex(editor->effectBox()->findData(storedText(effect)));
    }

    // Adds one record through the dialog with a confirmed preview.
    void add(const QString& date, CalendarEffect effect, const QString& label, const QString& source = QString(),
             const QString& week = QString())
    {
        CalendarEditor* editor = openEditor();
        // A failed assertion leaves only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_NE(editor, nullptr);
        editor->dateEdit()->setText(date);
        choose(editor, effect);
        editor->labelEdit()->setText(label);
        // Both fields are filled whatever the effect, although the editor shows the source only
        // for a make-up day and the week only for the other effects.
        editor->sourceEdit()->setText(source);
        editor->weekEdit()->setText(week);
        submit(editor);
        // The error text is read only if the wait fails, which is when the editor still exists.
        ASSERT_TRUE(waitUntilClosed(editor_)) << errorOf(editor).toStdString();
        flushEvents();
    }

    // The title label has the same name on each card, so the search has to start at the card.
    QString cardTitle(const QString& id) const { return textIn(find(QStringLiteral("calendar-card-") + id), "calendar-card-title"); }

    QStringList titles(CalendarScreen* screen) const
    {
        QStringList list;
        for (const QString& id : screen->shownIds())
            list.append(cardTitle(id));
        return list;
    }

    // The live record of that date.
    std::optional<CalendarException> recordOn(const QString& date) const
    {
        // Deleted records stay in the list with a deletion time, so they are skipped here. The
        // result is a copy and stays valid after later writes.
        for (const CalendarException& record : controller->calendarExceptions()) {
            if (record.meta().isLive() && record.actualDate() == date)
                return record;
        }
        return std::nullopt;
    }

    // Becomes null when the dialog is destroyed, so it can be asked after a submit, when a plain
    // pointer might dangle.
    QPointer<QWidget> editor_;
};

TEST_F(CalendarScreenTest, AHolidayWeekAndAMakeUpSundayAreAddedThroughPreviewsAndListedByDate)
{
    // Must come before page(), which loads what has been seeded.
    scheduleMath();
    CalendarScreen* screen = page();
    EXPECT_EQ(screen->title(), QStringLiteral("校历与调休"));
    EXPECT_EQ(textOf("calendar-semester-name"), QStringLiteral("2026 秋"));
    EXPECT_EQ(textOf("calendar-empty"), QStringLiteral("尚无校历例外，按正常教学周排课。"));

    for (int day = 1; day <= 7; ++day)
        add(QStringLiteral("2026-10-0%1").arg(day), CalendarEffect::noClass, QStringLiteral("国庆停课"));
    // Added last but dated earliest, so the list can start with it only if it is sorted by date
    // and not by time of entry.
    add(QStringLiteral("2026-09-27"), CalendarEffect::useDay, QStringLiteral("国庆调休"), QStringLiteral("2026-10-08"));
    // Seven holiday days and the Sunday make eight previews in the order of adding: index 0 is
    // 2026-10-01, so index 4 is 2026-10-05.
    EXPECT_EQ(plans.shown.size(), 8);
    // The Monday class of 2026-10-05 is cancelled by the holiday.
    EXPECT_EQ(plans.shown[4].cancelled(), 1);

    // The label is still on the page but not visible, which textIn reports differently from a
    // label that does not exist.
    EXPECT_EQ(textOf("calendar-empty"), QStringLiteral("<hidden>"));
    const QStringList shown = titles(screen);
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first(), QStringLiteral("2026-09-27 · 调休补课 · 国庆调休"));
    EXPECT_EQ(shown[1], QStringLiteral("2026-10-01 · 停课 · 国庆停课"));
    EXPECT_EQ(shown.last(), QStringLiteral("2026-10-07 · 停课 · 国庆停课"));
    // New records get their ids from the id source, so the card name is built from the record
    // found by its date.
    const CalendarException sunday = *recordOn("2026-09-27");
    EXPECT_EQ(textIn(find("calendar-card-" + sunday.id()), "calendar-card-details"),
              QStringLiteral("使用 2026-10-08 的课表"));
    EXPECT_EQ(textIn(find("calendar-card-" + recordOn("2026-10-01")->id()), "calendar-card-details"),
              QStringLiteral("<hidden>"));
    // Counts the stored rows themselves, so it does not rely on the controller's copy.
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions WHERE deleted_at IS NULL"), 8);
}

TEST_F(CalendarScreenTest, TheEditorSwitchesItsFieldsWithTheEffectAndKeepsWhatWasTyped)
{
    seedTerm();
    page();
    CalendarEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("添加校历记录"));
    // A new record starts as a day without classes, although the first entry of the list is the
    // plain note.
    EXPECT_EQ(editor->effect(), CalendarEffect::noClass);
    EXPECT_EQ(editor->effectBox()->currentText(), QStringLiteral("停课"));
    EXPECT_EQ(editor->effectBox()->itemText(0), QStringLiteral("正常上课 / 说明"));
    EXPECT_TRUE(editor->dateEdit()->text().isEmpty());
    EXPECT_TRUE(editor->weekEdit()->isVisibleTo(editor));
    EXPECT_FALSE(editor->sourceEdit()->isVisibleTo(editor));
    EXPECT_EQ(findByName<QPushButton>(editor, "editor-submit")->text(), QStringLiteral("预览课次"));

    // The week is typed under one effect, hidden under the next and shown again under a third. It
    // must still read 5, as the editor hides fields without clearing them; the source date is
    // checked the same way.
    editor->weekEdit()->setText(QStringLiteral("5"));
    choose(editor, CalendarEffect::useDay);
    EXPECT_FALSE(editor->weekEdit()->isVisibleTo(editor));
    EXPECT_TRUE(editor->sourceEdit()->isVisibleTo(editor));
    EXPECT_EQ(textIn(editor, "calendar-source-note"),
              QStringLiteral("原来源日的课会自动移走，无需再为来源日设置停课；补课使用来源日的教学周。"));
    editor->sourceEdit()->setText(QStringLiteral("2026-10-08"));
    choose(editor, CalendarEffect::notice);
    EXPECT_EQ(editor->weekEdit()->text(), QStringLiteral("5"));
    choose(editor, CalendarEffect::useDay);
    EXPECT_EQ(editor->sourceEdit()->text(), QStringLiteral("2026-10-08"));

    // The notes stop at 500 characters.
    editor->notesEdit()->setPlainText(QString(501, QChar(u'备')));
    // 501 characters were set in code, not typed, so the limit is not tied to the keyboard: 500
    // stay.
    EXPECT_EQ(editor->notesEdit()->toPlainText().size(), 500);
}

TEST_F(CalendarScreenTest, RefusalsKeepTheInputAndWriteNothing)
{
    seedTerm();
    // These two records are what some cases run into. 2026-10-01 is taken, and 2026-10-08 already
    // lends its timetable to 2026-09-27. Giving 2026-10-08 the classes of 2026-10-09 would link
    // three days, while only a direct swap of two days is supported.
    put(day("cal-1", "2026-10-01", CalendarEffect::noClass));
    put(day("cal-2", "2026-09-27", CalendarEffect::useDay, QStringLiteral("2026-10-08")));
    page();
    // The order matters: the case with the week "3a" has to stay first, because its check on the
    // controller's message holds only while no other submit has been made.
    const struct {
        const char* name;
        QString date;
        CalendarEffect effect;
        QString source;
        QString week;
        QString error;
    } cases[] = {
        {"week not an integer", "2026-10-09", CalendarEffect::noClass, "", "3a", "教学周编号须为整数。"},
        {"date taken", "2026-10-01", CalendarEffect::noClass, "", "", "这一天已有校历记录，请编辑该记录。"},
        {"29 February of 2027", "2027-02-29", CalendarEffect::noClass, "", "",
         "校历日期须在学期范围内，每天只能设置一条。"},
        {"outside the semester", "2027-01-11", CalendarEffect::notice, "", "", "校历日期须在学期范围内，每天只能设置一条。"},
        {"week beyond the term", "2026-10-09", CalendarEffect::notice, "", "17", "教学周编号超出学期范围。"},
        {"source is its own date", "2026-10-10", CalendarEffect::useDay, "2026-10-10", "",
         "补课来源须为学期内的另一天，且不能重复移动同一来源日。"},
        {"swap that would chain", "2026-10-08", CalendarEffect::useDay, "2026-10-09", "",
         "仅支持两天直接对调，不支持连续调休或多日循环，请改用单次调课。"},
    };
    // An earlier reason the controller holds shows that a local refusal did not call it.
    EXPECT_FALSE(run(controller->saveCourse({.semesterId = "sem-1", .code = "", .name = "x", .color = "#5C9273"})));
    // Taken after the refused course, so the comparisons below cover the calendar submits alone.
    const QString before = academicRows();
    // One editor serves all the cases. Each refusal has to leave it open and usable, and each case
    // overwrites every field it depends on.
    CalendarEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        editor->dateEdit()->setText(item.date);
        choose(editor, item.effect);
        editor->sourceEdit()->setText(item.source);
        editor->weekEdit()->setText(item.week);
        editor->labelEdit()->setText(QStringLiteral("说明"));
        submit(editor);
        ASSERT_FALSE(editor_.isNull());
        EXPECT_EQ(errorOf(editor), item.error);
        EXPECT_EQ(editor->dateEdit()->text(), item.date);
        EXPECT_EQ(editor->weekEdit()->text(), item.week);
        EXPECT_EQ(editor->sourceEdit()->text(), item.source);
        EXPECT_EQ(editor->labelEdit()->text(), QStringLiteral("说明"));
        EXPECT_TRUE(editor->dateEdit()->isEnabled());
        // "3a" is refused by the editor itself, so the controller still holds the reason left by
        // the refused course above.
        if (QString(item.name) == QStringLiteral("week not an integer")) {
            EXPECT_EQ(controller->message(), QStringLiteral("请填写课程编号和名称。"));
        }
    }
    // None of the seven inputs got as far as a preview.
    EXPECT_TRUE(plans.shown.isEmpty());
    EXPECT_EQ(academicRows(), before);

    // With the effect 调休补课 the week text is not read, even when it is not a number.
    editor->dateEdit()->setText(QStringLiteral("2026-10-10"));
    // The note effect shows the week field again, so the bad text is entered as a user could do it
    // before the switch to a make-up day hides it.
    choose(editor, CalendarEffect::notice);
    editor->weekEdit()->setText(QStringLiteral("abc"));
    choose(editor, CalendarEffect::useDay);
    editor->sourceEdit()->setText(QStringLiteral("2026-10-09"));
    // 2026-10-10 and 2026-10-09 are both free of records, so the preview opens in spite of the
    // text "abc" and is then declined.
    plans.answer = false;
    submit(editor);
    // The first preview of the whole test.
    EXPECT_EQ(plans.shown.size(), 1);
    // A declined preview keeps the dialog open without an error line.
    ASSERT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_TRUE(editor->dateEdit()->isEnabled());
    EXPECT_EQ(academicRows(), before);
}

TEST_F(CalendarScreenTest, ABusyControllerRefusesSilentlyAndTheDialogStaysEditable)
{
    seedTerm();
    // Only there to be archived below, as the write during which the submit happens.
    put(course("c1", "MATH101", "高等数学"));
    page();
    CalendarEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->dateEdit()->setText(QStringLiteral("2026-10-01"));
    // Asked in the middle of another write: no preview and no reason of its own.
    whileBusy(*controller, [&] { submit(editor); });
    // This write makes the controller busy and so brings on the submit set up above.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    flushEvents();
    EXPECT_EQ(errorOf(editor), QString());
    // plans.answer is still true, so a submit that got through would have shown a preview and
    // written the record.
    EXPECT_TRUE(plans.shown.isEmpty());
    EXPECT_EQ(editor->dateEdit()->text(), QStringLiteral("2026-10-01"));
    EXPECT_FALSE(recordOn("2026-10-01").has_value());
}

TEST_F(CalendarScreenTest, APreviewThatWentStaleIsRefusedAndNothingIsWritten)
{
    seedTerm();
    page();
    CalendarEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Only the date is needed, as a new record starts with the effect for no classes.
    editor->dateEdit()->setText(QStringLiteral("2026-10-01"));
    // While the preview is open, another record changes the semester's timetable.
    plans.meanwhile = [this] {
        // Preparing only works out a plan; applying it writes. The plan in the open preview was
        // prepared before this write, so it no longer fits the timetable when the yes comes back.
        const std::optional<SchedulePlan> other = controller->prepareCalendar(
            {.date = "2026-10-02", .effect = CalendarEffect::noClass, .semesterId = "sem-1"});
        ASSERT_TRUE(other.has_value());
        ASSERT_TRUE(run(controller->applySchedule(*other)));
    };
    submit(editor);
    ASSERT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QStringLiteral("预览已过期，请重新预览后再确认。"));
    EXPECT_FALSE(recordOn("2026-10-01").has_value());
    // The record written in between stays; only the stale plan is dropped.
    EXPECT_TRUE(recordOn("2026-10-02").has_value());
    // A fresh preview goes through.
    submit(editor);
    // meanwhile runs once, so nothing disturbs this second preview, whose plan already takes the
    // record of 2026-10-02 into account.
    ASSERT_TRUE(waitUntilClosed(editor_));
    EXPECT_TRUE(recordOn("2026-10-01").has_value());
}

TEST_F(CalendarScreenTest, EditingAndDeletingARecord)
{
    seedTerm();
    // 2026-10-12 is the Monday of week 5 counted from 2026-09-14.
    put(CalendarException(header("cal-1"), "sem-1", "2026-10-12", "旧说明", "第二行备注", std::nullopt, 5,
                          CalendarEffect::notice));
    CalendarScreen* screen = page();
    EXPECT_EQ(cardTitle("cal-1"), QStringLiteral("2026-10-12 · 正常上课 / 说明 · 旧说明"));
    // The week change and the notes are joined by a line break. Once the week is cleared below,
    // the notes stand alone.
    EXPECT_EQ(textIn(find("calendar-card-cal-1"), "calendar-card-details"),
              QStringLiteral("教学周改为 5\n第二行备注"));

    // A tap on the card edits, like the pen.
    clickCentre(find("calendar-card-cal-1"));
    auto* editor = waitForDialog<CalendarEditor>();
    ASSERT_NE(editor, nullptr);
    // Set by hand, because this editor was opened from the card and not through openEditor.
    editor_ = editor;
    EXPECT_EQ(editor->title(), QStringLiteral("编辑校历记录"));
    EXPECT_EQ(editor->dateEdit()->text(), QStringLiteral("2026-10-12"));
    EXPECT_EQ(editor->weekEdit()->text(), QStringLiteral("5"));
    EXPECT_EQ(editor->effect(), CalendarEffect::notice);
    EXPECT_EQ(editor->notesEdit()->toPlainText(), QStringLiteral("第二行备注"));
    // The spaces around the label must be gone from the card afterwards.
    editor->labelEdit()->setText(QStringLiteral("  运动会  "));
    editor->weekEdit()->clear();
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(editor_));
    flushEvents();
    EXPECT_EQ(cardTitle("cal-1"), QStringLiteral("2026-10-12 · 正常上课 / 说明 · 运动会"));
    EXPECT_EQ(textIn(find("calendar-card-cal-1"), "calendar-card-details"), QStringLiteral("第二行备注"));
    EXPECT_EQ(find<IconButton>("edit-calendar-cal-1")->toolTip(), QStringLiteral("编辑校历记录"));

    // The first attempt is declined: the record has to stay and no message may appear.
    plans.answer = false;
    clickCentre(find<IconButton>("delete-calendar-cal-1"));
    flushEvents();
    // One preview came from the edit and one from this deletion.
    ASSERT_EQ(plans.shown.size(), 2);
    ASSERT_TRUE(plans.shown.last().exception().has_value());
    // A deletion is previewed as the same record with a deletion time set, not as a plan without a
    // record.
    EXPECT_TRUE(plans.shown.last().exception()->meta().deletedAt().has_value());
    EXPECT_TRUE(recordOn("2026-10-12").has_value());
    EXPECT_FALSE(screen->snackBar()->isShowing());

    plans.answer = true;
    clickCentre(find<IconButton>("delete-calendar-cal-1"));
    flushEvents();
    EXPECT_FALSE(recordOn("2026-10-12").has_value());
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("校历记录已删除，课表已更新。"));
    EXPECT_TRUE(screen->shownIds().isEmpty());
    // Moves the virtual clock by the full display time, so the message goes away without real
    // waiting.
    timers.advance(SnackBarHost::kDuration);
    EXPECT_FALSE(screen->snackBar()->isShowing());
}

TEST_F(CalendarScreenTest, AnArchivedSemesterIsReadOnlyAndADeletedOneSaysSo)
{
    // The archive time kNow - 1000 makes the semester read-only.
    put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow - 1000));
    put(day("cal-1", "2026-10-01", CalendarEffect::noClass));
    CalendarScreen* screen = page();
    EXPECT_EQ(screen->shownIds(), QStringList{"cal-1"});
    EXPECT_FALSE(find("add-calendar")->isEnabled());
    EXPECT_FALSE(find("edit-calendar-cal-1")->isEnabled());
    EXPECT_FALSE(find("delete-calendar-cal-1")->isEnabled());
    clickCentre(find("calendar-card-cal-1"));
    flushEvents();
    // That nothing opens can only be shown by waiting, so the wait is kept short.
    EXPECT_EQ(waitForDialog<CalendarEditor>(100), nullptr);

    // The first page has to go before the next one is built. The controllers stay loaded, and to
    // them an id that never existed is the same as a semester that is gone.
    stack.reset();
    CalendarScreen* missing = page(QStringLiteral("sem-gone"));
    EXPECT_EQ(missing->title(), QStringLiteral("校历与调休"));
    EXPECT_EQ(textOf("calendar-missing"), QStringLiteral("学期已不存在，请返回课程列表。"));
    EXPECT_EQ(textOf("calendar-semester-name"), QStringLiteral("<hidden>"));
}

} // namespace
