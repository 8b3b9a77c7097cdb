/*
 * Checks when the fingerprints of an academic snapshot change and when they hold still, and which
 * record a lookup by id returns. Small builders feed base(), a two-semester fixture; the tests
 * derive variants from it through copyWith and compare their fingerprints with those of the
 * fixture. Some digests are also compared with literal texts, so editing a fixture value breaks
 * those tests even where the relative checks still pass. Further tests compare streamed session
 * rows with their maps, check that copies share list storage, and apply the same fingerprint rules
 * to assignment snapshots.
 */
#include "domain/academic/academic_lookup.h"
#include "domain_builders.h"
#include "models/tasks/assignment_snapshot.h"
#include "platform/errors.h"
#include "platform/json_utf8.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Semesters built here differ only in id and name, so a renamed copy changes exactly one input of
// a fingerprint. The dates and the 16 weeks feed the pinned digests and cannot be altered without
// updating those.
Semester term(const QString& id, const QString& name = QStringLiteral("学期"))
{
    return Semester(meta(id), name, "2026-09-14", "2027-01-10", "2026-09-14", "Asia/Shanghai", 16);
}

// Archiving is kept apart from soft deletion: archivedAt is a value of the course itself, while
// the meta built here carries no deletion time.
Course course(const QString& id, const QString& semesterId, std::optional<qint64> archivedAt = std::nullopt)
{
    return Course(meta(id), semesterId, "C-" + id, "课程 " + id, "", "#336699", archivedAt);
}

// A rule with deletedAt set is soft-deleted but still sits in the snapshot's list. The weeks are
// handed over in the order given, which lets the tests pass unsorted lists.
CourseRule rule(const QString& id, const QString& courseId, QList<qint64> weeks,
                std::optional<qint64> deletedAt = std::nullopt)
{
    return CourseRule(meta(id, 1, deletedAt), courseId, id, "A101", 1, 1, 2, std::move(weeks),
                      SessionType::lecture, true);
}

// Times are fixed at 100 to 200, so two exams from this builder differ only in id, course and
// deletion time.
Exam exam(const QString& id, const QString& courseId, std::optional<qint64> deletedAt = std::nullopt)
{
    return Exam(meta(id, 1, deletedAt), courseId, "期末", "", "", ExamType::finalExam, 100, 200);
}

// Each semester owns one period, one course, one live rule, one session, one exam and a live
// calendar row on the same date, so a change that leaks into the other semester's fingerprint is
// noticed. sem-1 also holds a soft-deleted rule and a soft-deleted calendar row. The tests address
// these rows by list index, for example rules()[1] for r-old, so new rows belong at the end of a
// list.
AcademicSnapshot base()
{
    return AcademicSnapshot(
        {term("sem-1"), term("sem-2")},
        {SemesterPeriod(meta("p-1"), "sem-1", "08:00", "08:45", 1),
         SemesterPeriod(meta("p-2"), "sem-2", "08:00", "08:45", 1)},
        {course("c-1", "sem-1"), course("c-2", "sem-2")}, {},
        {rule("r-1", "c-1", {1, 2, 3, 4}), rule("r-old", "c-1", {1, 2}, 9), rule("r-2", "c-2", {1})},
        {dayRow("d-1", "2026-10-01", CalendarEffect::noClass),
         dayRow("d-gone", "2026-10-02", CalendarEffect::noClass, std::nullopt, std::nullopt, "sem-1", 9),
         dayRow("d-2", "2026-10-01", CalendarEffect::noClass, std::nullopt, std::nullopt, "sem-2")},
        {session("s-1", 100, 200, {}, "active", std::nullopt, "c-1"), session("s-2", 100, 200, {}, "active", std::nullopt, "c-2")}, {},
        {}, {}, {exam("e-1", "c-1"), exam("e-2", "c-2")});
}

// The five members have the same type, so the compiler cannot notice a swap: their order must
// match the initialiser in prints() and the flags in Case::changes.
struct Prints {
    QString schedule1, schedule2, exam1, exam2, catalog;
};

Prints prints(const AcademicSnapshot& s)
{
    return {s.scheduleFingerprint("sem-1"), s.scheduleFingerprint("sem-2"), s.examFingerprint("sem-1"),
            s.examFingerprint("sem-2"), s.semesterCatalogFingerprint()};
}

// Works on its own copy of the list, so the snapshot the list came from keeps its old row. The
// index must already exist; T is deduced from both the list and the value, so the two have to
// agree exactly.
template <typename T>
QList<T> replaced(QList<T> list, qsizetype index, T value)
{
    list[index] = std::move(value);
    return list;
}

