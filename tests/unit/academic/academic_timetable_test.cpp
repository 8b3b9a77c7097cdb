/*
 * Checks timetable changes made through the academic controller, from the preview to the rows left
 * in the database. A prepare or regenerate call yields a SchedulePlan, or an empty optional with a
 * message, and applySchedule then writes the plan unless the semester has changed since the
 * preview. The tests start from scheduleMath, which leaves one weekly rule with four sessions, and
 * read results both from the controller and by SQL. Rules, sessions and calendar rows are copies
 * with a revision, so after a write they must be fetched again before the next edit. Refusals are
 * checked by their exact text and, in several tests, by comparing dump() before and after.
 */
#include "support/academic/academic_controller_fixture.h"
#include "domain/academic/school_time.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Expected whenever applySchedule is given a plan whose semester has changed since the preview. It
// is compared word for word, so a change of the controller's wording must be made here too.
const QString kStale = QStringLiteral("预览已过期，请重新预览后再确认。");

// Turns a Shanghai wall-clock date and time into the integer that the start_at and end_at keys of
// a session patch take. The zone is passed explicitly, so the day boundaries probed below do not
// hang on the zone of the machine running the tests.
qint64 at(const QString& date, const QString& time)
{
    return SchoolTime::resolve(date, time, "Asia/Shanghai");
}

} // namespace

