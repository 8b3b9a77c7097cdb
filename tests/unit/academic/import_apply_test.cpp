/*
 * Applies hand-built import plans to a seeded database and checks that a plan is written whole or
 * refused with nothing changed. A plan carries fingerprints of the state it was previewed against,
 * so the tests build it after seeding and then alter one part to reach one particular refusal.
 * Template plans add courses, pages and rules, while plans from the university also carry exams, a
 * new or extended semester and calendar days. Refusals are proved by comparing a text of the
 * stored state before and after the call.
 */
#include "support/academic/academic_database.h"
#include "domain/imports/course_import_plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kSessionConsent = QStringLiteral("必须明确选择恢复已删除课次。");
// Shared by two cases below: an exam the user deleted, and an exam in a plan that has no exam
// fingerprint.
const QString kExamChanged = QStringLiteral("考试归属或原资料已变化，请重新预览。");

Exam examOf(const QString& id, qint64 revision = 1, std::optional<qint64> deletedAt = std::nullopt)
{
    return Exam(header(id, revision, deletedAt), "c1", "期末", "A101", "", ExamType::finalExam,
                1797728400000LL, 1797728400000LL + 7'200'000);
}

// Describes a session made from a rule on 2026-09-14, from 09:00 to 09:45 in Shanghai: the two
// instants lie 2,700,000 ms apart.
CourseSession ruleSession(const QString& id, const QString& ruleId, qint64 revision = 1,
                          std::optional<qint64> deletedAt = std::nullopt)
{
    return CourseSession(header(id, revision, deletedAt), "c1", ruleId, "2026-09-14", 1, 1,
                         1789347600000LL, 1789350300000LL, "A101", SessionType::lecture, "active", 1,
                         "cal");
}

class ImportApplyTest : public AcademicDatabaseTest {
protected:
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(page("p1", "c1"));
    }

    // A template plan against the stored state of sem-1.
    CourseImportPlan plan()
    {
        // The plan holds no changes yet, and examFingerprint stays unset as for a template import.
        // Tests that add exams have to set it themselves.
        CourseImportPlan result;
        result.importDraft = CourseImportDraft(
            "hash-1", {ImportRow(2, {{"key", "semester"}, {"value", "2026 秋"}})},
            {ImportRow(2, {{"course_code", "PHYS101"}})}, {}, {});
        result.semesterId = "sem-1";
        // Taken from the state at the moment of the call, so rows seeded after plan() make the
        // plan expire.
        result.scheduleFingerprint = repository.load().scheduleFingerprint("sem-1");
        result.summary = "新增课程 1 门";
        return result;
    }
    // Adds a course with its page and a rule for weeks 1 to 4. An empty first half of a change
    // means that the record is new and has no stored version to compare with.
    static CourseImportPlan withNewCourse(CourseImportPlan plan)
    {
        plan.courseChanges.append({std::nullopt, course("c2", "PHYS101", "大学物理")});
        plan.newPages.append(page("p2", "c2"));
        plan.ruleChanges.append({std::nullopt, rule("r2", "c2", 2, weeks(1, 4))});
        return plan;
    }
    // The table name is joined into the statement because SQL placeholders stand for values, not
    // for names.
    qint64 rows(const char* table) { return count(QStringLiteral("SELECT count(*) FROM ") + table); }
    // Joins the dump with the row counts of two tables, so a refused import that left an exam or a
    // batch behind would give a different text.
    QString everything()
    {
        QString text = dump();
        for (const char* table : {"exams", "import_batches"})
            text += QString::number(rows(table));
        return text;
    }
};

} // namespace

// An empty plan succeeds, but it does not even leave a batch row.
TEST_F(ImportApplyTest, APlanWithoutChangesWritesNothing)
{
    const QString before = everything();
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(plan(), "课表.xlsx"); }), "<done>");
    EXPECT_EQ(everything(), before);
}

