/*
 * Runs the academic repository against a test database and checks what it loads, what it writes
 * and what it refuses. Writes use optimistic revisions: the caller passes a record already raised
 * to the next revision, and the repository rejects it unless the stored row is exactly one behind.
 * Most refusal checks compare the exact error text and then a dump of the database taken
 * beforehand, so a refused write must leave no trace. Page tests share a fixture seeded with
 * deleted, orphaned and dangling records. The schedule test feeds plans from CalendarEngine, and
 * some built by hand, into applySchedule.
 */
#include "support/academic/academic_database.h"
#include "domain/academic/calendar_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velorin;
using namespace velorin::test;

namespace {

// The tests compare these texts verbatim, so a reworded refusal in the repository has to be
// changed here as well.
const QString kChanged = QStringLiteral("记录已变化，请重新打开后重试。");
const QString kScheduled = QStringLiteral("学期已有排课，请先预览课次变化。");
const QString kNoSemester = QStringLiteral("学期不存在或不属于当前用户");
const QString kPageGone = QStringLiteral("课程主页已删除或不存在。");
const QString kPageParents = QStringLiteral("课程主页所属课程或学期已变化。");
const QString kPageChanged = QStringLiteral("课程主页已变化，请重新打开后重试。");
const QString kAttachmentMismatch = QStringLiteral("附件归属或位置不匹配。");
const QString kForeignReference = QStringLiteral("正文包含已删除、缺失或属于其他主页的附件，请重新添加附件。");
const QString kAttachmentChanged = QStringLiteral("附件记录已变化，请重新读取后重试。");

// Raises the revision by one and keeps dates, timezone and archive state. With the default term of
// 16 weeks, passing 16 is a pure rename, while 18 also changes the timing.
Semester renamed(const Semester& s, const QString& name, qint64 weekCount)
{
    return Semester(s.meta().revised(kNow), name, s.startDate(), s.endDate(), s.week1Monday(),
                    s.timezone(), weekCount, s.archivedAt());
}

// Keeps ids, numbers and times and only raises each revision, which is the form saveSemester needs
// for periods that are already stored.
QList<SemesterPeriod> revisedPeriods(const QList<SemesterPeriod>& periods)
{
    QList<SemesterPeriod> result;
    for (const SemesterPeriod& p : periods)
        result.append(SemesterPeriod(p.meta().revised(kNow), p.semesterId(), p.startTime(),
                                     p.endTime(), p.number()));
    return result;
}

// Applying this twice to a stored page skips a revision, which the tests use to provoke a
// conflict.
CoursePage revisedPage(const CoursePage& page, const QString& body)
{
    return CoursePage(page.meta().revised(kNow), page.courseId(), body);
}

} // namespace