// Like replaced(), this alters only the by-value copy. The new row lands last, whatever its id,
// which also gives the tests lists that are not in id order.
template <typename T>
QList<T> appended(QList<T> list, T value)
{
    list.append(std::move(value));
    return list;
}

} // namespace

// Each case changes the fixture in one respect and states for all five fingerprints whether they
// must move. Unwanted changes fail just as missing ones do.
TEST(AcademicSnapshotTest, FingerprintsChangeOnlyForTheirOwnSemester)
{
    const AcademicSnapshot s = base();
    struct Case {
        const char* what;
        AcademicSnapshot changed;
        // schedule sem-1, schedule sem-2, exam sem-1, exam sem-2, catalogue
        std::array<bool, 5> changes;
    };
    // Soft-deleted rules and calendar rows still count: giving r-old week 5 changes the sem-1
    // schedule. An exam is assigned to a semester through its course, so e-3 on c-2 moves only the
    // sem-2 exam print, and e-4, whose course is absent, moves none. Renaming a semester touches
    // both its schedule and the catalogue, while adding sem-3 touches the catalogue alone.
    // Reordering weeks or whole lists must change nothing, so the fingerprint cannot depend on
    // list position.
    const Case cases[] = {
        {"semester renamed", s.copyWith({.semesters = replaced(s.semesters(), 0, term("sem-1", "改名"))}),
         {true, false, false, false, true}},
        {"period moved",
         s.copyWith({.periods = replaced(s.periods(), 0, SemesterPeriod(meta("p-1"), "sem-1", "08:05", "08:45", 1))}),
         {true, false, false, false, false}},
        {"course archived", s.copyWith({.courses = replaced(s.courses(), 0, course("c-1", "sem-1", 5))}),
         {true, false, false, false, false}},
        {"week added to a deleted rule",
         s.copyWith({.rules = replaced(s.rules(), 1, rule("r-old", "c-1", {1, 2, 5}, 9))}),
         {true, false, false, false, false}},
        {"week 5 added", s.copyWith({.rules = replaced(s.rules(), 0, rule("r-1", "c-1", {1, 2, 3, 4, 5}))}),
         {true, false, false, false, false}},
        {"same weeks in another order",
         s.copyWith({.rules = replaced(s.rules(), 0, rule("r-1", "c-1", {4, 3, 2, 1}))}),
         {false, false, false, false, false}},
        {"deleted calendar row edited",
         s.copyWith({.exceptions = replaced(s.exceptions(), 1,
                                            dayRow("d-gone", "2026-10-03", CalendarEffect::noClass,
                                                   std::nullopt, std::nullopt, "sem-1", 9))}),
         {true, false, false, false, false}},
        {"session patched",
         s.copyWith({.sessions = replaced(s.sessions(), 0, session("s-1", 100, 200, {{"location", "B"}}, "active", std::nullopt, "c-1"))}),
         {true, false, false, false, false}},
        {"exam soft-deleted", s.copyWith({.exams = replaced(s.exams(), 0, exam("e-1", "c-1", 5))}),
         {false, false, true, false, false}},
        {"exam in another semester", s.copyWith({.exams = appended(s.exams(), exam("e-3", "c-2"))}),
         {false, false, false, true, false}},
        {"exam of a course not in the snapshot",
         s.copyWith({.exams = appended(s.exams(), exam("e-4", "c-missing"))}),
         {false, false, false, false, false}},
        {"course in another semester", s.copyWith({.courses = appended(s.courses(), course("c-3", "sem-2"))}),
         {false, true, false, false, false}},
        {"new semester", s.copyWith({.semesters = appended(s.semesters(), term("sem-3"))}),
         {false, false, false, false, true}},
        {"list order", s.copyWith({.rules = QList<CourseRule>{s.rules()[2], s.rules()[1], s.rules()[0]},
                                   .sessions = QList<CourseSession>{s.sessions()[1], s.sessions()[0]}}),
         {false, false, false, false, false}},
    };
    const Prints before = prints(s);
    for (const Case& c : cases) {
        const Prints after = prints(c.changed);
        // Comparing "did it change" with the flag checks both directions in one line; the case
        // text is printed because the loop gives each failure the same source line.
        EXPECT_EQ(after.schedule1 != before.schedule1, c.changes[0]) << c.what;
        EXPECT_EQ(after.schedule2 != before.schedule2, c.changes[1]) << c.what;
        EXPECT_EQ(after.exam1 != before.exam1, c.changes[2]) << c.what;
        EXPECT_EQ(after.exam2 != before.exam2, c.changes[3]) << c.what;
        EXPECT_EQ(after.catalog != before.catalog, c.changes[4]) << c.what;
    }
}