TEST_F(ImportApplyTest, ATemplateImportWritesItsRecordsAndOneBatch)
{
    const CourseImportPlan planned = withNewCourse(plan());
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(planned, "课表.xlsx"); }), "<done>");
    EXPECT_EQ(count("SELECT count(*) FROM courses WHERE id='c2'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM course_pages WHERE id='p2'"), 1);
    // Weeks are stored one row each, so weeks 1 to 4 give four rows.
    EXPECT_EQ(count("SELECT count(*) FROM course_rule_weeks WHERE rule_id='r2'"), 4);
    const QList<RowMap> batches = db.query("SELECT * FROM import_batches");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].value("semester_id").toString(), "sem-1");
    EXPECT_EQ(batches[0].value("file_name").toString(), "课表.xlsx");
    EXPECT_EQ(batches[0].value("file_hash").toString(), "hash-1");
    // For a template import the stored digest is exactly that of the draft. The calendar test
    // further down expects a different one.
    EXPECT_EQ(batches[0].value("normalized_digest").toString(), planned.importDraft.digest());
    EXPECT_EQ(batches[0].value("summary").toString(), "新增课程 1 门");
    EXPECT_EQ(batches[0].value("created_at").toLongLong(), kNow);
    // The same plan again: the stored state moved on.
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(planned, "课表.xlsx"); }),
              QStringLiteral("预览已过期，请重新读取数据并预览后再确认。"));
}

TEST_F(ImportApplyTest, RefusalsRollBackEverything)
{
    // The rule, its session and the exam are all stored as deleted at revision 2. The cases try to
    // bring them back.
    put(rule("r-old", "c1", 1, weeks(1, 4), 1, 2, 2, true, kNow));
    put(ruleSession("s-old", "r-old", 2, kNow));
    insertRow("exams", examOf("e-gone", 2, kNow).toMap());
    // The first half repeats the stored deleted rule, and the second is the same rule live at
    // revision 3, the next one.
    const auto restoredRule = [] {
        return ImportChange<CourseRule>{rule("r-old", "c1", 1, weeks(1, 4), 1, 2, 2, true, kNow),
                                        rule("r-old", "c1", 1, weeks(1, 4), 1, 2, 3)};
    };
    const auto restoredSession = [] {
        return SessionChange(ruleSession("s-old", "r-old", 2, kNow), ruleSession("s-old", "r-old", 3));
    };
    struct Case {
        const char* name;
        // Runs on a plan that already holds a sound new course, so a refused case also has valid
        // changes that must not stay behind.
        std::function<void(CourseImportPlan&)> edit;
        QString expected;
    };
    const Case cases[] = {
        {"issues", [](CourseImportPlan& p) { p.issues.append(ImportIssue("课程", 2, "code", "空")); },
         QStringLiteral("请先修正导入错误。")},
        {"stale exams", [](CourseImportPlan& p) { p.examFingerprint = "other"; },
         QStringLiteral("考试在预览后已变化，请重新获取并预览。")},
        {"session restore without consent",
         [&](CourseImportPlan& p) {
             // Both records are restored, but restoredRuleIds stays empty, and that list is where
             // the user's consent is recorded.
             p.ruleChanges.append(restoredRule());
             p.sessionChanges.append(restoredSession());
         },
         kSessionConsent},
        {"restored rule of another key",
         [&](CourseImportPlan& p) {
             ImportChange<CourseRule> change = restoredRule();
             // Keeps the id and revision of the restored rule but gives it another key. A matching
             // id is not enough to restore a rule.
             change.after = CourseRule(change.after.meta(), "c1", "other-key", "A101", 1, 1, 2,
                                       weeks(1, 4), SessionType::lecture, true);
             p.ruleChanges.append(change);
         },
         QStringLiteral("规则恢复信息不匹配。")},
        {"exam deleted by the user imported again",
         [&](CourseImportPlan& p) {
             // With a current exam fingerprint the staleness check passes, so the refusal comes
             // from e-gone itself: its id belongs to a deleted exam, and an import must not revive
             // it as new.
             p.examFingerprint = repository.load().examFingerprint("sem-1");
             p.examChanges.append({std::nullopt, examOf("e-gone")});
         },
         kExamChanged},
        {"exam of a template import",
         [&](CourseImportPlan& p) { p.examChanges.append({std::nullopt, examOf("e-new")}); }, kExamChanged},
        {"page of an existing course",
         [&](CourseImportPlan& p) { p.newPages.append(page("p-extra", "c1")); },
         QStringLiteral("课程主页归属不匹配。")},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh plan, built after the deleted rows were seeded, so its schedule
        // fingerprint is current.
        CourseImportPlan planned = withNewCourse(plan());
        c.edit(planned);
        const QString before = everything();
        EXPECT_EQ(stateErrorText([&] { repository.applyImport(planned, "课表.xlsx"); }), c.expected)
            << c.name;
        EXPECT_EQ(everything(), before) << c.name;
    }

    // With consent the rule and its session come back.
    CourseImportPlan planned = plan();
    planned.ruleChanges.append(restoredRule());
    planned.sessionChanges.append(restoredSession());
    // Naming the rule is enough to restore its session too; s-old is not listed anywhere.
    planned.restoredRuleIds.append("r-old");
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(planned, "课表.xlsx"); }), "<done>");
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE id='s-old' AND deleted_at IS NULL "
                    "AND revision=3"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM course_rules WHERE id='r-old' AND deleted_at IS NULL"), 1);
}