// Takes one rule through its whole life. Each step is prepared and applied before the next is
// prepared, because a plan is only good for the state it was previewed on.
TEST_F(AcademicControllerTest, RuleAddEditDeleteThroughPlans)
{
    scheduleMath();
    // One weekly rule over weeks 1 to 4 gives one session a week, hence four sessions and four
    // week rows.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE rule_id IS NOT NULL AND deleted_at IS NULL"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM course_rule_weeks"), 4);
    const CourseRule r1 = controller->rules().first();
    EXPECT_EQ(r1.ruleKey(), r1.id());
    // Loads the data afresh and compares it with what the controller holds in memory: after an
    // apply both must give the same fingerprint, or later plans would look stale without any real
    // change.
    EXPECT_EQ(repository.load().scheduleFingerprint("sem-1"), controller->snapshot().scheduleFingerprint("sem-1"));

    // An edit based on an old revision, or moved to another course, is refused.
    const CourseRule older(header(r1.id(), 9), "c1", r1.ruleKey(), "A101", 1, 1, 2, weeks(1, 4),
                           SessionType::lecture, true);
    EXPECT_FALSE(controller->prepareRule({.courseId = "c1", .end = 2, .existing = older, .start = 1,
                                          .weekday = 1, .weeks = weeks(1, 4)}));
    EXPECT_EQ(controller->message(), "排课已变化，请重新打开。");
    // No existing rule is passed here, so this is an add for a course id that is not there. It is
    // refused at the preview, with the text that asks for the semester and course to be restored
    // first.
    EXPECT_FALSE(controller->prepareRule({.courseId = "c-none", .end = 2, .start = 1, .weekday = 1, .weeks = {1}}));
    EXPECT_EQ(controller->message(), "请先恢复学期和课程再排课。");

    // Editing keeps every session and its number.
    const std::optional<SchedulePlan> edit = controller->prepareRule(
        {.courseId = "c1", .end = 2, .existing = r1, .location = " B202 ", .start = 1, .weekday = 1,
         .weeks = weeks(1, 4)});
    ASSERT_TRUE(edit);
    // Four updates mean the sessions are changed in place instead of being cancelled and created
    // again. That is why the query below finds all four at revision 2, one step above their first.
    EXPECT_EQ(edit->updated(), 4);
    ASSERT_TRUE(run(controller->applySchedule(*edit)));
    // The location was entered as " B202 " and is stored without the surrounding spaces, in the
    // rule as well as in the base location of its sessions.
    EXPECT_EQ(db.scalar("SELECT location FROM course_rules").toString(), "B202");
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE revision=2 AND base_location='B202'"), 4);

    // Deleting: the rule is soft-deleted and disabled, keeps its weeks; its sessions are cancelled.
    const std::optional<SchedulePlan> removal = controller->prepareDeleteRule(*controller->rule(r1.id()));
    ASSERT_TRUE(removal);
    // The plan already carries the rule as it will be stored, so deletion time and disabled flag
    // can be checked before anything is written. The rule was read again for this, since the edit
    // had raised its revision and r1 was out of date.
    EXPECT_TRUE(removal->rule()->meta().deletedAt().has_value());
    EXPECT_FALSE(removal->rule()->enabled());
    EXPECT_EQ(removal->cancelled(), 4);
    ASSERT_TRUE(run(controller->applySchedule(*removal)));
    EXPECT_EQ(count("SELECT count(*) FROM course_rules WHERE deleted_at IS NOT NULL AND enabled=0"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM course_rule_weeks"), 4);
    // Sessions of a deleted rule are cancelled through base_status while their own deleted_at
    // stays null, so they still count as existing rows.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE base_status='cancelled' AND deleted_at IS NULL"), 4);
    // The controller still finds the soft-deleted rule by id, which is what makes the dereference
    // valid; the refusal comes from prepareDeleteRule.
    EXPECT_FALSE(controller->prepareDeleteRule(*controller->rule(r1.id())));
    EXPECT_EQ(controller->message(), "排课已变化或已删除，请重新打开。");
}

// Covers both ways a preview can go stale: a write through the same controller, and a change in
// the database that the controller has not seen.
TEST_F(AcademicControllerTest, AStalePlanIsRefusedAndWritesNothing)
{
    scheduleMath();
    const std::optional<SchedulePlan> plan = controller->regenerate("sem-1");
    ASSERT_TRUE(plan);
    // A plan without changes is still a plan. An empty optional stands for a refusal, not for
    // "nothing to do", so callers have to ask hasChanges().
    EXPECT_FALSE(plan->hasChanges());
    const std::optional<SchedulePlan> calendar = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::noClass, .label = "国庆", .semesterId = "sem-1"});
    ASSERT_TRUE(calendar);

    // Another timetable write of the semester makes both previews stale.
    const CourseSession first = liveSession("2026-09-14");
    ASSERT_TRUE(run(controller->saveSessionPatch(first, {{"location", "B1"}})));
    // Taken after the patch was saved, so that a difference could only come from the refused
    // apply.
    const QString before = dump();
    EXPECT_FALSE(run(controller->applySchedule(*calendar)));
    EXPECT_EQ(controller->message(), kStale);
    EXPECT_EQ(dump(), before);

    // A change made outside this controller is caught inside the transaction.
    const std::optional<SchedulePlan> fresh = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::noClass, .semesterId = "sem-1"});
    ASSERT_TRUE(fresh);
    // Plain SQL leaves the controller's snapshot as it was, so memory and plan still agree and
    // only the database has moved on.
    db.execute("UPDATE course_sessions SET revision=revision+1 WHERE id=?", {first.id()});
    const QString outside = dump();
    const QString held = controller->snapshot().scheduleFingerprint("sem-1");
    EXPECT_FALSE(run(controller->applySchedule(*fresh)));
    EXPECT_EQ(controller->message(), kStale);
    EXPECT_EQ(dump(), outside);
    // The refusal does not reload the snapshot: the controller keeps the fingerprint it held
    // before, although the database now differs from it.
    EXPECT_EQ(controller->snapshot().scheduleFingerprint("sem-1"), held);
}