// Covers the edges of the digest input: an unknown semester id gives a fixed digest instead of an
// error, and an empty snapshot hashes an empty list.
TEST(AcademicSnapshotTest, FingerprintTextsAreStable)
{
    EXPECT_EQ(base().scheduleFingerprint("nowhere"),
              "2512cce3fee33a347bbb2519e16d29b883c5daadc74609224cb68215c50f3593");
    EXPECT_EQ(AcademicSnapshot::empty().examFingerprint("x"),
              "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"); // []
    // The weeks entry has to be the last key of the map and its numbers sorted, {3, 1} becoming
    // [1,3]. Either property going wrong would alter the serialised rule and with it the schedule
    // digest.
    EXPECT_EQ(ruleMapWithWeeks(rule("r", "c", {3, 1})).keys().last(), "weeks");
    EXPECT_EQ(JsonValue(ruleMapWithWeeks(rule("r", "c", {3, 1})).value("weeks")).toText(), "[1,3]");
    EXPECT_EQ(base().scheduleFingerprint("sem-1").size(), 64);
}

// The digests are stored and compared with stored ones, so their exact texts must never drift.
TEST(AcademicSnapshotTest, FingerprintsOfAFixtureArePinned)
{
    // Must be built before the local variable named base below, which hides the fixture function
    // for the rest of this test.
    const AcademicSnapshot s = base();
    // Rows out of id order, a patched session with non-ASCII text and a rule with unsorted weeks.
    const AcademicSnapshot mixed = s.copyWith(
        {.courses = appended(s.courses(), course("c-0", "sem-1")),
         .rules = appended(s.rules(), rule("r-0", "c-0", {9, 2, 5})),
         .sessions = appended(s.sessions(), session("s-0", 300, 400, {{"location", "教学楼\"B\"\t"}}, "active",
                                                    std::nullopt, "c-0"))});
    const Prints base = prints(s);
    EXPECT_EQ(base.schedule1.toStdString(), "fb7ef4391f4955be3f632af0af6b926b7a3d38b1847fc9b2b747c7a4f34e0cbf");
    EXPECT_EQ(base.schedule2.toStdString(), "c79fc8f09df2450f77777c5030a4e9c44f7fb1f9701e11d273488a0da9df0f30");
    EXPECT_EQ(base.exam1.toStdString(), "b29288be57fe572998bc0345020d6b62020c0e289127c91f13fd8e2882553aac");
    EXPECT_EQ(base.catalog.toStdString(), "16f598123f383a81df2eb53996d33dcadadee45e44bfe431c47b6049ca45ceb9");
    // c-0, r-0 and s-0 were appended after rows with higher ids, so this digest holds only while
    // rows are put in a fixed order and the weeks {9, 2, 5} are sorted. The quote, tab and Chinese
    // text in the patch pin the escaping as well.
    EXPECT_EQ(mixed.scheduleFingerprint("sem-1").toStdString(), "a73ff3d9eb7e07500f75a3c63fbf8ae0eaf20abb4b80b699bddde5fa57c17293");
}

// Fingerprints write sessions column by column; the text must stay that of their row maps.
TEST(AcademicSnapshotTest, SessionRowsAreWrittenAsTheirMaps)
{
    // The text needs escaping for the quote, tab and backslash, and the time is negative, so the
    // nested patch is tested for strings and for signed numbers.
    JsonObject patch;
    patch.insert("location", JsonValue(QStringLiteral("教学楼\"B\"\t\\")));
    patch.insert("start_at", JsonValue(qint64(-5)));
    // The rows cover what a hand-written column writer can get wrong: absent optional values,
    // negative and zero numbers, an empty and a filled patch, control characters, and a lone
    // surrogate next to a valid pair. 9'007'199'254'740'993 is 2^53 + 1, which a double cannot
    // hold, so a detour through floating point would show.
    const CourseSession sessions[] = {
        CourseSession(meta("s-1"), "c-1", QString("r-1"), "2026-09-14", 1, 2, 100, 200, "A101", SessionType::lab,
                      "active", 3, "fp", {}),
        CourseSession(RecordMeta("s-2", 0, -1, 7, std::nullopt, 99), "c-2", std::nullopt, "2026-12-31", std::nullopt, 0,
                      -100, 0, "", SessionType::other, "cancelled", 0, "", patch),
        CourseSession(meta("s-\u00e9\"x"), "课程", QString("规则\n"), "", 16, 9'007'199'254'740'993, 1, 2,
                      QString(QChar(0xD800)) + "😀", SessionType::discussion, "状态", -1, "\x01", patch),
    };
    for (const CourseSession& session : sessions) {
        QByteArray fromMap;
        QByteArray written;
        {
            // The callback appends, so the result is the same however many pieces the writer
            // delivers.
            JsonUtf8Writer writer([&fromMap](QByteArrayView bytes) { fromMap.append(bytes); });
            writer.row(session.toMap());
            writer.finish();
        }
        {
            JsonUtf8Writer writer([&written](QByteArrayView bytes) { written.append(bytes); });
            // The row is written twice with brackets and comma supplied here, so writeRow must add
            // no separator of its own and leave the writer ready for another row.
            writer.punctuation('[');
            session.writeRow(writer);
            writer.punctuation(',');
            session.writeRow(writer);
            writer.punctuation(']');
            writer.finish();
        }
        EXPECT_EQ(written.toStdString(), QByteArray("[" + fromMap + "," + fromMap + "]").toStdString());
    }
}