TEST_F(ImportApplyTest, NewSemesterAndArchivedTarget)
{
    CourseImportPlan planned = plan();
    Semester created = term("sem-2", 1, "2027-02-22", "2027-06-30", 18, "Asia/Shanghai",
                            std::nullopt, "2027 春");
    planned.semesterId = "sem-2";
    // Taken while sem-2 does not exist yet. Applying the plan must find the same state for that
    // id.
    planned.scheduleFingerprint = repository.load().scheduleFingerprint("sem-2");
    planned.newSemester = created;
    planned.newPeriods = fourPeriods("sem-2");
    // Covers the list of semesters, so a semester added after the preview is noticed.
    planned.catalogFingerprint = repository.load().semesterCatalogFingerprint();
    planned.examFingerprint = repository.load().examFingerprint("sem-2");
    planned.courseChanges.append({std::nullopt, course("c3", "CHEM101", "化学", "sem-2")});
    planned.newPages.append(page("p3", "c3"));

    // A live semester of exactly that name appeared meanwhile.
    put(term("sem-x", 1, "2027-02-22", "2027-06-30", 18, "Asia/Shanghai", std::nullopt, "2027 春"));
    const QString before = everything();
    CourseImportPlan stale = planned;
    // The fingerprint is renewed with sem-x present, so it matches. What refuses this plan is the
    // live semester with the same name.
    stale.catalogFingerprint = repository.load().semesterCatalogFingerprint();
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(stale, "教务"); }),
              QStringLiteral("学期信息已变化，请返回重新选择并预览。"));
    EXPECT_EQ(everything(), before);
    // Removing sem-x returns the semester list to what it was at the preview, so the untouched
    // plan fits again.
    db.execute("DELETE FROM semesters WHERE id='sem-x'");
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(planned, "教务"); }), "<done>");
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE semester_id='sem-2'"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM import_batches WHERE semester_id='sem-2'"), 1);

    // Archived after the preview (the plan made against the archived state reaches the check).
    db.execute("UPDATE semesters SET archived_at=1, revision=2 WHERE id='sem-1'");
    // Built after the archiving, so its fingerprint is current and the archive check itself has to
    // refuse it.
    const CourseImportPlan late = withNewCourse(plan());
    EXPECT_EQ(stateErrorText([&] { repository.applyImport(late, "课表.xlsx"); }),
              QStringLiteral("请先恢复已归档学期。"));
}

