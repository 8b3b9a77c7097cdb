/*
 * Exercises the schedule editor for single schedules and for occurrences of a weekly rule. A
 * submit first validates the fields; bad input is answered with an error inside the editor, while
 * good input opens a separate confirmation dialog, and only confirming there writes to the store
 * and closes the editor. Tests therefore follow the order openEditor, change fields, click submit,
 * fetch confirmation(), confirm, wait for the editor to close, and then read the schedule again
 * through the personal controller. Where nothing may be written, personalRows is captured before
 * and compared after.
 */
#include "personal_fixture.h"

#include "platform/errors.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_button.h"

#include <QCalendarWidget>

namespace velorin::test {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ScheduleEditorTest : public PersonalScreensTest {};

TEST_F(ScheduleEditorTest, NewOneOffIsConfirmedThenSavedWithItsTimesInItsZone)
{
    startSpace();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("新增安排"));
    // Today in the default zone, 09:00 to 10:00.
    EXPECT_EQ(editor->startDateField()->text(), QStringLiteral("2026-09-01"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-09-01"));
    EXPECT_EQ(editor->startTimeField()->text(), QStringLiteral("09:00"));
    EXPECT_EQ(editor->endTimeField()->text(), QStringLiteral("10:00"));
    EXPECT_EQ(editor->zoneField()->text(), kShanghai);
    // Resetting means following a rule again, so a schedule without a rule has no reset button at
    // all.
    EXPECT_EQ(editor->resetButton(), nullptr);

    fill(editor, QStringLiteral("游泳"), QStringLiteral("2026-09-03"), QStringLiteral("18:00"),
         QStringLiteral("2026-09-03"), QStringLiteral("19:30"), kShanghai, QStringLiteral("带泳镜"));
    // Submitting does not save yet. While the confirmation is open the editor stays behind it with
    // its fields locked and its button text changed, so the values being confirmed cannot be
    // edited underneath.
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("确认个人安排"));
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("等待确认…"));
    EXPECT_FALSE(editor->titleField()->isEnabled());
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-time")),
              QStringLiteral("2026/09/03 18:00 → 2026/09/03 19:30"));
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-overlaps")), QStringLiteral("当前日程未发现时间重叠。"));
    EXPECT_EQ(button(confirm, QStringLiteral("editor-cancel"))->text(), QStringLiteral("返回修改"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));

    ASSERT_TRUE(waitUntilClosed(editor));
    // The result is moved out and can be awaited only this once. True reports that the editor
    // closed with a save.
    EXPECT_TRUE(await(std::move(*editorResult)));
    const std::optional<PersonalSchedule> saved = scheduleTitled(QStringLiteral("游泳"));
    ASSERT_TRUE(saved.has_value());
    // wall without a zone means Shanghai time here, the same zone that was typed into the editor.
    EXPECT_EQ(saved->start(), wall(QStringLiteral("2026-09-03"), QStringLiteral("18:00")));
    EXPECT_EQ(saved->end(), wall(QStringLiteral("2026-09-03"), QStringLiteral("19:30")));
    EXPECT_EQ(saved->notes(), QStringLiteral("带泳镜"));
    EXPECT_FALSE(saved->isOccurrence());
}

TEST_F(ScheduleEditorTest, DecliningTheConfirmationKeepsEveryTextAndWritesNothing)
{
    startSpace();
    // A text snapshot of the stored personal data; comparing it at the end catches any write, not
    // just a new row with this title.
    const QString before = personalRows();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    fill(editor, QStringLiteral("看展"), QStringLiteral("2026-09-05"), QStringLiteral("14:00"),
         QStringLiteral("2026-09-05"), QStringLiteral("16:00"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("editor-cancel")));
    // The editor takes up its work again only after the confirmation has closed, so events are
    // flushed before its fields are checked.
    ASSERT_TRUE(waitUntilClosed(confirm));
    flushEvents();
    EXPECT_TRUE(editor->isVisible());
    // Declining is not a failure: no error appears, and the submit button gets its normal text
    // back and the fields unlock for another try.
    EXPECT_TRUE(editor->error().isEmpty());
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存安排"));
    EXPECT_TRUE(editor->titleField()->isEnabled());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("看展"));
    EXPECT_EQ(editor->startTimeField()->text(), QStringLiteral("14:00"));
    EXPECT_EQ(personalRows(), before);
}