// Equal constData() pointers prove that the lists are shared rather than merely equal. A non-const
// data() call could detach a list and spoil the comparison.
TEST(AcademicSnapshotTest, CopyWithSharesTheListsItKeeps)
{
    const AcademicSnapshot s = base();
    const AcademicSnapshot same = s.copyWith();
    EXPECT_EQ(same.sessions().constData(), s.sessions().constData());
    EXPECT_EQ(same.semesters().constData(), s.semesters().constData());
    // An explicitly given empty list clears the exams, whereas a field left out keeps the old
    // list. The source snapshot still has its two exams afterwards.
    const AcademicSnapshot fewer = s.copyWith({.exams = QList<Exam>{}});
    EXPECT_TRUE(fewer.exams().isEmpty());
    EXPECT_EQ(fewer.rules().constData(), s.rules().constData());
    EXPECT_EQ(s.exams().size(), 2);
}

// An assignment snapshot is tied to one course; its fingerprint has to follow that course's
// templates, tasks and semester calendar but ignore the calendar of sem-2.
TEST(AssignmentSnapshotTest, FingerprintCoversItsCourseOnly)
{
    const AcademicSnapshot academic = base();
    const AssignmentTemplate weekly(meta("t-1"), "c-1", "第{week}周作业", "", {2, 1}, 1, 5,
                                    QString("23:59"), std::nullopt, std::nullopt,
                                    AssignmentCalendarPolicy::fixed, true);
    auto task = [](const QString& id, const QString& title) {
        return VeloTask(id, title, "", TaskCategory::assignment, TaskStatus::todo, 10, std::nullopt,
                        std::nullopt, 1, 1, std::nullopt, std::nullopt, QString("c-1"), 1);
    };
    // The tasks are given as b, a on purpose of the order check further down, which passes a, b
    // and expects the same print.
    const AssignmentSnapshot s(academic, "c-1", {weekly}, {}, {task("b", "作业"), task("a", "作业")});
    EXPECT_EQ(s.course().id(), "c-1");
    EXPECT_EQ(s.semester().id(), "sem-1");
    const QString print = s.fingerprint();

    using Make = std::function<AssignmentSnapshot()>;
    // Each entry is a function that builds its snapshot when called in the loop; the lambdas
    // capture locals by reference and so must not outlive this test.
    const std::pair<const char*, Make> changes[] = {
        {"task edited", [&] { return AssignmentSnapshot(academic, "c-1", {weekly}, {}, {task("b", "改"), task("a", "作业")}); }},
        {"calendar row added",
         [&] { return AssignmentSnapshot(academic.copyWith({.exceptions = appended(academic.exceptions(), dayRow("d-9", "2026-11-01", CalendarEffect::notice))}), "c-1", {weekly}, {}, {task("b", "作业"), task("a", "作业")}); }},
        {"calendar row soft-deleted",
         [&] { return AssignmentSnapshot(academic.copyWith({.exceptions = replaced(academic.exceptions(), 0, dayRow("d-1", "2026-10-01", CalendarEffect::noClass, std::nullopt, std::nullopt, "sem-1", 3))}), "c-1", {weekly}, {}, {task("b", "作业"), task("a", "作业")}); }},
        {"template weeks",
         [&] {
             // Week 3 is really added here. {1, 2, 3} against {2, 1} is therefore a change of
             // content and not just of order.
             const AssignmentTemplate more(meta("t-1"), "c-1", "第{week}周作业", "", {1, 2, 3}, 1, 5, QString("23:59"), std::nullopt, std::nullopt, AssignmentCalendarPolicy::fixed, true);
             return AssignmentSnapshot(academic, "c-1", {more}, {}, {task("b", "作业"), task("a", "作业")});
         }},
    };
    for (const auto& [what, make] : changes)
        EXPECT_NE(make().fingerprint(), print) << what;

    // Tasks are sorted by id; another course's calendar does not count.
    EXPECT_EQ(AssignmentSnapshot(academic, "c-1", {weekly}, {}, {task("a", "作业"), task("b", "作业")}).fingerprint(), print);
    const AcademicSnapshot otherCalendar = academic.copyWith(
        {.exceptions = appended(academic.exceptions(), dayRow("d-8", "2026-11-01", CalendarEffect::notice, std::nullopt, std::nullopt, "sem-2"))});
    EXPECT_EQ(AssignmentSnapshot(otherCalendar, "c-1", {weekly}, {}, {task("b", "作业"), task("a", "作业")}).fingerprint(), print);

    // The whole expression is inside the macro, so the test accepts the error from either the
    // constructor or the getter.
    EXPECT_THROW(AssignmentSnapshot(academic, "c-missing", {}, {}, {}).course(), StateError);
    // c-1 stays in the snapshot but its semester sem-1 is dropped, so the course is found and its
    // semester is not.
    const AcademicSnapshot orphan = academic.copyWith({.semesters = QList<Semester>{term("sem-2")}});
    EXPECT_THROW(AssignmentSnapshot(orphan, "c-1", {}, {}, {}).semester(), StateError);
}

