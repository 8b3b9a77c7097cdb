/*
 * The tests expand weekly rules into dated occurrences without a database. The engine takes a
 * snapshot, a candidate rule and choices for occurrences to be removed, and returns a plan with
 * changes, issues and pending removals. A plan changes nothing by itself: a helper folds it into a
 * new snapshot, which lets a test play a chain of edits. Clock and ids are passed in as functions,
 * so the tests can count how often they are called and replay a plan exactly.
 */
#include "domain/personal/personal_schedule_engine.h"
#include "personal_builders.h"
#include "support/fake_id_source.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kForeign = QStringLiteral("个人安排不属于当前数据空间，请重新打开。");

// The rule with some columns replaced, as an edit makes it: revision + 1, updated at now.
PersonalScheduleRule revised(const PersonalScheduleRule& rule, qint64 now,
                             std::initializer_list<RowMap::Entry> columns = {})
{
    // The edit goes through the row map because any column can be replaced there by name. The
    // given columns are written last, so they win over the revision and the update time set here.
    RowMap row = rule.toMap();
    row.insert("revision", rule.meta().revision() + 1);
    row.insert("updated_at", now);
    for (const auto& [key, value] : columns)
        row.insert(key, value);
    return PersonalScheduleRule::fromMap(row);
}

// The snapshot after a plan was written.
PersonalScheduleSnapshot committed(const PersonalSchedulePlan& plan)
{
    // The plan's snapshot still holds the rules from before, so the old version of the rule is
    // left out and the planned one appended. The schedules are taken whole, since the plan lists
    // untouched and deleted ones too.
    QList<PersonalScheduleRule> rules;
    for (const PersonalScheduleRule& rule : plan.snapshot().rules()) {
        if (rule.id() != plan.rule().id())
            rules.append(rule);
    }
    rules.append(plan.rule());
    return PersonalScheduleSnapshot(rules, plan.schedules());
}

// A label joins the date and what happens to it, so comparing one list checks dates, outcomes and
// order together.
QStringList labels(const PersonalSchedulePlan& plan)
{
    QStringList out;
    for (const PersonalScheduleChange& change : plan.changes())
        out.append(change.label);
    return out;
}

QStringList origins(const QList<PersonalSchedule>& schedules)
{
    QStringList out;
    // A schedule without an origin date gives an empty string, so the positions still match the
    // input list.
    for (const PersonalSchedule& schedule : schedules)
        out.append(schedule.originDate().value_or(QString()));
    return out;
}

class PersonalEngineTest : public ::testing::Test {
protected:
    // Builds a new engine for each call, with the clock fixed at now. The id source belongs to the
    // fixture, so numbering runs on from one plan to the next within a test.
    PersonalSchedulePlan prepare(qint64 now, const PersonalScheduleSnapshot& snapshot,
                                 const PersonalScheduleRule& rule,
                                 const PersonalRemovalChoices& choices = {},
                                 std::optional<QString> userId = kOwner)
    {
        // Counts the expansions asked for, while the lambda below counts the clock calls the
        // engine makes. Equal totals mean one clock read per expansion, so all decisions of a plan
        // rest on the same instant.
        ++clockReads;
        const PersonalScheduleEngine engine([&, now] { ++clockCalls; return now; },
                                            [this] { return ids.newId(); }, userId);
        return engine.prepare(snapshot, rule, choices);
    }

    // A Monday rule at 07:00-08:00 over September 2026, written at the end of August.
    PersonalScheduleSnapshot stored(const PersonalScheduleRule& rule)
    {
        // The plan is made before September begins, and its occurrences draw the first ids of the
        // fixture.
        return committed(prepare(at("2026-08-31", "00:00"), {}, rule));
    }

    FakeIdSource ids{QStringLiteral("occ-")};
    int clockReads = 0;
    int clockCalls = 0;
    // Weekday 1 is Monday: the 7th, 14th, 21st and 28th of September 2026.
    const PersonalScheduleRule september = weekly("r-1", "2026-09-01", "2026-09-30", 1);
};

} // namespace