// Each refusal shows its documented sentence, keeps the input and writes nothing.
TEST_F(ScheduleEditorTest, BadInputIsRefusedWithItsSentence)
{
    startSpace();
    QString skipped;
    try {
        // New York clocks jump from 02:00 to 03:00 on this date, so 02:30 does not exist. The
        // expected sentence is taken from the thrown error itself, which ties the editor to the
        // same wording as SchoolTime.
        SchoolTime::resolve(QStringLiteral("2026-03-08"), QStringLiteral("02:30"), kNewYork);
    } catch (const FormatError& error) {
        skipped = error.text();
    }
    // An empty text means that resolve did not throw, and the skipped hour case would then have no
    // sentence to compare with.
    ASSERT_FALSE(skipped.isEmpty());
    struct Case {
        const char* name;
        QString title;
        QString notes;
        QString startDate;
        QString startTime;
        QString endDate;
        QString endTime;
        QString zone;
        QString expected;
    };
    const QString day = QStringLiteral("2026-09-03");
    // Each row breaks one rule and leaves its other fields valid, so the sentence shown can be
    // traced to a single cause. Three spaces count as an empty title, and an end of 17:00 precedes
    // its start of 18:00 on the same day.
    const QList<Case> cases{
        {"title of spaces", QStringLiteral("   "), QString(), day, "18:00", day, "19:00", kShanghai,
         QStringLiteral("安排名称需为 1–120 字。")},
        {"end before start", QStringLiteral("跑步"), QString(), day, "18:00", day, "17:00", kShanghai,
         QStringLiteral("结束时间必须晚于开始时间。")},
        {"unknown zone", QStringLiteral("跑步"), QString(), day, "18:00", day, "19:00", QStringLiteral("Mars/Base"),
         QStringLiteral("学校时区无效。")},
        {"skipped hour", QStringLiteral("跑步"), QString(), "2026-03-08", "02:30", "2026-03-08", "04:00", kNewYork,
         skipped},
    };
    const QString before = personalRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor per case keeps the error and texts of one case out of the next, which is
        // why each pass ends with reject and a wait.
        PersonalScheduleEditor* editor = openEditor(std::nullopt);
        ASSERT_NE(editor, nullptr);
        fill(editor, c.title, c.startDate, c.startTime, c.endDate, c.endTime, c.zone, c.notes);
        ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
        flushEvents();
        EXPECT_EQ(editor->error(), c.expected);
        EXPECT_TRUE(editor->isVisible());
        // The title must come back exactly as typed, so the row of spaces is still three spaces
        // and has not been trimmed in the field.
        EXPECT_EQ(editor->titleField()->text(), c.title);
        EXPECT_EQ(editor->notesField()->toPlainText(), c.notes);
        EXPECT_EQ(editor->endTimeField()->text(), c.endTime);
        editor->reject();
        ASSERT_TRUE(waitUntilClosed(editor));
    }
    // Compared once after the loop, so a write by any of the cases makes it fail.
    EXPECT_EQ(personalRows(), before);
}