// Sessions, contents and reviews are found by id: the first live one in list order, never a
// soft-deleted one, and a derived snapshot answers from its own lists.
TEST(AcademicSnapshotTest, LookupsByIdFindTheFirstLiveRecordOfTheirList)
{
    const auto content = [](const QString& id, const QString& title, std::optional<qint64> deletedAt = std::nullopt) {
        return CourseContent(meta(id, 1, deletedAt), "s-1", title, "", 0);
    };
    const auto review = [](const QString& id, std::optional<qint64> deletedAt = std::nullopt) {
        return ReviewItem(meta(id, 1, deletedAt), "k-1", ReviewStatus::notReviewed, std::nullopt, std::nullopt);
    };
    // The first s-1 is deleted and the next two are live with starts 300 and 500, so the start
    // time reveals which row was chosen: 100 would mean deletion was ignored, 500 that a later row
    // won.
    const AcademicSnapshot s = base().copyWith(
        {.sessions = QList<CourseSession>{session("s-1", 100, 200, {}, "active", 9), session("s-1", 300, 400),
                                          session("s-1", 500, 600), session("s-2", 700, 800)},
         .contents = QList<CourseContent>{content("k-1", "先"), content("k-1", "后"), content("k-2", "删", 9)},
         .reviews = QList<ReviewItem>{review("r-1", 9), review("r-2")}});
    const AcademicLookup lookup(s);
    // Stops the test before the result is dereferenced if nothing was found.
    ASSERT_TRUE(lookup.learningSession("s-1"));
    EXPECT_EQ(lookup.learningSession("s-1")->start(), 300);
    EXPECT_EQ(lookup.learningSession("s-2")->start(), 700);
    EXPECT_FALSE(lookup.learningSession("s-9"));
    ASSERT_TRUE(lookup.content("k-1"));
    EXPECT_EQ(lookup.content("k-1")->title(), "先");
    EXPECT_FALSE(lookup.content("k-2"));
    EXPECT_FALSE(lookup.reviewItem("r-1"));
    EXPECT_TRUE(lookup.reviewItem("r-2"));

    // The live session soft-deleted in a derived snapshot: the next one of that id answers.
    const AcademicSnapshot next =
        s.copyWith({.sessions = replaced(s.sessions(), 1, session("s-1", 300, 400, {}, "active", 10))});
    // With the row at index 1 deleted too, the search moves on to the start at 500, while the
    // lookup on s still answers 300 because deriving a snapshot leaves its source unchanged.
    EXPECT_EQ(AcademicLookup(next).learningSession("s-1")->start(), 500);
    EXPECT_EQ(AcademicLookup(next).content("k-1")->title(), "先");
    EXPECT_EQ(AcademicLookup(s).learningSession("s-1")->start(), 300);
    EXPECT_FALSE(AcademicLookup(AcademicSnapshot::empty()).learningSession("s-1"));
}
