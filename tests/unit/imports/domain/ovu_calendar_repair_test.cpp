/*
 * Checks how a stored semester is brought in line with a fixed school calendar, in two stages.
 * OvuCalendarRepair compares a snapshot with the calendar and offers a possible semester
 * extension, days to add, conflicts to accept by date, and notes on dates it leaves alone. The
 * chosen changes go into a supplement together with fingerprints of the snapshot, and
 * applySchoolCalendar checks these again before it returns an updated snapshot. The supplement
 * must therefore come from the same state it is applied to. A fixed clock and fake ids keep the
 * results repeatable.
 */
#include "domain/imports/ovu_calendar_repair.h"
#include "domain/imports/school_import_validation.h"

#include "ovu_rows.h"
#include "platform/errors.h"
#include "support/academic/academic_builders.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorin::test {
namespace {

// Makes a stored day at revision 1 with no source date and no teaching week. Passing deletedAt
// turns it into a soft-deleted row, which stays in the snapshot and still affects the repair.
CalendarException labelled(const QString& id, const QString& date, CalendarEffect effect, const QString& label,
                           const QString& notes, std::optional<qint64> deletedAt = std::nullopt)
{
    return CalendarException(header(id, 1, deletedAt), "sem-1", date, label, notes, std::nullopt, std::nullopt,
                             effect);
}

class OvuCalendarRepairTest : public ::testing::Test {
protected:
    // Only the semester and the calendar days vary between tests. There are no course rules, so a
    // test can later add one to change the schedule fingerprint.
    AcademicSnapshot withDays(const QList<CalendarException>& days, const Semester& semester = term()) const
    {
        return AcademicSnapshot({semester}, fourPeriods(), {course("c-1", "MATH-L", "高等数学")}, {}, {}, days, {},
                                {}, {}, {}, {});
    }

    // Takes both fingerprints from the given snapshot, so the result fits only while that schedule
    // and exam data stay the same. Without accepted dates it carries the additions but no
    // conflicts.
    SchoolImportSupplement supplementOf(const AcademicSnapshot& snapshot, const OvuCalendarRepair& repair,
                                        const QSet<QString>& accepted = {}) const
    {
        SchoolImportSupplement supplement;
        supplement.scheduleFingerprint = snapshot.scheduleFingerprint("sem-1");
        supplement.examFingerprint = snapshot.examFingerprint("sem-1");
        supplement.changedSemester = repair.changedSemester();
        supplement.exceptionChanges = repair.selected(accepted);
        return supplement;
    }

    // Turns both outcomes into a string, so acceptance and each refusal can be compared the same
    // way. Only FormatError is caught; another exception type would escape and fail the test.
    static QString refusal(const AcademicSnapshot& snapshot, const SchoolImportSupplement& supplement)
    {
        try {
            applySchoolCalendar(snapshot, "sem-1", supplement);
        } catch (const FormatError& error) {
            return error.text();
        }
        return QStringLiteral("(accepted)");
    }