// Deleted semesters, periods, courses and pages are left out of the snapshot. Rules, calendar
// exceptions and sessions stay even when deleted, and an attachment stays even when its page is
// deleted.
TEST_F(AcademicDatabaseTest, LoadKeepsLiveParentsAndEveryTimetableRowInOrder)
{
    put(term("s-a", 1, "2026-02-23", "2026-06-30"));
    put(term("s-c", 1, "2026-09-14"));
    put(term("s-b", 1, "2026-09-14"));
    put(Semester(header("s-gone", 2, kNow), "旧", "2026-09-14", "2027-01-10", "2026-09-14",
                 "Asia/Shanghai", 16));
    // Inserted as 3, 1, 2 so that the expected 1, 2, 3 cannot come from insertion order. The "0"
    // prefix gives a valid time only while n + 6 is below 10.
    for (qint64 n : {3, 1, 2})
        put(period(n, "0" + QString::number(n + 6) + ":00", "0" + QString::number(n + 6) + ":45", "s-b"));
    put(SemesterPeriod(header("p-gone", 2, kNow), "s-b", "13:00", "13:45", 4));
    put(course("c-b2", "B", "乙", "s-b"));
    put(course("c-c", "A", "甲", "s-c"));
    put(course("c-b1", "A", "甲", "s-b"));
    put(course("c-gone", "C", "丙", "s-b", 2, std::nullopt, kNow));
    put(page("pg-1", "c-b1"));
    put(page("pg-gone", "c-gone", "", 2, kNow));
    put(rule("r-1", "c-b1", 1, {3, 1, 2}));
    put(rule("r-gone", "c-b1", 2, {4}, 1, 2, 2, false, kNow));
    put(CalendarException(header("d-gone", 2, kNow), "s-b", "2026-10-01", "", "", std::nullopt,
                          std::nullopt, CalendarEffect::noClass));
    put(manualSession("m-gone", "c-b1", 1, kNow));
    put(attachment("a-1", "pg-gone"));

    const AcademicSnapshot snapshot = repository.load();
    QStringList semesters;
    for (const Semester& s : snapshot.semesters())
        semesters.append(s.id());
    // The latest start date comes first. s-b and s-c both start on 2026-09-14, and s-b leads
    // although it was inserted later, followed by s-a from February.
    EXPECT_EQ(semesters, (QStringList{"s-b", "s-c", "s-a"}));
    QList<qint64> numbers;
    for (const SemesterPeriod& p : snapshot.periods())
        numbers.append(p.number());
    EXPECT_EQ(numbers, (QList<qint64>{1, 2, 3}));
    QStringList courses;
    for (const Course& c : snapshot.courses())
        courses.append(c.id());
    // Sorted by code across semesters: both courses with code A precede B, and c-b1 comes before
    // c-c despite being inserted after it.
    EXPECT_EQ(courses, (QStringList{"c-b1", "c-c", "c-b2"}));
    ASSERT_EQ(snapshot.pages().size(), 1);
    EXPECT_EQ(snapshot.pages().first().id(), "pg-1");
    ASSERT_EQ(snapshot.rules().size(), 2);
    for (const CourseRule& r : snapshot.rules()) {
        // The weeks were stored as 3, 1, 2 and are compared as a set, so their order within a rule
        // is not part of what is checked.
        if (r.id() == "r-1")
            EXPECT_EQ(QSet<qint64>(r.weeks().begin(), r.weeks().end()), (QSet<qint64>{1, 2, 3}));
        else
            EXPECT_EQ(r.weeks(), QList<qint64>{4});
    }
    EXPECT_EQ(snapshot.exceptions().size(), 1);
    EXPECT_EQ(snapshot.sessions().size(), 1);
    EXPECT_EQ(snapshot.attachments().size(), 1);
}

TEST_F(AcademicDatabaseTest, ASemesterWithoutSchedulingDataChangesFreely)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    const Semester moved(term().meta().revised(kNow), "2026 秋季", "2026-09-07", "2027-01-17",
                         "2026-09-07", "Europe/Berlin", 20);
    QList<SemesterPeriod> periods = revisedPeriods(fourPeriods());
    // Reuses the metadata that revisedPeriods already raised, so this is an edit of the stored
    // first period and not a new one.
    periods[0] = SemesterPeriod(periods[0].meta(), "sem-1", "07:30", "08:15", 1);
    repository.saveSemester(moved, periods);
    EXPECT_EQ(revisionOf("semesters", "sem-1"), 2);
    EXPECT_EQ(db.scalar("SELECT timezone FROM semesters").toString(), "Europe/Berlin");
    EXPECT_EQ(db.scalar("SELECT start_time FROM semester_periods WHERE period_number=1").toString(), "07:30");
}

