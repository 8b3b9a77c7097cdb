/*
 * Follows a weekly rule from the rules page through its editor and preview into the database.
 * Submitting the editor validates the fields and pushes a preview page with a computed plan, while
 * the editor waits, hidden and busy. Confirming commits rule and occurrences together and closes
 * the editor; going back shows the editor again with its texts. Tests call startSpace before
 * opening a page, seed raw rules ahead of it and committed ones after it. Time moves only when a
 * test sets the clock.
 */
#include "personal_fixture.h"

#include "platform/errors.h"
#include "ui/widgets/chip.h"

#include <QCheckBox>
#include <QComboBox>

namespace velorin::test {
namespace {

class RuleFlowTest : public PersonalScreensTest {
protected:
    // The key picks the button: the default opens an empty editor, "personal-rule-edit-" plus an
    // id opens that rule. The click is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    PersonalRuleEditor* openRuleEditor(PersonalRulesScreen* page, const QString& key = QStringLiteral("personal-rule-new"))
    {
        EXPECT_TRUE(clickByName(page, key));
        return waitForNamed<PersonalRuleEditor>(QStringLiteral("personal-rule-editor"));
    }

    static void fillRule(PersonalRuleEditor* editor, const QString& title, int weekday, const QString& from,
                         const QString& until, const QString& start, const QString& end,
                         const QString& zone = kShanghai, bool nextDay = false)
    {
        editor->titleField()->setText(title);
        // Weekdays count from 1 and combo box entries from 0: Thursday is 4 and sits at index 3.
        editor->weekdayField()->setCurrentIndex(weekday - 1);
        editor->fromField()->setText(from);
        editor->untilField()->setText(until);
        editor->startField()->setText(start);
        editor->endField()->setText(end);
        editor->zoneField()->setText(zone);
        editor->nextDayField()->setChecked(nextDay);
    }

    // Generates the preview from the editor; the page on top of the stack afterwards.
    PersonalRulePreview* generate(PersonalRuleEditor* editor)
    {
        // When the editor refuses its input the rules page stays on top, the cast in top() fails
        // and the result is null. Refusal tests rely on that null.
        EXPECT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
        flushEvents();
        return top<PersonalRulePreview>();
    }

    // Rule r-club every Thursday 19:00-21:00 in September, committed through the controller.
    PersonalScheduleRule seedClub()
    {
        // Yields 3, 10, 17 and 24 September. The id is assigned while preparing, so callers take
        // it from the returned rule.
        const std::optional<PersonalScheduleRule> rule = personal->prepareRule(
            std::nullopt, QStringLiteral("社团例会"), QString(), 4, QStringLiteral("2026-09-01"),
            QStringLiteral("2026-09-30"), QStringLiteral("19:00"), QStringLiteral("21:00"), 0, kShanghai, true);
        EXPECT_TRUE(rule.has_value());
        const std::optional<PersonalSchedulePlan> plan = personal->previewRule(*rule);
        EXPECT_TRUE(plan && plan->valid());
        EXPECT_TRUE(personal->applyRulePlan(*plan));
        // Fetched again after the commit, so the caller holds the stored rule.
        return *personal->rule(rule->id());
    }