    FakeClock clock{kNow};
    FakeIdSource ids;
};

TEST_F(OvuCalendarRepairTest, AShortSemesterIsExtendedToTheTerm)
{
    const AcademicSnapshot snapshot = withDays({});
    const OvuCalendarRepair repair(snapshot, term(), clock, ids);
    ASSERT_TRUE(repair.changedSemester());
    const Semester& extended = *repair.changedSemester();
    EXPECT_EQ(extended.startDate(), "2026-09-14");
    EXPECT_EQ(extended.endDate(), "2027-01-15");
    // Week 1 starts on 2026-09-14, so week 18 starts 17 weeks later on 2027-01-11 and contains the
    // new end date, 2027-01-15.
    EXPECT_EQ(extended.weekCount(), 18);
    EXPECT_EQ(extended.meta().revision(), 2);
    EXPECT_EQ(extended.meta().updatedAt(), kNow);
    EXPECT_EQ(extended.id(), "sem-1");
    EXPECT_EQ(extended.name(), term().name());
    EXPECT_EQ(repair.additions().size(), 32);
    EXPECT_TRUE(repair.conflicts().isEmpty());

    const AcademicSnapshot applied = applySchoolCalendar(snapshot, "sem-1", supplementOf(snapshot, repair));
    EXPECT_EQ(applied.semesters().first().weekCount(), 18);
    EXPECT_EQ(applied.semesters().first().endDate(), "2027-01-15");
    EXPECT_EQ(applied.exceptions().size(), 32);

    // This semester already starts before the term, ends after it and has 20 weeks. Nothing needs
    // extending, and semester() still gives the stored dates.
    const Semester longer(header("sem-1"), "长学期", "2026-09-07", "2027-01-20", "2026-09-14", "Asia/Shanghai", 20);
    const OvuCalendarRepair unchanged(withDays({}, longer), longer, clock, ids);
    EXPECT_FALSE(unchanged.changedSemester());
    EXPECT_EQ(unchanged.semester().startDate(), "2026-09-07");

    // Each end is treated on its own: the earlier start is kept, while the end moves from
    // 2027-01-10 to 2027-01-15. A repair only widens a semester.
    const Semester earlier(header("sem-1"), "早开学", "2026-09-07", "2027-01-10", "2026-09-14", "Asia/Shanghai", 16);
    const OvuCalendarRepair widened(withDays({}, earlier), earlier, clock, ids);
    ASSERT_TRUE(widened.changedSemester());
    EXPECT_EQ(widened.changedSemester()->startDate(), "2026-09-07");
    EXPECT_EQ(widened.changedSemester()->endDate(), "2027-01-15");
}

TEST_F(OvuCalendarRepairTest, SemestersOfAnotherTermAreRefused)
{
    for (const Semester& semester :
         {term("sem-1", 1, "2026-09-07"), term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Tokyo"),
          term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", 5)}) {
        try {
            // The constructor does the check and throws, so the next line is reached only if a
            // mismatched semester was accepted.
            OvuCalendarRepair(withDays({}, semester), semester, clock, ids);
            ADD_FAILURE() << semester.week1Monday().toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("校历与目标学期不匹配。"));
        }
    }
}

TEST_F(OvuCalendarRepairTest, StoredDaysAreComparedByEffectAndKeptWhenUnclear)
{
    // Covers the ways a stored day can meet the calendar. d-1 has the same effect, so its own
    // label and notes are left alone. d-2 has another effect and becomes a conflict. d-3 and d-4
    // share a date and d-5 is deleted, so those dates only produce notes.
    const AcademicSnapshot snapshot = withDays({
        labelled("d-1", "2026-10-01", CalendarEffect::noClass, "放假", "我的"),
        labelled("d-2", "2026-10-02", CalendarEffect::notice, "上课", "保留这句"),
        labelled("d-3", "2026-11-07", CalendarEffect::noClass, "一", ""),
        labelled("d-4", "2026-11-07", CalendarEffect::noClass, "二", ""),
        labelled("d-5", "2026-12-31", CalendarEffect::noClass, "学生节", "", 7),
    });
    const OvuCalendarRepair repair(snapshot, term(), clock, ids);
    // An empty snapshot gets 32 additions. The four dates that already have stored rows drop out,
    // which leaves 28.
    EXPECT_EQ(repair.additions().size(), 28);
    ASSERT_EQ(repair.conflicts().size(), 1);
    const ImportChange<CalendarException>& conflict = repair.conflicts().first();
    EXPECT_EQ(conflict.before->id(), "d-2");
    // The conflict edits the stored row instead of replacing it: id and notes stay, effect and
    // label come from the calendar, and the revision goes up by one.
    EXPECT_EQ(conflict.after.id(), "d-2");
    EXPECT_EQ(conflict.after.effect(), CalendarEffect::noClass);
    EXPECT_EQ(conflict.after.label(), QStringLiteral("国庆节"));
    EXPECT_EQ(conflict.after.notes(), QStringLiteral("保留这句"));
    EXPECT_EQ(conflict.after.meta().revision(), 2);
    EXPECT_EQ(repair.notes(),
              (QStringList{QStringLiteral("2026-11-07 已有删除记录或多条校历，保留原资料；请在校历中手动核对。"),
                           QStringLiteral("2026-12-31 已有删除记录或多条校历，保留原资料；请在校历中手动核对。")}));

    // Additions are always included, while a conflict needs its date in the set. Accepted
    // conflicts come after the additions, which later checks rely on when they use last().
    EXPECT_EQ(repair.selected({}).size(), 28);
    const QList<ImportChange<CalendarException>> accepted = repair.selected({"2026-10-02"});
    ASSERT_EQ(accepted.size(), 29);
    EXPECT_EQ(accepted.last().after.id(), "d-2");

    const AcademicSnapshot applied =
        applySchoolCalendar(snapshot, "sem-1", supplementOf(snapshot, repair, {"2026-10-02"}));
    // Of the 5 stored rows, the old d-2 is taken out and 29 changes are appended, one of them the
    // new d-2, giving 33. The deleted and duplicate rows remain.
    EXPECT_EQ(applied.exceptions().size(), 5 - 1 + 29);
    EXPECT_EQ(applied.exceptions().last().id(), "d-2");
    EXPECT_EQ(applied.exceptions().last().effect(), CalendarEffect::noClass);

    const auto swapped = std::find_if(repair.additions().cbegin(), repair.additions().cend(),
                                      [](const auto& change) { return change.after.actualDate() == "2026-10-08"; });
    ASSERT_NE(swapped, repair.additions().cend());
    // The description names the day whose classes are used when there is a source date. The second
    // example has a teaching week instead, and shows that number.
    EXPECT_EQ(OvuCalendarRepair::describe(swapped->after),
              QStringLiteral("2026-10-08 · 使用 2026-09-20 的课程 · 与9月20日课程对调"));
    EXPECT_EQ(OvuCalendarRepair::describe(CalendarException(header("x"), "sem-1", "2026-10-02", "调整", "", std::nullopt,
                                                            3, CalendarEffect::notice)),
              QStringLiteral("2026-10-02 · 正常上课 · 教学周 3 · 调整"));
}

TEST_F(OvuCalendarRepairTest, TheCalendarCheckRefusesStaleOrInvalidSupplements)
{
    const QString changed = QStringLiteral("获取后资料已变化，请返回重新获取并核对。");
    const QString calendar = QStringLiteral("校历已有更改或删除记录，请返回核对。");
    const QString extension = QStringLiteral("学期补齐信息无效，请重新预览。");
    const AcademicSnapshot snapshot =
        withDays({labelled("d-2", "2026-10-02", CalendarEffect::notice, "上课", "保留这句"),
                  labelled("d-9", "2026-10-03", CalendarEffect::noClass, "旧", "", 9)});
    const OvuCalendarRepair repair(snapshot, term(), clock, ids);
    // The valid baseline. The cases below change either the snapshot or a copy of this supplement,
    // so a refusal comes from that one change.
    const SchoolImportSupplement good = supplementOf(snapshot, repair, {"2026-10-02"});
    EXPECT_EQ(refusal(snapshot, good), QStringLiteral("(accepted)"));

    // A rule edited after the fetch.
    AcademicSnapshot::Changes edit;
    // The added rule alters the schedule fingerprint, while the supplement still holds the one
    // taken before the edit.
    edit.rules = QList<CourseRule>{rule("r-1", "c-1", 2, weeks(1, 16))};
    EXPECT_EQ(refusal(snapshot.copyWith(edit), good), changed);
    SchoolImportSupplement staleExams = good;
    // The exam fingerprint is checked as well as the schedule one, and a mismatch gives the same
    // message.
    staleExams.examFingerprint = "x";
    EXPECT_EQ(refusal(snapshot, staleExams), changed);

    // A new day on the date of a soft-deleted one.
    SchoolImportSupplement onDeleted = good;
    // An empty before value marks an addition. The date counts as taken even though its only
    // stored row is deleted, so a deleted day is not silently brought back.
    onDeleted.exceptionChanges.append(
        {std::nullopt, CalendarException(header("n-1"), "sem-1", "2026-10-03", "国庆节", "", std::nullopt,
                                         std::nullopt, CalendarEffect::noClass)});
    EXPECT_EQ(refusal(snapshot, onDeleted), calendar);
    // A changed day whose notes would be rewritten, or whose stored row moved on.
    SchoolImportSupplement rewritten = good;
    // The last change is the accepted conflict for d-2. Non-const access detaches the copied list,
    // so editing through this reference leaves the baseline intact.
    ImportChange<CalendarException>& last = rewritten.exceptionChanges.last();
    last.after = CalendarException(last.after.meta(), "sem-1", last.after.actualDate(), last.after.label(), "改写",
                                   last.after.sourceDate(), std::nullopt, last.after.effect());
    EXPECT_EQ(refusal(snapshot, rewritten), calendar);
    SchoolImportSupplement twice = good;
    // Repeats an addition that is already in the list, so the same day would be stored twice.
    twice.exceptionChanges.append(good.exceptionChanges.first());
    EXPECT_EQ(refusal(snapshot, twice), calendar);

    // Extensions that shorten the semester, start it later or skip a revision.
    const auto withSemester = [&](const QString& start, qint64 weekCount, qint64 revision) {
        // Starts from a fresh copy for each call and varies only start, week count and revision.
        // The end date stays at 2027-01-15, so it cannot be the cause of a refusal.
        SchoolImportSupplement supplement = good;
        supplement.changedSemester = Semester(header("sem-1", revision), term().name(), start, "2027-01-15",
                                              "2026-09-14", "Asia/Shanghai", weekCount);
        return supplement;
    };
    // These are the same values the repair itself proposes, which proves the helper builds a valid
    // extension. Each case below then changes one argument: 15 weeks, a start one day later, or
    // revision 3 where 2 is the next one.
    EXPECT_EQ(refusal(snapshot, withSemester("2026-09-14", 18, 2)), QStringLiteral("(accepted)"));
    EXPECT_EQ(refusal(snapshot, withSemester("2026-09-14", 15, 2)), extension);
    EXPECT_EQ(refusal(snapshot, withSemester("2026-09-15", 18, 2)), extension);
    EXPECT_EQ(refusal(snapshot, withSemester("2026-09-14", 18, 3)), extension);
}

} // namespace
} // namespace velorin::test