// What counts as scheduled differs by kind. A rule counts through its course, so a deleted rule of
// a live course still blocks and a rule of a deleted course does not. A manual session or calendar
// day counts only while it is itself live.
TEST_F(AcademicDatabaseTest, TimingChangesOfAScheduledSemesterAreRefused)
{
    struct Case {
        const char* what;
        std::function<void()> seed;
        bool scheduled;
    };
    // The seeds are stored as functions because the loop empties the tables before each case; they
    // must run after the semester and courses exist again.
    const std::vector<Case> cases = {
        {"soft-deleted rule of a live course",
         [&] { put(rule("r1", "c1", 1, {1}, 1, 2, 2, true, kNow)); }, true},
        {"live manual session", [&] { put(manualSession("m1", "c1", 1)); }, true},
        {"live calendar day", [&] { put(day("d1", "2026-10-01", CalendarEffect::notice)); }, true},
        {"deleted manual session", [&] { put(manualSession("m1", "c1", 1, kNow)); }, false},
        {"deleted calendar day", [&] { put(day("d1", "2026-10-01", CalendarEffect::notice, {}, {}, 2, kNow)); }, false},
        {"rule of a deleted course", [&] { put(rule("r1", "c-gone", 1, {1})); }, false},
    };
    for (const Case& c : cases) {
        // Rows that refer to others are removed before the rows they refer to, so the order also
        // holds under foreign keys.
        db.exec("DELETE FROM course_sessions; DELETE FROM course_rule_weeks; DELETE FROM course_rules;"
                "DELETE FROM calendar_exceptions; DELETE FROM courses; DELETE FROM semester_periods;"
                "DELETE FROM semesters;");
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c-gone", "OLD101", "旧课", "sem-1", 2, std::nullopt, kNow));
        c.seed();
        const QString before = dump();
        // Going from 16 to 18 weeks is the timing change here; the new name alone would be
        // accepted.
        EXPECT_EQ(stateErrorText([&] { repository.saveSemester(renamed(term(), "2026 秋", 18), revisedPeriods(fourPeriods())); }),
                  c.scheduled ? kScheduled : "<done>")
            << c.what;
        if (c.scheduled) {
            EXPECT_EQ(dump(), before) << c.what;
            // Renaming or archiving keeps the timing key, so it passes.
            repository.saveSemester(renamed(term(), "2026 秋（新）", 16), revisedPeriods(fourPeriods()));
            // The refused attempt also carried revision 2. Had it been written, this second save
            // at revision 2 would have been stale.
            EXPECT_EQ(revisionOf("semesters", "sem-1"), 2) << c.what;
        }
    }
}

TEST_F(AcademicDatabaseTest, ADroppedPeriodIsDeletedForGoodAndItsNumberFreed)
{
    put(term());
    QList<SemesterPeriod> eight;
    // Period n starts at hour n + 7, padded to two digits: period 1 at 08:00, period 8 at 15:00.
    for (qint64 n = 1; n <= 8; ++n)
        eight.append(period(n, QStringLiteral("%1:00").arg(n + 7, 2, 10, QChar('0')),
                            QStringLiteral("%1:45").arg(n + 7, 2, 10, QChar('0'))));
    for (const SemesterPeriod& p : eight)
        put(p);
    // The list passed in is the complete table for the semester, so leaving out period 8 removes
    // its row.
    repository.saveSemester(renamed(term(), "2026 秋", 16), revisedPeriods(eight.mid(0, 7)));
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods"), 7);
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE period_number=8"), 0);

    // The first save left these rows at revision 2, so they must now arrive at revision 3; the
    // semester is raised twice for the same reason.
    QList<SemesterPeriod> again = revisedPeriods(revisedPeriods(eight.mid(0, 7)));
    // A new id may take number 8 because the dropped period's row is gone, not merely marked as
    // deleted.
    again.append(SemesterPeriod(header("p8-new"), "sem-1", "15:00", "15:45", 8));
    repository.saveSemester(renamed(renamed(term(), "2026 秋", 16), "2026 秋", 16), again);
    EXPECT_EQ(db.scalar("SELECT id FROM semester_periods WHERE period_number=8").toString(), "p8-new");
}

TEST_F(AcademicDatabaseTest, SemesterWriteRefusalsChangeNothing)
{
    putTerm();
    put(term("sem-2", 1, "2027-02-22", "2027-06-30"));
    const QString before = dump();
    // The other periods carry correct revisions, so the one belonging to sem-2 is the only ground
    // for refusal.
    QList<SemesterPeriod> foreign = revisedPeriods(fourPeriods());
    foreign.append(SemesterPeriod(header("x"), "sem-2", "15:00", "15:45", 5));
    EXPECT_EQ(stateErrorText([&] { repository.saveSemester(renamed(term(), "秋", 16), foreign); }),
              "节次学期不匹配");
    // The semester arrives at revision 3 while revision 1 is stored, and the periods were not
    // raised at all.
    EXPECT_EQ(stateErrorText([&] { repository.saveSemester(renamed(renamed(term(), "秋", 16), "秋", 16), fourPeriods()); }),
              kChanged);
    EXPECT_EQ(dump(), before);
}