    // Empty when nothing was thrown; exceptions other than FormatError pass through to the test.
    static QString formatError(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const FormatError& error) {
            return error.text();
        }
        return QString();
    }
};

// The complete happy path: defaults, preview texts, commit, and what the page shows afterwards.
TEST_F(RuleFlowTest, WeeklyRuleForATermIsPreviewedAndCommitted)
{
    startSpace();
    PersonalRulesScreen* page = openRules();
    EXPECT_EQ(shown(page, QStringLiteral("personal-rules-empty")), QStringLiteral("暂无符合条件的规则。可先安排每周一次的活动。"));
    PersonalRuleEditor* editor = openRuleEditor(page);
    ASSERT_NE(editor, nullptr);
    // Today's weekday (a Tuesday) over four weeks.
    EXPECT_EQ(editor->title(), QStringLiteral("新增周期规则"));
    EXPECT_EQ(editor->weekdayField()->currentText(), QStringLiteral("周二"));
    EXPECT_EQ(editor->fromField()->text(), QStringLiteral("2026-09-01"));
    // Four weeks counted with both ends: 1 September plus 27 days.
    EXPECT_EQ(editor->untilField()->text(), QStringLiteral("2026-09-28"));
    EXPECT_EQ(editor->startField()->text(), QStringLiteral("09:00"));
    EXPECT_EQ(editor->endField()->text(), QStringLiteral("10:00"));
    EXPECT_EQ(editor->zoneField()->text(), kShanghai);
    EXPECT_FALSE(editor->nextDayField()->isChecked());

    fillRule(editor, QStringLiteral("社团例会"), 2, QStringLiteral("2026-09-15"), QStringLiteral("2027-01-12"),
             QStringLiteral("19:00"), QStringLiteral("21:00"));
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    // The editor is hidden, not closed: it has to be able to come back if the preview is left.
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-range")),
              QStringLiteral("2026-09-15 → 2027-01-12 · Asia/Shanghai"));
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-mode")), QStringLiteral("每周规则：确认后一次保存规则与安排。"));
    // 15 September to 12 January is 119 days, or 17 weeks, and counting both end dates gives 18
    // Tuesdays.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 18 次 · 更新 0 次"));
    // The occurrence already has its id in the plan, and the preview names its cards by it.
    const QString firstId = preview->plan()->changes().first().after.id();
    QWidget* firstCard = findByName<QWidget>(preview, QStringLiteral("personal-rule-change-") + firstId);
    ASSERT_NE(firstCard, nullptr);
    EXPECT_EQ(visibleTexts(firstCard).value(0), QStringLiteral("新增 · 社团例会"));
    QPushButton* confirm = button(preview, QStringLiteral("confirm-personal-rule"));
    ASSERT_TRUE(confirm->isVisible() && confirm->isEnabled());
    // The editor may be gone once events have run: it is watched from before the click.
    const QPointer<QWidget> editorGuard(editor);
    // Confirming removes the preview from the stack, so neither `preview` nor `confirm` is touched
    // after this.
    confirm->click();
    flushEvents();

    ASSERT_TRUE(waitUntilClosed(editorGuard));
    EXPECT_EQ(stack->top(), page);
    ASSERT_EQ(personal->rules().size(), 1);
    const PersonalScheduleRule rule = personal->rules().first();
    EXPECT_EQ(rule.ruleKey(), rule.id());
    const QList<PersonalSchedule> occurrences = occurrencesOf(rule.id());
    ASSERT_EQ(occurrences.size(), 18);
    // The first start and the last end together pin both borders of the range, including that the
    // last day itself counts.
    EXPECT_EQ(occurrences.first().start(), wall("2026-09-15", "19:00"));
    EXPECT_EQ(occurrences.last().end(), wall("2027-01-12", "21:00"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-summary-") + rule.id()), QStringLiteral("已启用 · 每周二 · 19:00–21:00"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-retained-") + rule.id()), QStringLiteral("已保留 18 次安排（含已取消）"));
}

// Leaving the preview must cost neither the typed texts nor write anything.
TEST_F(RuleFlowTest, BackingOutOfThePreviewReturnsToTheEditorWithItsTexts)
{
    startSpace();
    // Taken before the editor opens, to be compared with the tables at the end.
    const QString before = personalRows();
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page);
    // 4 September is a Friday. The end, 01:00, is earlier than the start and is valid only because
    // the next-day box is ticked.
    fillRule(editor, QStringLiteral("夜跑"), 5, QStringLiteral("2026-09-04"), QStringLiteral("2026-09-25"),
             QStringLiteral("23:00"), QStringLiteral("01:00"), kShanghai, true);
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    // The next-day end reaches into Saturday.
    EXPECT_EQ(preview->plan()->changes().first().after.end(), wall("2026-09-05", "01:00"));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-rule-back")));
    flushEvents();
    EXPECT_EQ(stack->top(), page);
    EXPECT_TRUE(editor->isVisible());
    // Backing out is not a failure, so no error may appear, and the fields that were locked during
    // the preview can be edited again.
    EXPECT_TRUE(editor->error().isEmpty());
    EXPECT_TRUE(editor->titleField()->isEnabled());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("夜跑"));
    EXPECT_EQ(editor->startField()->text(), QStringLiteral("23:00"));
    EXPECT_TRUE(editor->nextDayField()->isChecked());
    EXPECT_EQ(personalRows(), before);
}