// Nests one write in another: archiving a course emits changed while the controller is busy, and
// the handler tries to apply a plan at that very moment.
TEST_F(AcademicControllerTest, ApplyIsRefusedSilentlyWhileAnotherWriteRuns)
{
    scheduleMath();
    // Has to be prepared before the archive begins, because prepareCalendar also returns nothing
    // while the controller is busy, as the handler checks.
    const std::optional<SchedulePlan> plan = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::noClass, .semesterId = "sem-1"});
    ASSERT_TRUE(plan);
    std::optional<bool> during;
    QObject::connect(controller.get(), &AcademicController::changed, controller.get(), [&] {
        // The signal can fire more than once. Checking busy() picks a moment within the running
        // write, and the result stored in during keeps a later signal from trying again.
        if (controller->busy() && !during) {
            during = await(controller->applySchedule(*plan));
            EXPECT_FALSE(controller->prepareCalendar(
                {.date = "2026-09-28", .effect = CalendarEffect::noClass, .semesterId = "sem-1"}));
        }
    });
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    // An unset optional does not equal false, so this also fails if the handler never got to run
    // inside the write.
    EXPECT_EQ(during, false);
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions"), 0);
}

// Deleting a session takes two steps, cancel and then delete, and regenerating the rule later
// undoes the deletion.
TEST_F(AcademicControllerTest, OnlyCancelledSessionsCanBeDeleted)
{
    scheduleMath();
    const CourseSession active = liveSession("2026-09-14");
    EXPECT_FALSE(controller->prepareDeleteSession(active));
    EXPECT_EQ(controller->message(), "只能删除已取消的课次，请先取消这次课并保存。");

    // The base is active, the override cancels it: that may be deleted.
    ASSERT_TRUE(run(controller->saveSessionPatch(active, {{"status", "cancelled"}})));
    const CourseSession cancelled = liveSession("2026-09-14");
    // The copy from before the cancellation is refused as changed, not as "still active": its
    // revision is behind the stored one. The fresh copy is accepted in the next call.
    EXPECT_FALSE(controller->prepareDeleteSession(active));
    EXPECT_EQ(controller->message(), "课次已变化或已删除，请重新打开后重试。");
    const std::optional<SchedulePlan> removal = controller->prepareDeleteSession(cancelled);
    ASSERT_TRUE(removal);
    ASSERT_TRUE(run(controller->applySchedule(*removal)));
    EXPECT_EQ(db.scalar("SELECT deleted_at FROM course_sessions WHERE id=?", {active.id()}).toLongLong(), kNow);
    // The controller's list leaves out the deleted session, giving 4 - 1 = 3, while the snapshot
    // keeps all four rows. The kept row is what a later regeneration can restore.
    EXPECT_EQ(controller->sessions().size(), 3);
    EXPECT_EQ(controller->snapshot().sessions().size(), 4);

    // Regenerating the rule brings it back under its old id and number.
    const std::optional<SchedulePlan> restore = controller->regenerateRule(controller->rules().first());
    ASSERT_TRUE(restore);
    // The other three sessions already match the rule, so the deleted one is the single row to
    // bring back.
    EXPECT_EQ(restore->restored(), 1);
    ASSERT_TRUE(run(controller->applySchedule(*restore)));
    EXPECT_EQ(liveSession("2026-09-14").id(), active.id());
    EXPECT_EQ(liveSession("2026-09-14").reference(), "W1L1");
    // The restored session returns without its old override. Had the status patch survived, the
    // class would come back cancelled.
    EXPECT_TRUE(liveSession("2026-09-14").patch().isEmpty());
}