TEST_F(AcademicDatabaseTest, CourseWritesRecheckSemesterOwnerArchiveAndDeletedCodes)
{
    putTerm();
    put(term("sem-old", 1, "2026-02-23", "2026-06-30", 16, "Asia/Shanghai", kNow));
    put(Semester(header("sem-gone", 2, kNow), "旧", "2025-09-01", "2026-01-10", "2025-09-01",
                 "Asia/Shanghai", 16));
    put(course("c-old", "HIST101", "历史", "sem-old"));
    put(course("c-gone", "MATH101", "旧数学", "sem-1", 2, std::nullopt, kNow));
    const Course fresh = course("c-new", "PHYS101", "大学物理");
    // Differs from fresh only in its owner. Since fresh is saved successfully further down, the
    // owner alone explains this refusal.
    const Course foreignOwner(header("c-new", 1, std::nullopt, kOtherUser), "sem-1", "PHYS101",
                              "大学物理", "", "#5c9273");
    struct Case {
        const char* what;
        Course course;
        std::optional<CoursePage> page;
        QString text;
    };
    // Each row breaks one rule. The stale edit brings revision 3 against a stored 1, and the same
    // course at revision 2 is accepted after the loop, even though its semester is archived.
    const Case cases[] = {
        {"missing semester", course("c-new", "PHYS101", "物理", "sem-none"), std::nullopt, kNoSemester},
        {"deleted semester", course("c-new", "PHYS101", "物理", "sem-gone"), std::nullopt, kNoSemester},
        {"other owner", foreignOwner, std::nullopt, kNoSemester},
        {"new course, archived semester", course("c-new", "PHYS101", "物理", "sem-old"), std::nullopt,
         "请先恢复学期再添加课程"},
        {"code of a deleted course", course("c-new", "MATH101", "数学"), std::nullopt,
         "该学期的课程编号「MATH101」已用于已删除课程。为保留同步身份，请使用其他编号。"},
        {"page of another course", fresh, page("pg-x", "c-other"), "课程主页关联错误"},
        {"stale edit", course("c-old", "HIST101", "历史 2", "sem-old", 3), std::nullopt, kChanged},
    };
    const QString before = dump();
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { repository.saveCourse(c.course, c.page); }), c.text) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
    }

    // An edit of a course of an archived semester is not the repository's to refuse.
    repository.saveCourse(course("c-old", "HIST101", "历史 2", "sem-old", 2));
    EXPECT_EQ(revisionOf("courses", "c-old"), 2);
    repository.saveCourse(fresh, page("pg-new", "c-new"));
    EXPECT_EQ(count("SELECT count(*) FROM course_pages WHERE course_id='c-new'"), 1);
    // A live duplicate code is the database's refusal.
    EXPECT_THROW(repository.saveCourse(course("c-dup", "PHYS101", "重复")), SqliteError);
}

// Seeds the page states the write checks depend on: an ordinary page per live course, a live page
// under a deleted course, and a deleted page under a live one. Tests add to this or change it, so
// new seeds must not reuse these ids.
class PageWriteTest : public AcademicDatabaseTest {
protected:
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c2", "PHYS101", "大学物理"));
        put(course("c-gone", "OLD101", "旧课", "sem-1", 2, std::nullopt, kNow));
        // No attachment row named purged exists, so p1 starts with a dangling reference that later
        // saves have to tolerate.
        put(page("p1", "c1", "见 [旧讲义](attachment:purged)"));
        put(page("p2", "c2"));
        put(page("p-orphan", "c-gone"));
        put(page("p-deleted", "c2-x", "", 2, kNow));
        put(attachment("a-other", "p2"));
    }
    // Creates course c2-x just before a page that belongs to it, so such a page can be put only
    // once per test. The using declaration keeps the base overloads visible, which this
    // declaration would otherwise hide.
    void put(const CoursePage& p)
    {
        if (p.courseId() == "c2-x") {
            put(course("c2-x", "X101", "某课"));
        }
        // The qualified call is required; an unqualified one would pick this overload again and
        // recurse without end.
        AcademicDatabaseTest::put(p);
    }
    using AcademicDatabaseTest::put;

    // Reads by id without filtering deleted rows. The result is dereferenced unchecked, so the
    // page must exist.
    CoursePage stored(const QString& id)
    {
        return CoursePage::fromMap(*db.queryOne("SELECT * FROM course_pages WHERE id=?", {id}));
    }
};