// Each refusal shows the validation sentence and keeps every field.
TEST_F(RuleFlowTest, BadRuleInputIsRefusedInTheEditor)
{
    startSpace();
    PersonalRulesScreen* page = openRules();
    // Each case spoils one thing and keeps the rest valid, so the expected sentence can only come
    // from that field. The name appears in the failure trace.
    struct Case {
        const char* name;
        QString title;
        QString from;
        QString until;
        QString start;
        QString end;
        QString zone;
        QString expected;
    };
    // The ten-year limit is probed one day past its end: from 2026-09-01 the last allowed day is
    // 2036-09-01. 29 February 2024 has no counterpart in 2034, so its limit moves to 1 March and 2
    // March is refused. The first title holds only spaces, among them the wide U+3000, and counts
    // as empty.
    const QList<Case> cases{
        {"title of spaces", QStringLiteral("  \u3000"), "2026-09-01", "2026-09-30", "19:00", "21:00", kShanghai,
         QStringLiteral("安排名称需为 1–120 字，备注最多 2,000 字。")},
        {"until before from", QStringLiteral("跑步"), "2026-09-30", "2026-09-01", "19:00", "21:00", kShanghai,
         QStringLiteral("请填写有效的起止日期，结束日期不能早于开始日期。")},
        {"over ten years", QStringLiteral("跑步"), "2026-09-01", "2036-09-02", "19:00", "21:00", kShanghai,
         QStringLiteral("周期安排的日期范围最多 10 年。")},
        {"29 February plus ten years", QStringLiteral("跑步"), "2024-02-29", "2034-03-02", "19:00", "21:00", kShanghai,
         QStringLiteral("周期安排的日期范围最多 10 年。")},
        {"end before start on the same day", QStringLiteral("跑步"), "2026-09-01", "2026-09-30", "21:00", "19:00",
         kShanghai, QStringLiteral("请填写 HH:mm 时间，同日结束必须晚于开始。")},
        {"unknown zone", QStringLiteral("跑步"), "2026-09-01", "2026-09-30", "19:00", "21:00", QStringLiteral("Asia/Nowhere"),
         QStringLiteral("请选择有效的 IANA 时区。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonalRuleEditor* editor = openRuleEditor(page);
        ASSERT_NE(editor, nullptr);
        fillRule(editor, c.title, 3, c.from, c.until, c.start, c.end, c.zone);
        // Null means that no preview was pushed.
        EXPECT_EQ(generate(editor), nullptr);
        EXPECT_EQ(editor->error(), c.expected);
        EXPECT_TRUE(editor->isVisible());
        // The text is kept exactly as typed, spaces included.
        EXPECT_EQ(editor->titleField()->text(), c.title);
        EXPECT_EQ(editor->untilField()->text(), c.until);
        // Closed and awaited before the next round, since waitForNamed searches by object name and
        // could otherwise return the old editor.
        editor->reject();
        ASSERT_TRUE(waitUntilClosed(editor));
    }
    // The last day of the ten years is allowed.
    PersonalRuleEditor* editor = openRuleEditor(page);
    fillRule(editor, QStringLiteral("跑步"), 3, QStringLiteral("2024-02-29"), QStringLiteral("2034-03-01"),
             QStringLiteral("19:00"), QStringLiteral("21:00"));
    // One day less than the refused case above, so the preview opens.
    EXPECT_NE(generate(editor), nullptr);
    // A preview alone stores nothing.
    EXPECT_TRUE(personal->rules().isEmpty());
}

// A note on one date and a later end for the whole rule touch different fields, so both must
// survive.
TEST_F(RuleFlowTest, SingleEditSurvivesARuleChange)
{
    startSpace();
    const PersonalScheduleRule rule = seedClub();
    const PersonalSchedule edited = occurrencesOf(rule.id()).at(1);
    // Only the notes differ from what the rule generated; title, date and times are passed
    // unchanged. That makes the notes the single edit to be kept.
    const std::optional<PersonalSchedule> renamed =
        personal->prepare(edited, QStringLiteral("社团例会"), QStringLiteral("带电脑"), edited.originDate().value(),
                          QStringLiteral("19:00"), edited.originDate().value(), QStringLiteral("21:00"), kShanghai,
                          QStringLiteral("active"));
    ASSERT_TRUE(renamed && personal->save(*renamed));

    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page, QStringLiteral("personal-rule-edit-") + rule.id());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑周期规则"));
    EXPECT_EQ(editor->weekdayField()->currentText(), QStringLiteral("周四"));
    // Moves the end of all four Thursdays, which is why the preview counts four updates, the
    // edited date among them.
    editor->endField()->setText(QStringLiteral("21:30"));
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 0 次 · 更新 4 次"));
    QWidget* card = findByName<QWidget>(preview, QStringLiteral("personal-rule-change-") + edited.id());
    ASSERT_NE(card, nullptr);
    // The card must announce both sides: that the single edit stays and that the new end applies
    // to this date too.
    const QStringList texts = visibleTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("2026-09-10：更新，保留单次修改"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("保留单次设置；不影响其他日期。")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2026/09/10 19:00 → 2026/09/10 21:30 · Asia/Shanghai")));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const PersonalSchedule after = *personal->schedule(edited.id());
    EXPECT_EQ(after.notes(), QStringLiteral("带电脑"));
    EXPECT_EQ(after.end(), wall("2026-09-10", "21:30"));
    // The first commit of the rule was revision 1 and this edit is 2; the occurrence records that
    // it has been merged with the newer one.
    EXPECT_EQ(after.baseRuleRevision(), 2);
}

// Dates that fall out of a shortened rule are not dropped silently: each one needs an answer
// before the plan can be saved.
TEST_F(RuleFlowTest, ShorteningTheRuleAsksKeepOrCancelForEachFutureOccurrence)
{
    startSpace();
    const PersonalScheduleRule rule = seedClub();
    const QList<PersonalSchedule> before = occurrencesOf(rule.id());
    ASSERT_EQ(before.size(), 4);
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page, QStringLiteral("personal-rule-edit-") + rule.id());
    // Keeps 3 and 10 September and leaves 17 and 24 outside, at indexes 2 and 3.
    editor->untilField()->setText(QStringLiteral("2026-09-10"));
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    const QString keep = before.at(2).id();
    const QString cancel = before.at(3).id();
    EXPECT_FALSE(findByName<QWidget>(preview, QStringLiteral("personal-rule-preview-removals"))->isHidden());
    EXPECT_EQ(preview->plan()->pendingRemovals().size(), 2);
    QPushButton* confirm = button(preview, QStringLiteral("confirm-personal-rule"));
    // Locked as long as any removal is undecided; below it remains locked after one answer of two.
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-choose")), QStringLiteral("请为每次受影响的安排选择处理方式。"));

    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-removal-keep-") + keep));
    EXPECT_TRUE(findByName<Chip>(preview, QStringLiteral("personal-removal-keep-") + keep)->isChecked());
    EXPECT_FALSE(confirm->isEnabled());
    // Clicking the chosen chip again keeps the choice.
    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-removal-keep-") + keep));
    EXPECT_TRUE(findByName<Chip>(preview, QStringLiteral("personal-removal-keep-") + keep)->isChecked());
    // The second date is answered the other way, so one commit covers both outcomes.
    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-removal-cancel-") + cancel));
    EXPECT_TRUE(confirm->isEnabled());
    // Empty because the request to choose is hidden once nothing is open.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-choose")), QString());
    // The two answered dates are the updates; the two that stay inside the range do not change.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 0 次 · 更新 2 次"));
    confirm->click();
    ASSERT_TRUE(waitUntilClosed(editor));

    const PersonalSchedule kept = *personal->schedule(keep);
    // Keeping is stored as a difference: the rule's side of the occurrence says cancelled while
    // the occurrence itself stays active.
    EXPECT_EQ(kept.baseStatus(), QStringLiteral("cancelled"));
    EXPECT_TRUE(kept.active());
    const PersonalSchedule cancelled = *personal->schedule(cancel);
    EXPECT_EQ(cancelled.status(), QStringLiteral("cancelled"));
    EXPECT_EQ(personal->rule(rule.id())->validUntil(), QStringLiteral("2026-09-10"));
}

// A plan is computed for one moment. If an occurrence it would change has begun by the time of the
// commit, the plan is refused as a whole.
TEST_F(RuleFlowTest, OccurrenceStartingBetweenPreviewAndCommitIsRefusedAndAFreshPreviewSucceeds)
{
    startSpace();
    const PersonalScheduleRule rule = seedClub();
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page, QStringLiteral("personal-rule-edit-") + rule.id());
    editor->titleField()->setText(QStringLiteral("社团周会"));
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 0 次 · 更新 4 次"));
    // The first occurrence (2026-09-03 19:00) starts while the preview is open.
    clock.set(wall("2026-09-03", "19:01"));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    flushEvents();
    // The refusal leaves the preview open with its message, and the stored title below shows that
    // no part of the plan was written.
    EXPECT_EQ(stack->top(), preview);
    EXPECT_EQ(preview->errorText(), QStringLiteral("预览期间有安排已经开始，请重新预览以保留历史。"));
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-error")), preview->errorText());
    EXPECT_TRUE(button(preview, QStringLiteral("confirm-personal-rule"))->isEnabled());
    EXPECT_EQ(personal->rule(rule.id())->title(), QStringLiteral("社团例会"));

    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-rule-back")));
    flushEvents();
    ASSERT_TRUE(editor->isVisible());
    // Submitting again computes a new plan with the moved clock. The pointer is replaced because
    // the earlier preview has been left.
    preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    // The started occurrence keeps its history.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 0 次 · 更新 3 次"));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const QList<PersonalSchedule> after = occurrencesOf(rule.id());
    // The occurrence that had started keeps the old title, and the last one has the new one.
    EXPECT_EQ(after.first().title(), QStringLiteral("社团例会"));
    EXPECT_EQ(after.last().title(), QStringLiteral("社团周会"));
}