// Sends patches that must be refused one by one against the same session copy, then one that just
// fits.
TEST_F(AcademicControllerTest, SessionPatchesStayInsideOneSchoolDayOfTheTerm)
{
    scheduleMath();
    const CourseSession session = liveSession("2026-09-21");
    struct Case {
        const char* what;
        JsonObject patch;
        QString text;
    };
    // The first two break the day and term limits: 23:00 to 00:30 crosses midnight, and 13
    // September is the day before the first class Monday. The last one sets an end only, so 07:00
    // is judged against the start the session already has, which is later.
    const Case cases[] = {
        {"past midnight", {{"start_at", at("2026-09-21", "23:00")}, {"end_at", at("2026-09-22", "00:30")}},
         "单次课需在学期范围内、同一天结束。"},
        {"before the term", {{"start_at", at("2026-09-13", "08:00")}, {"end_at", at("2026-09-13", "09:00")}},
         "单次课需在学期范围内、同一天结束。"},
        {"unknown key", {{"room", "B1"}}, "单次修改包含无效字段。"},
        {"end before start", {{"end_at", at("2026-09-21", "07:00")}},
         "合并单次修改后，结束时间必须晚于开始时间。请先调整单次时间覆盖。"},
    };
    const QString before = dump();
    for (const Case& c : cases) {
        EXPECT_FALSE(run(controller->saveSessionPatch(session, c.patch))) << c.what;
        EXPECT_EQ(controller->message(), c.text) << c.what;
    }
    EXPECT_EQ(dump(), before);

    // Ending at 23:59 is the accepted edge: the class is still within the school day of 21
    // September.
    const JsonObject moved{{"start_at", at("2026-09-21", "22:00")}, {"end_at", at("2026-09-21", "23:59")}};
    ASSERT_TRUE(run(controller->saveSessionPatch(session, moved)));
    EXPECT_EQ(liveSession("2026-09-21").patch(), moved);
    // Exactly one step up, although four patches were refused before: a refusal does not use up a
    // revision.
    EXPECT_EQ(revisionOf("course_sessions", session.id()), session.meta().revision() + 1);
    // The session copy is now one revision behind, so even an empty patch is refused as out of
    // date and is not taken as "no change".
    EXPECT_FALSE(run(controller->saveSessionPatch(session, {})));
    EXPECT_EQ(controller->message(), "课次已变化，请重新打开后重试。");
}