TEST_F(PageWriteTest, SavePageRechecksPageParentsAndAttachments)
{
    put(course("c3", "CHEM101", "化学"));
    // The page's owner differs from that of course c3, which is the mismatch the "page of another
    // owner" case needs.
    asOtherOwner([&] {
        insertRow("course_pages", CoursePage(header("p-foreign", 1, std::nullopt, kOtherUser), "c3", "").toMap());
    });
    const CoursePage p1 = stored("p1");
    struct Case {
        const char* what;
        CoursePage page;
        QList<LocalAttachment> added;
        QString text;
    };
    // Apart from the skipped revision, pages arrive one revision above the stored one, so only the
    // named fault can cause the refusal; p-deleted is stored at 2 and therefore sent at 3. The
    // last case writes ATTACHMENT in capitals to show that references are recognised regardless of
    // case.
    const Case cases[] = {
        {"missing page", page("p-none", "c1", "x", 2), {}, kPageGone},
        {"deleted page", page("p-deleted", "c2-x", "x", 3), {}, kPageGone},
        {"course deleted", page("p-orphan", "c-gone", "x", 2), {}, kPageParents},
        {"page of another owner", CoursePage(header("p-foreign", 2, std::nullopt, kOtherUser), "c3", "x"), {}, kPageParents},
        {"skipped revision", revisedPage(revisedPage(p1, "x"), "y"), {}, kPageChanged},
        {"other course", CoursePage(p1.meta().revised(kNow), "c2", "x"), {}, kPageChanged},
        {"added for another page", revisedPage(p1, "[a](attachment:a-new)"), {attachment("a-new", "p2")}, kAttachmentMismatch},
        {"duplicate id", revisedPage(p1, "[a](attachment:a-other)"), {attachment("a-other", "p1")}, kAttachmentMismatch},
        {"bad location", revisedPage(p1, "[a](attachment:a-new)"), {attachment("a-new", "p1", "attachments/../a.pdf")}, kAttachmentMismatch},
        {"another page's file", revisedPage(p1, "[a](attachment:a-other)"), {}, kForeignReference},
        {"a new reference to a missing file", revisedPage(p1, "![图](ATTACHMENT:nothing)"), {}, kForeignReference},
    };
    const QString before = dump();
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { repository.savePage(c.page, c.added); }), c.text) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
    }

    // A reference the stored body already had is tolerated though its row is gone.
    const CoursePage kept = revisedPage(p1, "见 [旧讲义](attachment:purged) 与 [新讲义](attachment:a-new)");
    // The body links a-new while its row arrives in the same call, so references must be checked
    // against the added attachments as well as the stored ones.
    repository.savePage(kept, {attachment("a-new", "p1")});
    EXPECT_EQ(stored("p1").toMap(), kept.toMap());
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments WHERE course_page_id='p1'"), 1);
}