// Occurrences are fixed to the wall clock of the rule's zone and not to a constant distance in
// UTC.
TEST_F(RuleFlowTest, RuleAcrossTheEndOfDaylightSavingInNewYorkKeepsItsWallTime)
{
    startSpace();
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page);
    // Daylight saving ends on Sunday 2026-11-01 in New York.
    fillRule(editor, QStringLiteral("合唱排练"), 3, QStringLiteral("2026-10-21"), QStringLiteral("2026-11-11"),
             QStringLiteral("19:00"), QStringLiteral("21:00"), kNewYork);
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QStringLiteral("新增 4 次 · 更新 0 次"));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const QList<PersonalSchedule> occurrences = occurrencesOf(personal->rules().first().id());
    ASSERT_EQ(occurrences.size(), 4);
    // The Wednesdays are 21 and 28 October and 4 and 11 November, so indexes 1 and 2 lie on either
    // side of the change.
    EXPECT_EQ(occurrences.at(1).start(), wall("2026-10-28", "19:00", kNewYork));
    EXPECT_EQ(occurrences.at(2).start(), wall("2026-11-04", "19:00", kNewYork));
    // Seven days apart on the wall clock, seven days and an hour apart in UTC.
    EXPECT_EQ(occurrences.at(2).start() - occurrences.at(1).start(), (7 * 24 + 1) * 3'600'000LL);
    EXPECT_EQ(personal::timeLine(occurrences.at(2)), QStringLiteral("2026/11/04 19:00 → 2026/11/04 21:00 · America/New_York"));
}