// Manual sessions belong to no rule and carry S numbers of their own. The test goes through input
// checks, numbering after a deletion, and warnings that do not block the plan.
TEST_F(AcademicControllerTest, ManualSessionsAreCheckedNumberedAndWarned)
{
    scheduleMath();
    using E = AcademicController::SingleSessionEdit;
    struct Case {
        const char* what;
        E edit;
        QString text;
    };
    // One character over the limit of 120.
    const QString room121(121, QChar(u'室'));
    // The edit is filled by position as course, date, end, location, start. So "09:00", "",
    // "08:00" is a class from 08:00 to 09:00 without a room. A well-formed date outside the term
    // and a date without zero padding share one message, while an unpadded time has its own.
    const Case cases[] = {
        {"empty span", {"c1", "2026-09-14", "08:00", "", "08:00"}, "结束时间必须晚于开始时间，且在同一天。"},
        {"long room", {"c1", "2026-09-14", "09:00", room121, "08:00"}, "上课地点不能超过 120 个字符。"},
        {"outside the term", {"c1", "2027-02-01", "09:00", "", "08:00"}, "单次课日期须在学期范围内，格式为 YYYY-MM-DD。"},
        {"malformed date", {"c1", "2026-9-14", "09:00", "", "08:00"}, "单次课日期须在学期范围内，格式为 YYYY-MM-DD。"},
        {"malformed time", {"c1", "2026-09-14", "9:00", "", "08:00"}, "日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。"},
        {"unknown course", {"c-none", "2026-09-14", "09:00", "", "08:00"}, "请先恢复学期和课程。"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(controller->prepareSingleSession(c.edit)) << c.what;
        EXPECT_EQ(controller->message(), c.text) << c.what;
    }

    // Two sessions, the second deleted; the third is S3.
    for (const char* date : {"2026-09-15", "2026-09-16"}) {
        // Prepared and applied within the same turn of the loop: a second plan made before the
        // first apply would be stale by the time it was used.
        const std::optional<SchedulePlan> plan = controller->prepareSingleSession({"c1", date, "15:00", "", "14:00"});
        ASSERT_TRUE(plan);
        ASSERT_TRUE(run(controller->applySchedule(*plan)));
    }
    const CourseSession second = liveSession("2026-09-16");
    EXPECT_EQ(second.reference(), "S2");
    ASSERT_TRUE(run(controller->saveSessionPatch(second, {{"status", "cancelled"}})));
    const std::optional<SchedulePlan> removal = controller->prepareDeleteSession(liveSession("2026-09-16"));
    ASSERT_TRUE(removal);
    ASSERT_TRUE(run(controller->applySchedule(*removal)));

    // A no-class day on Monday week 2 and an overlap with the rule's class there.
    const std::optional<SchedulePlan> closed = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::noClass, .semesterId = "sem-1"});
    ASSERT_TRUE(closed);
    ASSERT_TRUE(run(controller->applySchedule(*closed)));
    const std::optional<SchedulePlan> third =
        controller->prepareSingleSession({"c1", "2026-09-14", "09:00", " B3 ", "08:30", SessionType::lab});
    ASSERT_TRUE(third);
    // The new session can be read from the plan before it is stored. Its number, trimmed location
    // and owner are settled at the preview. It becomes S3 because the deleted S2 still holds its
    // number.
    const CourseSession added = third->changes().first().after();
    EXPECT_EQ(added.reference(), "S3");
    EXPECT_EQ(added.baseLocation(), "B3");
    EXPECT_EQ(added.meta().userId(), kUser);
    // 08:30 to 09:00 on 14 September falls into the rule's first class, so the warning names W1L1.
    // The plan is still returned, and it is applied further down.
    EXPECT_EQ(third->warnings(), QStringList{"时间重叠：高等数学 W1L1。"});
    const std::optional<SchedulePlan> onHoliday =
        controller->prepareSingleSession({"c1", "2026-09-21", "19:00", "", "18:00"});
    ASSERT_TRUE(onHoliday);
    // The rule's own class on this day was cancelled by the calendar entry, but a manual session
    // is allowed and only brings a notice.
    EXPECT_EQ(onHoliday->warnings(),
              QStringList{"当天有停课或调休安排；手动添加的单次课仍按指定时间上课，请核对。"});
    ASSERT_TRUE(run(controller->applySchedule(*third)));
    // S1, the deleted S2 and S3: the query does not filter on deleted_at.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE rule_id IS NULL"), 3);
}