TEST_F(ScheduleEditorTest, ConfirmationListsOverlapsInTheCandidatesZoneButNotTheCandidateItself)
{
    // p-read starts at 18:30, before p-edit ends at 19:00, so the two overlap for half an hour.
    // The edit below keeps p-edit at the same instant, and the overlap remains.
    putSchedule(oneOff("p-read", wall("2026-09-03", "18:30"), wall("2026-09-03", "20:00"), QStringLiteral("读书会")));
    putSchedule(oneOff("p-edit", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00"), QStringLiteral("跑步")));
    startSpace();
    PersonalScheduleEditor* editor = openEditor(personal->schedule(QStringLiteral("p-edit")), kNewYork);
    ASSERT_NE(editor, nullptr);
    // A stored schedule keeps its own zone whatever the caller's default.
    EXPECT_EQ(editor->zoneField()->text(), kShanghai);
    EXPECT_EQ(editor->startTimeField()->text(), QStringLiteral("18:00"));
    EXPECT_EQ(editor->title(), QStringLiteral("编辑安排"));
    // Changing the zone does not convert the times, so they are typed again. Tokyo is one hour
    // ahead of Shanghai: 19:00 to 20:00 there is the stored 18:00 to 19:00, and the edit changes
    // the zone but not the moment.
    editor->zoneField()->setText(QStringLiteral("Asia/Tokyo"));
    editor->startTimeField()->setText(QStringLiteral("19:00"));
    editor->endTimeField()->setText(QStringLiteral("20:00"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-overlaps")),
              QStringLiteral("时间重叠（可确认后仍然保存）："));
    // 19:00-20:00 in Tokyo is 18:00-19:00 in Shanghai; the overlap is shown in Tokyo time.
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-overlap-personal:p-read")),
              QStringLiteral("读书会\n2026/09/03 19:30 → 2026/09/03 21:00"));
    // The candidate also collides with its own stored version at exactly the same time, so that
    // version has to be left out of the list by id.
    EXPECT_EQ(findByName<QLabel>(confirm, QStringLiteral("personal-overlap-personal:p-edit")), nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const PersonalSchedule saved = *personal->schedule(QStringLiteral("p-edit"));
    EXPECT_EQ(saved.timezone(), QStringLiteral("Asia/Tokyo"));
    // The saved start equals the old one in Shanghai time, which proves that the typed 19:00 was
    // read in Tokyo time.
    EXPECT_EQ(saved.start(), wall("2026-09-03", "18:00"));
    EXPECT_EQ(saved.meta().revision(), 2);
}

TEST_F(ScheduleEditorTest, CancelledScheduleStaysCancelledAndShowsNoOverlaps)
{
    // p-read covers part of the same evening on purpose: an active schedule at this time would
    // list it as an overlap, but a cancelled one occupies no time.
    putSchedule(oneOff("p-read", wall("2026-09-03", "18:30"), wall("2026-09-03", "20:00"), QStringLiteral("读书会")));
    putSchedule(oneOff("p-off", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00"), QStringLiteral("跑步"),
                       QStringLiteral("cancelled")));
    startSpace();
    const std::optional<PersonalSchedule> cancelled = personal->schedule(QStringLiteral("p-off"));
    PersonalScheduleEditor* editor = openEditor(cancelled);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(shown(editor, QStringLiteral("personal-cancelled-note")).isEmpty());
    editor->titleField()->setText(QStringLiteral("夜跑"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-inactive")),
              QStringLiteral("此安排仍为已取消，保存修改不会恢复到日/周视图。"));
    // The overlap label is absent altogether, not merely empty; the inactive note stands in its
    // place.
    EXPECT_EQ(findByName<QLabel>(confirm, QStringLiteral("personal-confirmation-overlaps")), nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const std::optional<PersonalSchedule> saved = personal->schedule(QStringLiteral("p-off"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->title(), QStringLiteral("夜跑"));
    // The editor offers a new title only, and the status passes through the save unchanged.
    // Editing must not quietly bring a cancelled schedule back.
    EXPECT_EQ(saved->status(), QStringLiteral("cancelled"));
}

TEST_F(ScheduleEditorTest, SavingWhileTheAgendaIsNotLoadedIsRefused)
{
    startSpace();
    // Disposing after startSpace leaves the editor usable but without a loaded agenda to check
    // overlaps against.
    controller->dispose();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    editor->titleField()->setText(QStringLiteral("游泳"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    flushEvents();
    EXPECT_EQ(editor->error(), QStringLiteral("日程数据尚未读取完成，无法核对时间安排。请返回刷新后重试。"));
    // The refusal comes before the confirmation step, so no dialog may turn up.
    EXPECT_EQ(confirmation(100), nullptr);
}

TEST_F(ScheduleEditorTest, StaleScheduleIsRefusedWithTheControllersSentence)
{
    putSchedule(oneOff("p1", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00")));
    startSpace();
    // A copy taken before the cancellation. The stored schedule moves on in the next line, so this
    // value no longer matches it.
    const PersonalSchedule stale = *personal->schedule(QStringLiteral("p1"));
    ASSERT_TRUE(personal->setCancelled(stale, true));
    PersonalScheduleEditor* editor = openEditor(stale);
    // No field is touched: opening an outdated copy is allowed, and the mismatch is found on
    // submit.
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    flushEvents();
    EXPECT_EQ(editor->error(), QStringLiteral("个人安排已变化或已删除，请重新打开。"));
}

// Base for tests on occurrences of a rule. Its tests start with seedRule in place of startSpace,
// because seedRule starts the space itself before it uses the controller.
class OccurrenceEditorTest : public PersonalScreensTest {
protected:
    // Rule r-club every Thursday 19:00-21:00 in September, committed through the controller.
    void seedRule()
    {
        startSpace();
        const std::optional<PersonalScheduleRule> rule = personal->prepareRule(
            std::nullopt, QStringLiteral("社团例会"), QString(), 4, QStringLiteral("2026-09-01"),
            QStringLiteral("2026-09-30"), QStringLiteral("19:00"), QStringLiteral("21:00"), 0, kShanghai, true);
        ASSERT_TRUE(rule.has_value());
        const std::optional<PersonalSchedulePlan> plan = personal->previewRule(*rule);
        ASSERT_TRUE(plan && plan->valid());
        ASSERT_TRUE(personal->applyRulePlan(*plan));
        // The id is generated while the rule is prepared, so it is kept here for the tests to look
        // up occurrences with occurrencesOf.
        ruleId = rule->id();
    }

    QString ruleId;
};

TEST_F(OccurrenceEditorTest, EditingOnlyTheStartTimeWritesTheTimeGroupIntoThePatch)
{
    seedRule();
    const PersonalSchedule first = occurrencesOf(ruleId).first();
    PersonalScheduleEditor* editor = openEditor(first);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(shown(editor, QStringLiteral("personal-occurrence")),
              QStringLiteral("周期安排 · 来源日期 2026-09-03。这里只修改这一次，其他日期仍跟随规则。"));
    // This occurrence has no override yet, so there is nothing to reset and the button is missing.
    EXPECT_EQ(editor->resetButton(), nullptr);
    editor->startTimeField()->setText(QStringLiteral("19:30"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const PersonalSchedule saved = *personal->schedule(first.id());
    // Start, end and zone are stored as one group, so moving the start alone writes all three
    // keys. Title and notes are not in the patch and keep following the rule. The keys are sorted
    // so that the comparison does not depend on their order.
    QStringList keys = saved.overridePatch().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("end_at"), QStringLiteral("start_at"), QStringLiteral("timezone")}));
    EXPECT_EQ(saved.start(), wall("2026-09-03", "19:30"));
    // The base start stays at the rule's 19:00 although the occurrence now begins at 19:30.
    EXPECT_EQ(saved.baseStart(), first.baseStart());
}

TEST_F(OccurrenceEditorTest, ResetFollowsTheRuleAgainAfterItsOwnConfirmation)
{
    seedRule();
    const PersonalSchedule first = occurrencesOf(ruleId).first();
    // Only the title differs from the rule; times and zone are repeated as they are. This gives
    // the occurrence an override, which the reset button needs in order to exist.
    const std::optional<PersonalSchedule> renamed =
        personal->prepare(first, QStringLiteral("社团例会（换教室）"), QString(), QStringLiteral("2026-09-03"),
                          QStringLiteral("19:00"), QStringLiteral("2026-09-03"), QStringLiteral("21:00"), kShanghai,
                          QStringLiteral("active"));
    ASSERT_TRUE(renamed && personal->save(*renamed));
    // Read again because first still describes the occurrence before the save and would be refused
    // as outdated.
    PersonalScheduleEditor* editor = openEditor(personal->schedule(first.id()));
    ASSERT_NE(editor->resetButton(), nullptr);
    // Unsaved field edits are dropped by the reset.
    editor->notesField()->setPlainText(QStringLiteral("不会保存"));
    editor->resetButton()->click();
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("确认恢复跟随规则"));
    // The confirmation already shows the rule's title, not the renamed one, so the user sees what
    // the reset will bring back.
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-title")), QStringLiteral("社团例会"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const PersonalSchedule saved = *personal->schedule(first.id());
    // An empty patch means that no field is overridden any more. The title returns to the rule's,
    // and the note typed before the reset has left no trace.
    EXPECT_TRUE(saved.overridePatch().isEmpty());
    EXPECT_EQ(saved.title(), QStringLiteral("社团例会"));
    EXPECT_TRUE(saved.notes().isEmpty());
}

TEST_F(ScheduleEditorTest, PickingTheStartDateMovesAnEqualEndDateOnly)
{
    startSpace();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    // Picks a date the way a user does: open the dialog, type, press OK. The wait and the flush
    // let the chosen date reach the fields before they are read.
    const auto pick = [&](PersonalPickerField* field, const QString& date) {
        field->pickButton()->click();
        auto* picker = waitForDialog<DatePickerDialog>();
        ASSERT_NE(picker, nullptr);
        picker->textLine()->setText(date);
        ASSERT_TRUE(clickByName(picker, QStringLiteral("date-picker-ok")));
        ASSERT_TRUE(waitUntilClosed(picker));
        flushEvents();
    };
    // Both dates start at 2026-09-01. Being equal, the end follows the start to the 10th. After
    // the end is set to the 11th they differ, so moving the start to the 9th leaves the end where
    // it is.
    pick(editor->startDateField(), QStringLiteral("2026-09-10"));
    EXPECT_EQ(editor->startDateField()->text(), QStringLiteral("2026-09-10"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-09-10"));
    pick(editor->endDateField(), QStringLiteral("2026-09-11"));
    pick(editor->startDateField(), QStringLiteral("2026-09-09"));
    EXPECT_EQ(editor->startDateField()->text(), QStringLiteral("2026-09-09"));
    EXPECT_EQ(editor->endDateField()->text(), QStringLiteral("2026-09-11"));

    // The picker opens at the typed date, at today for unreadable text, clamped to its range.
    const struct {
        const char* text;
        QDate proposal;
    } proposals[] = {{"2026-10-02", QDate(2026, 10, 2)},
                     {"not a date", QDate(2026, 9, 1)},
                     {"1899-12-31", QDate(1900, 1, 1)},
                     {"2300-05-01", QDate(2200, 1, 1)}};
    for (const auto& p : proposals) {
        // Set as typed text, not through the dialog, since only typing can produce unreadable or
        // out of range dates. 1899-12-31 is raised to 1900-01-01 and 2300-05-01 lowered to
        // 2200-01-01.
        editor->startDateField()->setText(QString::fromUtf8(p.text));
        EXPECT_EQ(editor->startDateField()->proposedDate(), p.proposal) << p.text;
    }
    editor->startTimeField()->setText(QStringLiteral("7:5"));
    // "7:5" is not accepted as a time, so the proposal falls back to 09:00, which is 9 × 60 = 540
    // minutes, and not to 7 × 60 + 5 = 425.
    EXPECT_EQ(editor->startTimeField()->proposedMinutes(), 540);
}

} // namespace
} // namespace velorin::test