namespace {

const QString kExtensionInvalid = QStringLiteral("学期补齐信息无效，请重新预览。");
const QString kCalendarChanged = QStringLiteral("校历已有更改或删除记录，请返回核对。");

// sem-1 as the university calendar extends it: week 1 stays on 2026-09-14.
Semester extended(qint64 revision, const QString& start = QStringLiteral("2026-09-14"),
                  const QString& end = QStringLiteral("2027-01-17"), qint64 weeks = 17,
                  const QString& name = QStringLiteral("2026 秋"))
{
    // The Monday of week 1 is fixed whatever start is passed. With a start of 2026-09-07 that
    // Monday lies a week later than the start, which breaks a semester rule and gives that rule's
    // own message instead of the extension message.
    return Semester(header("sem-1", revision), name, start, end, "2026-09-14", "Asia/Shanghai",
                    weeks, std::nullopt);
}

// The defaults describe a valid live day without classes in sem-1, so a case spells out only what
// it gets wrong.
CalendarException dayOf(const QString& id, const QString& date, qint64 revision = 1,
                        const QString& semesterId = QStringLiteral("sem-1"),
                        const QString& owner = kUser,
                        CalendarEffect effect = CalendarEffect::noClass)
{
    return CalendarException(header(id, revision, std::nullopt, owner), semesterId, date, "国庆",
                             QString(), std::nullopt, std::nullopt, effect);
}

// Stored: x1 on 2026-10-01 (live) and x-gone on 2026-10-08 (deleted).
CalendarException storedDay()
{
    return dayOf("x1", "2026-10-01");
}
CalendarException goneDay()
{
    // Deleted at revision 2. Its date and id count as taken in the cases below.
    return CalendarException(header("x-gone", 2, kNow), "sem-1", "2026-10-08", "调课", QString(),
                             std::nullopt, std::nullopt, CalendarEffect::noClass);
}

struct CalendarCase {
    const char* name;
    // Applied to the stored state before the plan is made from it.
    const char* seedSql;
    // Changes the sound plan from calendarPlan(), normally in a single respect, so the expected
    // text can be tied to one rule.
    std::function<void(CourseImportPlan&)> edit;
    QString expected;
};

// GoogleTest finds this function by argument type and prints the case name in failures; otherwise
// it would show the bytes of the struct.
void PrintTo(const CalendarCase& c, std::ostream* os)
{
    *os << c.name;
}

// Replaces the sound calendar changes instead of adding to them, while the valid semester
// extension stays in the plan.
void exceptions(CourseImportPlan& p, QList<ImportChange<CalendarException>> changes)
{
    p.exceptionChanges = std::move(changes);
}

// The stored semester has 16 weeks and ends on 2027-01-10, so an extension may not go below either
// value. The 61-week case ends on 2027-11-14, the last day of week 61 counted from 2026-09-14, so
// only the limit of 60 is exceeded. The archived case starts at revision 2 and passes 3, which
// leaves the archiving as the reason for refusal.
const CalendarCase kCalendarCases[] = {
    {"sound extension and calendar changes", nullptr, [](CourseImportPlan&) {}, "<done>"},
    {"calendar changes without a changed semester", nullptr,
     [](CourseImportPlan& p) { p.changedSemester.reset(); }, "<done>"},
    {"renamed semester", nullptr,
     [](CourseImportPlan& p) {
         p.changedSemester = extended(2, "2026-09-14", "2027-01-17", 17, "秋季");
     },
     kExtensionInvalid},
    {"fewer weeks", nullptr,
     [](CourseImportPlan& p) { p.changedSemester = extended(2, "2026-09-14", "2027-01-10", 15); },
     kExtensionInvalid},
    {"later start", nullptr,
     [](CourseImportPlan& p) { p.changedSemester = extended(2, "2026-09-15"); }, kExtensionInvalid},
    {"earlier end", nullptr,
     [](CourseImportPlan& p) { p.changedSemester = extended(2, "2026-09-14", "2027-01-03"); },
     kExtensionInvalid},
    {"revision skipped", nullptr, [](CourseImportPlan& p) { p.changedSemester = extended(3); },
     kExtensionInvalid},
    {"archived semester", "UPDATE semesters SET archived_at=1, revision=2 WHERE id='sem-1'",
     [](CourseImportPlan& p) { p.changedSemester = extended(3); }, kExtensionInvalid},
    {"extension failing the semester rules", nullptr,
     [](CourseImportPlan& p) { p.changedSemester = extended(2, "2026-09-07"); },
     QStringLiteral("第一教学周周一不能晚于学期开始日期。")},
    {"extension beyond sixty weeks", nullptr,
     [](CourseImportPlan& p) { p.changedSemester = extended(2, "2026-09-14", "2027-11-14", 61); },
     QStringLiteral("教学周数需为 1–60。")},
    {"new day on a stored date", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-01")}});
     },
     kCalendarChanged},
    {"new day on a deleted date", nullptr,
     [](CourseImportPlan& p) {
         // A deleted day still holds its date, so an import cannot put back what the user removed.
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-08")}});
     },
     kCalendarChanged},
    {"new day reusing a deleted id", nullptr,
     [](CourseImportPlan& p) {
         // The date is free here, so only the reused id is wrong.
         exceptions(p, {{std::nullopt, dayOf("x-gone", "2026-10-09")}});
     },
     kCalendarChanged},
    {"new day at revision 2", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-09", 2)}});
     },
     kCalendarChanged},
    {"changed day against another stored text", nullptr,
     [](CourseImportPlan& p) {
         // The first half claims that the stored day was a notice, but x1 is stored as a day
         // without classes. The import must match the stored day's content, not just its id and
         // revision.
         exceptions(p, {{dayOf("x1", "2026-10-01", 1, "sem-1", kUser, CalendarEffect::notice),
                         dayOf("x1", "2026-10-01", 2)}});
     },
     kCalendarChanged},
    {"changed day moved to another date", nullptr,
     [](CourseImportPlan& p) {
         // A change may alter the day's content but must keep its date.
         exceptions(p, {{storedDay(), dayOf("x1", "2026-10-02", 2)}});
     },
     kCalendarChanged},
    {"changed day with a skipped revision", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{storedDay(), dayOf("x1", "2026-10-01", 3)}});
     },
     kCalendarChanged},
    {"changed day that was deleted", nullptr,
     [](CourseImportPlan& p) {
         // The first half equals the stored row and the revision is the next one, yet the change
         // is refused. Unlike rules, deleted days have no way back through consent.
         exceptions(p, {{goneDay(), dayOf("x-gone", "2026-10-08", 3)}});
     },
     kCalendarChanged},
    {"two changes for one date", nullptr,
     [](CourseImportPlan& p) {
         // Either new day would be valid alone; together they claim the same free date.
         exceptions(p, {{std::nullopt, dayOf("x8", "2026-10-09")},
                        {std::nullopt, dayOf("x9", "2026-10-09")}});
     },
     kCalendarChanged},
    {"two changes for one id", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-09")},
                        {std::nullopt, dayOf("x9", "2026-10-10")}});
     },
     kCalendarChanged},
    {"day of another semester", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-09", 1, "sem-2")}});
     },
     kCalendarChanged},
    {"day of another owner", nullptr,
     [](CourseImportPlan& p) {
         exceptions(p, {{std::nullopt, dayOf("x9", "2026-10-09", 1, "sem-1", kOtherUser)}});
     },
     kCalendarChanged},
    {"sound calendar with a course of another semester", nullptr,
     [](CourseImportPlan& p) {
         // The calendar part stays sound, so this also shows that calendar changes are not kept
         // when a later part of the plan is refused.
         p.courseChanges.append({std::nullopt, course("c9", "BIO101", "生物", "sem-2")});
     },
     QStringLiteral("课程归属不匹配。")},
};