// A date has at most one calendar row. Deleting keeps that row, and adding the same date again
// revives it instead of inserting a second one.
TEST_F(AcademicControllerTest, ADeletedCalendarDayComesBackUnderItsOwnId)
{
    scheduleMath();
    const std::optional<SchedulePlan> add = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::noClass, .label = " 停课 ", .semesterId = "sem-1"});
    ASSERT_TRUE(add);
    ASSERT_TRUE(run(controller->applySchedule(*add)));
    const CalendarException row = controller->calendarExceptions().first();
    EXPECT_EQ(row.label(), "停课");
    // Applying the calendar entry also cancels the class of that day through its base status.
    // Deleting the entry sets the status back to active below.
    EXPECT_EQ(liveSession("2026-09-21").baseStatus(), "cancelled");

    EXPECT_FALSE(controller->prepareCalendar({.date = "2026-09-21", .effect = CalendarEffect::notice, .semesterId = "sem-1"}));
    EXPECT_EQ(controller->message(), "这一天已有校历记录，请编辑该记录。");

    const std::optional<SchedulePlan> removal = controller->prepareDeleteCalendar(row);
    ASSERT_TRUE(removal);
    ASSERT_TRUE(run(controller->applySchedule(*removal)));
    EXPECT_TRUE(controller->calendarExceptions().isEmpty());
    EXPECT_EQ(liveSession("2026-09-21").baseStatus(), "active");
    EXPECT_FALSE(controller->prepareDeleteCalendar(row));
    EXPECT_EQ(controller->message(), "校历已变化或已删除，请重新打开后重试。");

    // Another row may not be edited onto that date.
    const std::optional<SchedulePlan> other = controller->prepareCalendar(
        {.date = "2026-10-01", .effect = CalendarEffect::notice, .semesterId = "sem-1"});
    ASSERT_TRUE(other);
    ASSERT_TRUE(run(controller->applySchedule(*other)));
    const CalendarException october = controller->calendarExceptions().first();
    // The deleted row still occupies 21 September. Moving the October row there is refused, and
    // the message sends the user to the add path, which can revive the old row.
    EXPECT_FALSE(controller->prepareCalendar({.date = "2026-09-21", .effect = CalendarEffect::notice,
                                              .existing = october, .semesterId = "sem-1"}));
    EXPECT_EQ(controller->message(),
              "该日期曾有已删除的校历记录，请取消编辑后通过“添加校历记录”重新设置该日期。");

    const std::optional<SchedulePlan> again = controller->prepareCalendar(
        {.date = "2026-09-21", .effect = CalendarEffect::notice, .semesterId = "sem-1", .week = 3});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->restoringCalendarId(), row.id());
    ASSERT_TRUE(run(controller->applySchedule(*again)));
    const std::optional<RowMap> stored =
        db.queryOne("SELECT * FROM calendar_exceptions WHERE id=?", {row.id()});
    ASSERT_TRUE(stored);
    // One step for the deletion and one for the revival, so a row first seen at revision 1 ends at
    // 3. The creation time stays, since it is the same row.
    EXPECT_EQ(stored->value("revision").toLongLong(), row.meta().revision() + 2);
    EXPECT_EQ(stored->value("created_at").toLongLong(), row.meta().createdAt());
    EXPECT_FALSE(stored->value("deleted_at").isValid());
    EXPECT_EQ(stored->value("effect").toString(), "notice");
    EXPECT_EQ(liveSession("2026-09-21").reference(), "W2L1"); // source week never changes
    EXPECT_EQ(repository.load().scheduleFingerprint("sem-1"), controller->snapshot().scheduleFingerprint("sem-1"));
}

// Here the stale plan would bring back a session of a rule that has been switched off since the
// preview.
TEST_F(AcademicControllerTest, ARestorePlanWhoseRuleWasDisabledMeanwhileIsStale)
{
    scheduleMath();
    const CourseSession first = liveSession("2026-09-14");
    ASSERT_TRUE(run(controller->saveSessionPatch(first, {{"status", "cancelled"}})));
    const std::optional<SchedulePlan> removal = controller->prepareDeleteSession(liveSession("2026-09-14"));
    ASSERT_TRUE(run(controller->applySchedule(*removal)));
    const CourseRule r1 = controller->rules().first();
    const std::optional<SchedulePlan> restore = controller->regenerateRule(r1);
    ASSERT_TRUE(restore);

    // Uses the same r1 as the restore preview. That works because a preview writes nothing and
    // leaves the rule's revision alone.
    const std::optional<SchedulePlan> disable = controller->prepareRule(
        {.courseId = "c1", .enabled = false, .end = 2, .existing = r1, .location = "A101", .start = 1,
         .weekday = 1, .weeks = weeks(1, 4)});
    ASSERT_TRUE(run(controller->applySchedule(*disable)));
    const QString before = dump();
    EXPECT_FALSE(run(controller->applySchedule(*restore)));
    EXPECT_EQ(controller->message(), kStale);
    EXPECT_EQ(dump(), before);
    // With the current copy of the rule the refusal comes earlier: a disabled rule does not even
    // get a preview.
    EXPECT_FALSE(controller->regenerateRule(*controller->rule(r1.id())));
    EXPECT_EQ(controller->message(), "规则已变化、停用或删除，请重新打开并启用规则。");
}