TEST_F(PersonalEngineTest, FirstDateIsTheFirstMatchingWeekdayFromValidFrom)
{
    const qint64 now = at("2026-01-01", "00:00");
    // 7 September 2026 is itself a Monday, so the first day of the range counts, and for weekday 7
    // the last day, Sunday the 20th, counts as well.
    EXPECT_EQ(origins(prepare(now, {}, weekly("r-1", "2026-09-07", "2026-09-20", 1)).schedules()),
              QStringList({"2026-09-07", "2026-09-14"}));
    EXPECT_EQ(origins(prepare(now, {}, weekly("r-2", "2026-09-07", "2026-09-20", 7)).schedules()),
              QStringList({"2026-09-13", "2026-09-20"}));
    // The range is a single Tuesday, so no Monday falls in it. A rule without dates is still valid
    // and still worth writing.
    const PersonalSchedulePlan none = prepare(now, {}, weekly("r-3", "2026-09-08", "2026-09-08", 1));
    EXPECT_TRUE(none.changes().isEmpty());
    EXPECT_TRUE(none.valid());
    EXPECT_TRUE(none.hasChanges()); // the new rule itself
    EXPECT_EQ(clockCalls, clockReads); // one clock read per expansion
}

TEST_F(PersonalEngineTest, NewRuleCreatesEveryDateWithIdsDrawnOncePerOccurrenceInDateOrder)
{
    // Entirely in the past: a new rule still gets all its dates.
    const PersonalSchedulePlan plan = prepare(at("2027-01-01", "00:00"), {}, september);
    ASSERT_TRUE(plan.valid());
    EXPECT_TRUE(plan.ruleChanged());
    EXPECT_EQ(labels(plan), QStringList({"2026-09-07：新增", "2026-09-14：新增", "2026-09-21：新增",
                                         "2026-09-28：新增"}));
    EXPECT_EQ(ids.issued(), QStringList({"occ-1", "occ-2", "occ-3", "occ-4"}));
    // The plan keeps the ids it drew, in order, which is what makes an exact replay possible.
    EXPECT_EQ(plan.generatedIds(), ids.issued());
    const PersonalSchedule& first = plan.changes().first().after;
    EXPECT_EQ(first.id(), "occ-1");
    EXPECT_EQ(first.originDate(), "2026-09-07");
    EXPECT_EQ(first.baseStart(), at("2026-09-07", "07:00"));
    EXPECT_EQ(first.baseEnd(), at("2026-09-07", "08:00"));
    // The creation time is the moment of planning, not the date of the occurrence.
    EXPECT_EQ(first.meta().createdAt(), at("2027-01-01", "00:00"));
    EXPECT_EQ(first.meta().revision(), 1);
    EXPECT_EQ(first.meta().userId(), kOwner);
    EXPECT_EQ(first.baseRuleRevision(), 1);
    EXPECT_EQ(first.baseStatus(), "active");
    EXPECT_TRUE(first.overridePatch().isEmpty());
}

TEST_F(PersonalEngineTest, OvernightRuleEndsOnTheNextDay)
{
    // The end, 01:00, is earlier than the start, 23:00, so it is read as the next day and the
    // occurrence lasts two hours.
    const PersonalScheduleRule night(header("r-n"), "r-n", "夜读", "", "2026-09-07", "2026-09-07",
                                     "23:00", "01:00", kZone, 1, 1, true);
    const PersonalSchedulePlan plan = prepare(at("2026-01-01", "00:00"), {}, night);
    ASSERT_EQ(plan.changes().size(), 1);
    EXPECT_EQ(plan.changes().first().after.start(), at("2026-09-07", "23:00"));
    EXPECT_EQ(plan.changes().first().after.end(), at("2026-09-08", "01:00"));
}