// A single impossible date blocks the whole rule, though the other Sundays, 7 and 21 March, are
// fine.
TEST_F(RuleFlowTest, RuleStartingInTheSkippedHourShowsTheDateAndCannotBeSaved)
{
    startSpace();
    // The expected sentence is taken from the same resolve call, so the test follows its wording.
    const QString skipped = formatError(
        [] { SchoolTime::resolve(QStringLiteral("2027-03-14"), QStringLiteral("02:30"), kNewYork); });
    // Needed because shown() returns an empty text for a missing label, and two empty texts would
    // compare equal below.
    ASSERT_FALSE(skipped.isEmpty());
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page);
    // Daylight saving starts on Sunday 2027-03-14 in New York: 02:00-03:00 does not exist.
    fillRule(editor, QStringLiteral("早市"), 7, QStringLiteral("2027-03-07"), QStringLiteral("2027-03-21"),
             QStringLiteral("02:30"), QStringLiteral("04:00"), kNewYork);
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-issues")), skipped);
    EXPECT_FALSE(button(preview, QStringLiteral("confirm-personal-rule"))->isEnabled());
    EXPECT_TRUE(personal->rules().isEmpty());
}

TEST_F(RuleFlowTest, PreviewNeedsTheAgendaLoaded)
{
    startSpace();
    const PersonalScheduleRule rule = seedClub();
    // Done after the rule is stored, so only the task side is no longer loaded when the preview
    // opens.
    tasks->dispose();
    // The rule is enabled already, so this passes it on unchanged and the plan has nothing to do.
    auto* preview = new PersonalRulePreview(*personal, *controller, *tasks, rule.withEnabled(true), environment());
    stack->push(preview);
    flushEvents();
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-not-ready")),
              QStringLiteral("日程尚未读取完成。请返回个人安排刷新后再预览。"));
    // The stored rule unchanged gives nothing to save.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-unchanged")),
              QStringLiteral("规则与安排已一致，无需保存。已删除的安排不会重新生成。"));
    // With nothing to save, a button to acknowledge takes the place of the confirm button.
    EXPECT_TRUE(button(preview, QStringLiteral("personal-rule-acknowledge"))->isVisible());
    EXPECT_FALSE(button(preview, QStringLiteral("confirm-personal-rule"))->isVisible());
}