TEST_F(PageWriteTest, DetachRemovesOnlyTheAttachmentsReferences)
{
    put(attachment("a1", "p2"));
    const CoursePage p2 = stored("p2");
    // Refers to a1 twice, as a link and as an image, and to a-other once, so the detach has to
    // remove both forms and leave the third alone.
    const CoursePage linked = revisedPage(p2, "看 [讲义](attachment:a1) 和 ![图](attachment:a1) 与 [别的](attachment:a-other)。");
    repository.savePage(linked, {});

    struct Case {
        const char* what;
        CoursePage page;
        LocalAttachment attachment;
        QString text;
    };
    // Same id as the stored a1 but a different file name: matching the id is not enough, the
    // caller's record must agree with the row.
    LocalAttachment renamedFile("a1", "p2", "改名.pdf", "attachments/a1.pdf", false, 5'000);
    // Unlike savePage, detachAttachment expects the page as it is currently stored and raises the
    // revision itself. p2 is stale because saving linked moved the stored page to revision 2.
    const Case cases[] = {
        {"stale page", p2, attachment("a1", "p2"), kPageChanged},
        {"changed row", linked, renamedFile, kAttachmentChanged},
        {"missing row", linked, attachment("a-none", "p2"), kAttachmentChanged},
        {"other page", stored("p1"), attachment("a-other", "p2"), "附件不属于此课程主页。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateErrorText([&] { repository.detachAttachment(c.page, c.attachment); }), c.text) << c.what;

    const CoursePage detached = repository.detachAttachment(linked, attachment("a1", "p2"));
    // Label and target disappear together and the surrounding text is untouched, which is why the
    // spaces on either side of each removed reference now stand doubled.
    EXPECT_EQ(detached.body(), "看  和  与 [别的](attachment:a-other)。");
    EXPECT_EQ(detached.meta().revision(), linked.meta().revision() + 1);
    EXPECT_EQ(stored("p2").toMap(), detached.toMap());

    // Without a reference the stored page comes back unchanged and nothing is written.
    const CoursePage again = repository.detachAttachment(detached, attachment("a1", "p2"));
    EXPECT_EQ(again.toMap(), detached.toMap());
    EXPECT_EQ(revisionOf("course_pages", "p2"), detached.meta().revision());
}

// Purging checks references and location first, then calls the supplied function to remove the
// file, and deletes the row last. A failure at any of these steps leaves the row in place.
TEST_F(PageWriteTest, PurgeDeletesFileThenRowUnlessAPageStillReferencesIt)
{
    const LocalAttachment a1 = attachment("a1", "p2");
    put(a1);
    // The path lies outside the attachments/ folder, so the purge must refuse before a file is
    // touched.
    const LocalAttachment badPlace("a-bad", "p2", "x", "files/a-bad.pdf", false, 5'000);
    put(badPlace);
    // A deleted page's body still counts.
    db.execute("UPDATE course_pages SET body_markdown=? WHERE id='p-deleted'", {QString("![](attachment:a1)")});

    QStringList removed;
    // Only records the ids it is handed, which lets the test prove that a refused purge never
    // reached file removal.
    const auto removeFile = [&](const LocalAttachment& a) { removed.append(a.id()); };
    EXPECT_EQ(stateErrorText([&] { repository.purgeAttachment(a1, removeFile); }),
              "仍有课程主页引用此附件，请先移除该引用后重试。");
    EXPECT_EQ(stateErrorText([&] { repository.purgeAttachment(badPlace, removeFile); }),
              "附件位置无效，不能删除此记录对应的文件。");
    EXPECT_TRUE(removed.isEmpty());
    // Removes the last reference to a1, so the purges that follow get as far as the file step.
    db.execute("UPDATE course_pages SET body_markdown='' WHERE id='p-deleted'");

    // A failing file removal keeps the row.
    EXPECT_THROW(repository.purgeAttachment(a1, [](const LocalAttachment&) { throw std::runtime_error("busy"); }),
                 std::runtime_error);
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments WHERE id='a1'"), 1);
    // A row that vanished meanwhile is reported.
    EXPECT_EQ(stateErrorText([&] {
                  repository.purgeAttachment(a1, [&](const LocalAttachment&) {
                      db.execute("DELETE FROM local_attachments WHERE id='a1'");
                  });
              }),
              "附件记录清理失败，请重新读取后重试。");
    // The callback deleted this row itself, yet it is back: the callback runs inside the purge's
    // transaction, and the failure rolls back its writes too.
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments WHERE id='a1'"), 1);

    repository.purgeAttachment(a1, removeFile);
    // One entry means the function was called once, for the purge that succeeded, and not during
    // the refused attempts.
    EXPECT_EQ(removed, QStringList{"a1"});
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments WHERE id='a1'"), 0);
    // Once purged there is nothing left to purge.
    EXPECT_EQ(stateErrorText([&] { repository.purgeAttachment(a1, removeFile); }), kAttachmentChanged);
}

// Staleness is judged by the schedule fingerprint a plan was built on. The hand-made plans below
// therefore take a freshly loaded fingerprint, so that they get past that check and reach the one
// being tested.
TEST_F(AcademicDatabaseTest, ScheduleApplyWritesThePlanOnceAndRefusesItWhenStale)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    // Covers weeks 1 to 4 with one session a week, hence the 4 sessions and 4 week rows counted
    // after applying.
    const CourseRule r1 = CourseRule(header("r1"), "c1", "r1", "A101", 1, 1, 2, weeks(1, 4),
                                     SessionType::lecture, true);
    CalendarEngine engine(clock, ids);
    const SchedulePlan plan = engine.prepare(repository.load(), "sem-1", {.rule = r1});
    repository.applySchedule(plan);
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM course_rule_weeks WHERE rule_id='r1'"), 4);
    // The stored schedule now matches the plan's resulting snapshot. It no longer matches the
    // state the plan started from, so applying the same plan again is refused.
    EXPECT_EQ(repository.load().scheduleFingerprint("sem-1"), plan.snapshot().scheduleFingerprint("sem-1"));

    const QString before = dump();
    EXPECT_EQ(stateErrorText([&] { repository.applySchedule(plan); }), "预览已过期，请重新预览后再确认。");
    EXPECT_EQ(dump(), before);

    // A rule of a course in another semester does not belong to the plan's semester.
    put(term("sem-2", 1, "2027-02-22", "2027-06-30"));
    put(course("c9", "BIO101", "生物", "sem-2"));
    const CourseRule stray(header("r9"), "c9", "r9", "", 1, 1, 1, {1}, SessionType::lecture, true);
    const SchedulePlan misplaced(plan.semesterId(), repository.load().scheduleFingerprint("sem-1"),
                                 plan.snapshot(), {}, {}, {.rule = stray});
    EXPECT_EQ(stateErrorText([&] { repository.applySchedule(misplaced); }), "排课归属不匹配");

    // A plan carrying a semester without its period table keeps the stored periods.
    const SchedulePlan renaming("sem-1", repository.load().scheduleFingerprint("sem-1"), plan.snapshot(), {}, {},
                                {.semester = renamed(term(), "2026 秋（新）", 16)});
    repository.applySchedule(renaming);
    EXPECT_EQ(db.scalar("SELECT name FROM semesters WHERE id='sem-1'").toString(), "2026 秋（新）");
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE semester_id='sem-1'"), 4);

    // A restore needs the plan's valid rule.
    const AcademicSnapshot current = repository.load();
    // Takes the session of the first teaching week; the dereference relies on the plan above
    // having created it.
    const CourseSession first = *sessionAt(current.sessions(), "r1", "2026-09-14");
    RowMap row = first.toMap();
    // The same deletion and revision go into this map and into the database, so that gone mirrors
    // the stored row exactly.
    row.insert("deleted_at", kNow);
    row.insert("revision", first.meta().revision() + 1);
    db.execute("UPDATE course_sessions SET deleted_at=?, revision=? WHERE id=?",
               {kNow, first.meta().revision() + 1, first.id()});
    const CourseSession gone = CourseSession::fromMap(row);
    const AcademicSnapshot withGone = repository.load();
    // The same session one revision further with its deletion cleared, so the change is well
    // formed by itself.
    const CourseSession back(gone.meta().revised(kNow).withDeletedAt(std::nullopt), "c1", QString("r1"),
                             gone.originDate(), gone.sourceWeek(), gone.lessonIndex(), gone.baseStart(),
                             gone.baseEnd(), gone.baseLocation(), gone.baseType(), "active",
                             gone.baseRuleRevision(), gone.calendarFingerprint());
    // Carries the restoring change but names no rule in its input, and that alone must be enough
    // to refuse it.
    const SchedulePlan sneaky("sem-1", withGone.scheduleFingerprint("sem-1"), withGone,
                              {SessionChange(gone, back)}, {});
    EXPECT_EQ(stateErrorText([&] { repository.applySchedule(sneaky); }),
              "仅能通过对应的有效规则恢复已删除课次。");
    // The proper route names the rule, and the engine works out the change itself: three sessions
    // are still live and one is restored, giving four again.
    const SchedulePlan restore = engine.prepare(withGone, "sem-1", {.restoreDeletedForRule = "r1"});
    ASSERT_EQ(restore.restored(), 1);
    repository.applySchedule(restore);
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE deleted_at IS NULL"), 4);
}