TEST_F(PersonalEngineTest, DaylightSavingGapAndOverlapBlockOnlyTheirDate)
{
    const QString york = QStringLiteral("America/New_York");
    // Sundays in March 2026; 8 March skips 02:00-03:00.
    const PersonalSchedulePlan spring = prepare(
        at("2026-01-01", "00:00"), {},
        weekly("r-s", "2026-03-01", "2026-03-15", 7, "02:30", "03:30", york));
    // The blocked date becomes an issue while the Sundays around it are still planned. The plan as
    // a whole is not valid, so a partial result cannot pass as complete.
    EXPECT_EQ(spring.issues(),
              QStringList({"2026-03-08 02:30 在 America/New_York 因夏令时不存在，请调整为明确的时间。"}));
    EXPECT_EQ(origins(spring.schedules()), QStringList({"2026-03-01", "2026-03-15"}));
    EXPECT_FALSE(spring.valid());
    EXPECT_EQ(ids.issued().size(), 2); // no id for the date passed over

    // 1 November 2026 repeats 01:00-02:00.
    const PersonalSchedulePlan autumn = prepare(
        at("2026-01-01", "00:00"), {},
        weekly("r-a", "2026-10-25", "2026-11-08", 7, "01:30", "03:00", york));
    // 01:30 happens twice that night, once on each side of the clock change. The engine reports
    // this and does not pick one of the two instants.
    EXPECT_EQ(autumn.issues(),
              QStringList({"2026-11-01 01:30 在 America/New_York 有两个可能时刻，请调整为明确的时间。"}));
    EXPECT_EQ(origins(autumn.schedules()), QStringList({"2026-10-25", "2026-11-08"}));
    // The end keeps its wall time across the change: 25 October is 90 minutes long in EDT.
    EXPECT_EQ(autumn.changes().first().after.end() - autumn.changes().first().after.start(),
              90 * 60'000);
    // 8 November lies after the change, in standard time, and 01:30 to 03:00 is again 90 minutes.
    EXPECT_EQ(autumn.changes().last().after.end() - autumn.changes().last().after.start(),
              90 * 60'000);
}

TEST_F(PersonalEngineTest, ReplayWithTheSameClockAndIdsGivesTheSameDigest)
{
    // At noon on 10 September the 7th is past. The edit updates the 14th, 21st and 28th and adds
    // four Mondays in October, so the plan holds both updates and newly drawn ids.
    const PersonalScheduleSnapshot before = stored(september);
    const qint64 now = at("2026-09-10", "12:00");
    const PersonalScheduleRule edit = revised(september, now, {{"start_time", "06:30"}, {"valid_until", "2026-10-31"}});
    const PersonalSchedulePlan plan = prepare(now, before, edit);
    ASSERT_TRUE(plan.valid());

    const QStringList drawn = plan.generatedIds();
    // Counts the ids handed out again. Ending at the size of the list shows that the replay drew
    // exactly as many as the first run.
    qsizetype next = 0;
    // The same rows in another order, as the repository reads them.
    QList<PersonalSchedule> reversed = before.schedules();
    // The digest and the fingerprint must not depend on row order, or the same data read back in
    // another order would look changed.
    std::reverse(reversed.begin(), reversed.end());
    const PersonalScheduleEngine replay([now] { return now; }, [&] { return drawn.at(next++); }, kOwner);
    const PersonalSchedulePlan again =
        replay.prepare(PersonalScheduleSnapshot(before.rules(), reversed), edit, {});
    EXPECT_EQ(next, drawn.size());
    EXPECT_EQ(again.changesDigest(), plan.changesDigest());
    EXPECT_EQ(PersonalScheduleSnapshot({edit}, again.schedules()).fingerprint(),
              PersonalScheduleSnapshot({edit}, plan.schedules()).fingerprint());
    // The plan records the clock value it used, which a replay has to feed in again.
    EXPECT_EQ(again.preparedAt(), now);

    // Another clock value is another plan.
    const PersonalScheduleEngine later([now] { return now + 1; }, [&] { return drawn.at(0); }, kOwner);
    EXPECT_NE(later.prepare(before, edit, {}).changesDigest(), plan.changesDigest());
}

TEST_F(PersonalEngineTest, EditedRuleKeepsHistoryAndSingleEditsAndDrawsIdsOnlyForNewDates)
{
    PersonalScheduleSnapshot before = stored(september); // occ-1 .. occ-4 on 7, 14, 21, 28 Sept
    // A single edit of 21 September's notes; 28 September soft-deleted.
    QList<PersonalSchedule> rows = before.schedules();
    rows[2] = rows[2].withMeta(rows[2].meta().revised(1)).withPatch({{"notes", "带水"}});
    rows[3] = rows[3].withMeta(rows[3].meta().revised(1).withDeletedAt(1));
    before = PersonalScheduleSnapshot(before.rules(), rows);

    // Monday 14 September 07:30: 7 Sept is past, 14 Sept has started.
    const qint64 now = at("2026-09-14", "07:30");
    const PersonalScheduleRule edit =
        revised(september, now, {{"start_time", "06:00"}, {"valid_until", "2026-10-12"}});
    // Ids drawn while setting up are skipped, so only those of the plan under test are compared.
    const int drawnBefore = ids.issued().size();
    const PersonalSchedulePlan plan = prepare(now, before, edit);
    ASSERT_TRUE(plan.valid()) << plan.issues().join(" ").toStdString();
    // The 7th and 14th are left as they were, the 21st gets the new time under its single edit,
    // and the extended range adds two Mondays in October.
    EXPECT_EQ(labels(plan), QStringList({"2026-09-21：更新，保留单次修改", "2026-10-05：新增",
                                         "2026-10-12：新增"}));
    EXPECT_EQ(ids.issued().mid(drawnBefore), QStringList({"occ-5", "occ-6"}));
    EXPECT_EQ(plan.changes().at(1).after.id(), "occ-5");
    EXPECT_EQ(plan.changes().at(2).after.id(), "occ-6");

    const PersonalScheduleChange& update = plan.changes().first();
    EXPECT_EQ(update.after.id(), "occ-3");
    // An update continues the same row: the id and creation time stay, the revision goes up by one
    // and the update time is now.
    EXPECT_EQ(update.after.meta().revision(), update.before->meta().revision() + 1);
    EXPECT_EQ(update.after.meta().createdAt(), update.before->meta().createdAt());
    EXPECT_EQ(update.after.meta().updatedAt(), now);
    // The new start reaches the base because the patch covers only the notes.
    EXPECT_EQ(update.after.baseStart(), at("2026-09-21", "06:00"));
    EXPECT_EQ(update.after.baseRuleRevision(), 2);
    EXPECT_EQ(update.after.notes(), "带水");
    // 28 September stays deleted and is not generated again.
    EXPECT_EQ(plan.schedules().size(), 6);
    EXPECT_FALSE(plan.schedules().at(3).meta().isLive());
    EXPECT_EQ(plan.schedules().at(3), before.schedules().at(3));
}

TEST_F(PersonalEngineTest, ExistingRuleGetsNoNewOccurrenceForTodayWhenItsStartHasPassed)
{
    // Weekday 2 from 1 to 10 September gives the 1st and the 8th, and both are already stored.
    const PersonalScheduleSnapshot before = stored(weekly("r-1", "2026-09-01", "2026-09-10", 2));
    const qint64 now = at("2026-09-08", "12:00"); // Tuesday noon
    // Moved to Tuesdays and extended: 8 Sept (today, 07:00 passed) is skipped, 15 Sept comes.
    const PersonalScheduleRule edit = revised(before.rules().first(), now, {{"valid_until", "2026-09-15"}});
    const PersonalSchedulePlan plan = prepare(now, before, edit);
    // Only the added Tuesday appears. The stored occurrences have both started, so they are not
    // updated although the rule has a new revision.
    EXPECT_EQ(labels(plan), QStringList({"2026-09-15：新增"}));
}

TEST_F(PersonalEngineTest, DisablingNeedsAChoicePerActiveFutureOccurrence)
{
    // Mondays from 7 September to 26 October make eight rows, so index 4 is 5 October and index 5
    // is 12 October.
    PersonalScheduleSnapshot before = stored(weekly("r-1", "2026-09-01", "2026-10-31", 1));
    // 7 Sept is past; 14, 21, 28 Sept are active; 5 Oct was cancelled by a single edit; 12 Oct
    // has notes and a moved time.
    QList<PersonalSchedule> rows = before.schedules();
    rows[4] = rows[4].withMeta(rows[4].meta().revised(1)).withPatch({{"status", "cancelled"}});
    const qint64 moved = at("2026-10-12", "09:00");
    // The end is the start plus 3,600,000 ms, one hour. Start, end and zone are patched together,
    // as a single edit of the time does.
    rows[5] = rows[5].withMeta(rows[5].meta().revised(1)).withPatch(
        {{"notes", "改在体育馆"}, {"start_at", moved}, {"end_at", moved + 3'600'000}, {"timezone", kZone}});
    // With the last two rows gone, 19 and 26 October have to come back as new occurrences once the
    // rule is enabled again.
    rows.removeLast(); // 26 Oct and 19 Oct never existed
    rows.removeLast();
    before = PersonalScheduleSnapshot(before.rules(), rows);

    const qint64 now = at("2026-09-10", "00:00");
    const PersonalScheduleRule disabled = revised(before.rules().first(), now, {{"enabled", qint64(0)}});
    const PersonalSchedulePlan open = prepare(now, before, disabled);
    // Open choices are not issues. The plan is not valid yet its issue list is empty, so a caller
    // has to look at the pending removals as well.
    EXPECT_TRUE(open.issues().isEmpty());
    EXPECT_FALSE(open.valid());
    EXPECT_EQ(origins(open.pendingRemovals()),
              QStringList({"2026-09-14", "2026-09-21", "2026-09-28", "2026-10-12"}));
    // Cancelled by its single edit: cancelled at base without asking.
    EXPECT_EQ(labels(open), QStringList({"2026-10-05：取消本次安排"}));

    // Choices are keyed by occurrence id, one for each of the four pending dates.
    const PersonalRemovalChoices choices{{rows[1].id(), PersonalRemovalChoice::keep},
                                         {rows[2].id(), PersonalRemovalChoice::cancel},
                                         {rows[3].id(), PersonalRemovalChoice::cancel},
                                         {rows[5].id(), PersonalRemovalChoice::keep}};
    const PersonalSchedulePlan plan = prepare(now, before, disabled, choices);
    ASSERT_TRUE(plan.valid());
    EXPECT_EQ(labels(plan), QStringList({"2026-09-14：保留本次安排", "2026-09-21：取消本次安排",
                                         "2026-09-28：取消本次安排", "2026-10-05：取消本次安排",
                                         "2026-10-12：保留本次安排"}));
    // Keeping an occurrence cancels its base and copies all its effective values into the patch
    // with status active. It then looks the same as before and no longer depends on the rule.
    const PersonalSchedule kept = plan.changes().at(0).after;
    EXPECT_EQ(kept.baseStatus(), "cancelled");
    EXPECT_EQ(kept.overridePatch().keys(),
              QStringList({"end_at", "notes", "start_at", "status", "timezone", "title"}));
    EXPECT_EQ(kept.overridePatch().value("status"), JsonValue("active"));
    EXPECT_TRUE(kept.active());
    // Even a kept occurrence moves to the new rule revision.
    EXPECT_EQ(kept.baseRuleRevision(), 2);
    EXPECT_EQ(kept.effectiveValues(), rows[1].effectiveValues());
    const PersonalSchedule keptMoved = plan.changes().at(4).after;
    EXPECT_EQ(keptMoved.start(), moved);
    EXPECT_EQ(keptMoved.notes(), "改在体育馆");
    const PersonalSchedule cancelled = plan.changes().at(1).after;
    EXPECT_EQ(cancelled.baseStatus(), "cancelled");
    // The cancellation is written to the patch as well as the base, because enabling the rule
    // again sets only the base back to active.
    EXPECT_EQ(cancelled.overridePatch(), JsonObject({{"status", "cancelled"}}));
    EXPECT_FALSE(cancelled.active());
    EXPECT_TRUE(plan.generatedIds().isEmpty());

    // Enabled again later: the dates come back at base; kept ones keep their frozen settings,
    // cancelled ones stay cancelled through their patch.
    const PersonalScheduleSnapshot after = committed(plan);
    // Built from the disabled rule in the plan, so its revision follows on from that one.
    const PersonalScheduleRule enabled = revised(plan.rule(), now + 1, {{"enabled", qint64(1)}});
    const PersonalSchedulePlan back = prepare(now + 1, after, enabled);
    ASSERT_TRUE(back.valid());
    // 7 September is missing because it is past. The five existing dates are updated in place, and
    // only the two removed rows are drawn anew.
    EXPECT_EQ(labels(back), QStringList({"2026-09-14：更新，保留单次修改", "2026-09-21：更新，保留单次修改",
                                         "2026-09-28：更新，保留单次修改", "2026-10-05：更新，保留单次修改",
                                         "2026-10-12：更新，保留单次修改", "2026-10-19：新增",
                                         "2026-10-26：新增"}));
    EXPECT_EQ(back.changes().at(0).after.baseStatus(), "active");
    EXPECT_TRUE(back.changes().at(0).after.active());
    EXPECT_EQ(back.changes().at(1).after.status(), "cancelled");
    EXPECT_EQ(back.changes().at(4).after.start(), moved);

    // Expanding the unchanged rule once more changes nothing.
    const PersonalSchedulePlan again = prepare(now + 2, committed(back), back.rule());
    EXPECT_FALSE(again.ruleChanged());
    EXPECT_FALSE(again.hasChanges());
    EXPECT_TRUE(again.valid());
}

TEST_F(PersonalEngineTest, SoftDeletingTheRuleTakesItsFutureOccurrencesOut)
{
    const PersonalScheduleSnapshot before = stored(september);
    const qint64 now = at("2026-09-15", "00:00");
    RowMap row = september.toMap();
    row.insert("revision", qint64(2));
    row.insert("deleted_at", now);
    // By 15 September the 7th and 14th are past. No choices are given, so the other two wait for a
    // decision, just as when a rule is disabled.
    const PersonalSchedulePlan plan = prepare(now, before, PersonalScheduleRule::fromMap(row));
    EXPECT_EQ(origins(plan.pendingRemovals()), QStringList({"2026-09-21", "2026-09-28"}));
}

TEST_F(PersonalEngineTest, RefusalsBecomeIssuesWithoutChanges)
{
    const PersonalScheduleSnapshot before = stored(september);
    const qint64 now = at("2026-09-01", "00:00");
    const QString identity = QStringLiteral("周期规则已变化或身份无效，请重新打开。");
    const QString source = QStringLiteral("周期安排的来源或归属不一致。");

    // A stored occurrence built from a newer rule revision than the stored rule.
    QList<PersonalSchedule> rows = before.schedules();
    RowMap newer = rows[1].toMap();
    newer.insert("base_rule_revision", qint64(2));
    rows[1] = PersonalSchedule::fromMap(newer);
    const PersonalScheduleSnapshot ahead(before.rules(), rows);

    // A soft-deleted rule of the same owner holds the key.
    RowMap deletedRule = weekly("r-old", "2025-09-01", "2025-09-30", 1).toMap();
    deletedRule.insert("rule_key", "shared");
    deletedRule.insert("deleted_at", qint64(5));
    const PersonalScheduleSnapshot withOld({PersonalScheduleRule::fromMap(deletedRule)}, {});
    RowMap keyed = weekly("r-new", "2026-09-01", "2026-09-30", 1).toMap();
    keyed.insert("rule_key", "shared");

    struct Case {
        const char* name;
        PersonalScheduleSnapshot snapshot;
        PersonalScheduleRule rule;
        std::optional<QString> userId;
        QStringList issues;
    };
    // The first case breaks two rules at once and expects both messages in order, so the checks
    // collect issues and do not stop at the first. The deleted-rule case folds in a plan whose
    // removals are undecided, which is enough here because only the stored deletion matters.
    const Case cases[] = {
        {"invalid rule and wrong revision", {}, weekly("r-2", "2026-09-01", "2026-08-01", 1, "07:00", "08:00", kZone, 2),
         kOwner, {"请填写有效的起止日期，结束日期不能早于开始日期。", identity}},
        {"null user in a signed-in space", before, revised(september, now), std::nullopt, {kForeign}},
        {"edit without a new revision", before, september.withEnabled(false), kOwner, {identity}},
        {"rule key changed", before, revised(september, now, {{"rule_key", "other"}}), kOwner, {identity}},
        {"creation time changed", before, revised(september, now, {{"created_at", kCreated + 1}}), kOwner, {identity}},
        {"stored rule deleted", committed(prepare(now, before, revised(september, now, {{"deleted_at", now}}))),
         revised(revised(september, now, {{"deleted_at", now}}), now), kOwner, {identity}},
        {"occurrence from a newer rule revision", ahead, september, kOwner, {source}},
        {"key held by a deleted rule", withOld, PersonalScheduleRule::fromMap(keyed), kOwner,
         {"周期规则编号已存在（包括删除记录）。"}},
    };
    for (const Case& c : cases) {
        const PersonalSchedulePlan plan = prepare(now, c.snapshot, c.rule, {}, c.userId);
        EXPECT_EQ(plan.issues(), c.issues) << c.name;
        // A refusal blocks the whole expansion, unlike a clock-change problem, which drops only
        // its own date.
        EXPECT_TRUE(plan.changes().isEmpty()) << c.name;
        EXPECT_FALSE(plan.valid()) << c.name;
    }
}