TEST_F(RuleFlowTest, EditingADisabledRuleKeepsItDisabledAndTheEditorWaitsForThePreview)
{
    // Stored as a row before startSpace loads it, and without occurrences, so the last check can
    // demand that none exist.
    putRule(weeklyRule("r-off", "2026-09-01", "2026-09-30", 4, "19:00", "21:00", kShanghai, false));
    startSpace();
    PersonalRulesScreen* page = openRules();
    PersonalRuleEditor* editor = openRuleEditor(page, QStringLiteral("personal-rule-edit-r-off"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(shown(editor, QStringLiteral("personal-rule-disabled-note")),
              QStringLiteral("这条规则目前已停用，保存修改不会自动启用。"));
    editor->titleField()->setText(QStringLiteral("社团例会（暂停）"));
    PersonalRulePreview* preview = generate(editor);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-mode")),
              QStringLiteral("停用规则：停止生成；重新启用不会恢复手动取消或删除的安排。"));
    // While the preview is open the editor is busy and cannot be closed.
    EXPECT_TRUE(editor->isWorking());
    EXPECT_FALSE(editor->titleField()->isEnabled());
    // Watches the editor because a reject that went through could delete it; the raw pointer may
    // be used again only after the guard has been checked.
    QPointer<PersonalRuleEditor> guard(editor);
    // Closing now would take away the editor that still waits for the preview's answer, so the
    // request must have no effect.
    editor->reject();
    flushEvents();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(editor->isWorking());
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    ASSERT_TRUE(waitUntilClosed(editor));
    const std::optional<PersonalScheduleRule> saved = personal->rule(QStringLiteral("r-off"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->title(), QStringLiteral("社团例会（暂停）"));
    EXPECT_FALSE(saved->enabled());
    // Saving a disabled rule stores its new title but generates no occurrences.
    EXPECT_TRUE(occurrencesOf(QStringLiteral("r-off")).isEmpty());
}

// Covers the short moment in which the controller is loading and cannot compute a plan.
TEST_F(RuleFlowTest, PreviewOpenedWhileThePersonalControllerIsBusyHasNoPlan)
{
    startSpace();
    const PersonalScheduleRule rule = seedClub();
    PersonalRulePreview* preview = nullptr;
    // The controller is busy only inside load(), so the preview has to be created from its changed
    // signal. The signal may come several times; the test on `preview` lets only the first busy
    // one through.
    auto connection = QObject::connect(personal.get(), &PersonalScheduleController::changed, stack.get(), [&] {
        if (preview || !personal->busy())
            return;
        preview = new PersonalRulePreview(*personal, *controller, *tasks, rule, environment());
        stack->push(preview);
    });
    personal->load();
    // The lambda holds references to locals of this test, so it must not run once they are gone.
    QObject::disconnect(connection);
    flushEvents();
    // Also proves that the signal arrived while the controller was busy; otherwise nothing was
    // tested.
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->plan().has_value());
    // The title comes from the rule passed in and is shown even without a plan, while counts and
    // changes depend on one and stay hidden.
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-title")), QStringLiteral("社团例会"));
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-counts")), QString());
    EXPECT_TRUE(findByName<QWidget>(preview, QStringLiteral("personal-rule-preview-changes"))->isHidden());
    QPushButton* confirm = button(preview, QStringLiteral("confirm-personal-rule"));
    EXPECT_TRUE(confirm->isVisible());
    // Visible but locked, unlike the case of an unchanged rule, where the button is hidden.
    EXPECT_FALSE(confirm->isEnabled());
}

} // namespace
} // namespace velorin::test