// Adding WithParamInterface to the existing fixture gives it parameters without a second test base
// class.
class SchoolCalendarApplyTest : public ImportApplyTest,
                                public ::testing::WithParamInterface<CalendarCase> {
protected:
    void SetUp() override
    {
        ImportApplyTest::SetUp();
        put(storedDay());
        put(goneDay());
    }

    // A university plan against the stored state: sem-1 one week longer, x1 turned into a notice
    // and a new free day.
    CourseImportPlan calendarPlan()
    {
        CourseImportPlan result = plan();
        result.examFingerprint = repository.load().examFingerprint("sem-1");
        // Read from the database instead of written as 2, because a case's seedSql may already
        // have raised the revision.
        result.changedSemester = extended(revisionOf("semesters", "sem-1") + 1);
        result.exceptionChanges = {
            {storedDay(), dayOf("x1", "2026-10-01", 2, "sem-1", kUser, CalendarEffect::notice)},
            {std::nullopt, dayOf("x2", "2026-10-02")}};
        return result;
    }

    // Any user-facing refusal; the calendar checks raise format errors.
    template <typename F> static QString refusalText(F&& operation)
    {
        // Catches the common base class and keeps only its text. Other exceptions pass through and
        // fail the test.
        try {
            operation();
        } catch (const VelorinError& error) {
            return error.text();
        }
        return QStringLiteral("<done>");
    }
};

} // namespace

TEST_P(SchoolCalendarApplyTest, AppliesOrRefusesTheCalendarSupplement)
{
    const CalendarCase& c = GetParam();
    // Has to run before calendarPlan(), or the plan would be refused as expired before reaching
    // the rule under test.
    if (c.seedSql)
        db.execute(QString::fromUtf8(c.seedSql));
    CourseImportPlan planned = calendarPlan();
    c.edit(planned);
    const QString before = everything();
    ASSERT_EQ(refusalText([&] { repository.applyImport(planned, "教务"); }), c.expected);
    if (c.expected != "<done>") {
        EXPECT_EQ(everything(), before);
        return;
    }
    // Of the two accepted cases one has no changed semester. Its row must stay at revision 1 with
    // 16 weeks and the old end date.
    const bool extends = planned.changedSemester.has_value();
    EXPECT_EQ(count("SELECT count(*) FROM semesters WHERE id='sem-1' AND revision=? AND end_date=? "
                    "AND week_count=?",
                    {extends ? 2 : 1,
                     extends ? QStringLiteral("2027-01-17") : QStringLiteral("2027-01-10"),
                     extends ? 17 : 16}),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions WHERE id='x1' AND revision=2 "
                    "AND effect=? AND deleted_at IS NULL",
                    {storedText(CalendarEffect::notice)}),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions WHERE id='x2' AND revision=1 "
                    "AND actual_date='2026-10-02' AND semester_id='sem-1' AND user_id=?",
                    {kUser}),
              1);
    // The deleted day is not part of the plan and must keep its revision.
    EXPECT_EQ(revisionOf("calendar_exceptions", "x-gone"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM import_batches WHERE semester_id='sem-1'"), 1);
    // With calendar changes, the stored digest is not that of the draft alone.
    EXPECT_NE(db.scalar("SELECT normalized_digest FROM import_batches").toString(),
              planned.importDraft.digest());
}

INSTANTIATE_TEST_SUITE_P(Cases, SchoolCalendarApplyTest, ::testing::ValuesIn(kCalendarCases),
                         [](const ::testing::TestParamInfo<CalendarCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "new day at revision 2" becomes
                             // "new_day_at_revision_2". The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
