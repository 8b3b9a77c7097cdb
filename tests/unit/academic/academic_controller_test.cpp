/*
 * Drives an academic controller against the fixture's repository and database, and checks that
 * what it holds in memory agrees with what was stored. A typical case puts rows in place, loads
 * the controller, runs a save or archive to its end, then compares the result, the message, the
 * snapshot and the tables. Rows written behind the controller's back become visible to it through
 * a load, so such writes come before start() or are followed by load(). Refused writes are checked
 * by comparing a full dump taken before and after.
 */
#include "support/academic/academic_controller_fixture.h"
#include "domain/academic/school_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kWriteFailed = QStringLiteral("保存失败，可能存在重复编号或记录已变化。请重新打开后重试。");

// Gives an edit that changes nothing, so a test can alter one field and know that this alone
// caused the outcome. Periods are carried over by number, start and end without their ids, so the
// controller has to find the stored period again from the number.
AcademicController::SemesterEdit editOf(const Semester& s, const QList<SemesterPeriod>& periods)
{
    AcademicController::SemesterEdit edit{s, s.name(), s.startDate(), s.endDate(), s.week1Monday(),
                                          s.weekCount(), s.timezone(), {}};
    for (const SemesterPeriod& p : periods)
        edit.periods.append({p.number(), p.startTime(), p.endTime()});
    return edit;
}

// A confirmation that records the plans it was shown and answers as told.
struct Confirmation {
    bool answer = true;
    QList<SchedulePlan> shown;
    // The lambda holds a pointer to this object, so the object must outlive the save that uses it.
    // The answer is read when the plan is shown, which lets a test change it between two saves.
    ConfirmSchedulePlan callback()
    {
        return [this](const SchedulePlan& plan) -> QCoro::Task<bool> {
            shown.append(plan);
            co_return answer;
        };
    }
};

// Exposes the write protocol to show what it does with failures of its own parts.
class ProbeController : public AcademicController {
public:
    using AcademicController::AcademicController;
    using AcademicController::write;
};

} // namespace

TEST_F(AcademicControllerTest, ASemesterWithoutTimetableIsWrittenDirectly)
{
    start();
    Confirmation confirm;
    // An empty first member means a new semester. The name is wrapped in full-width spaces, which
    // must be trimmed as well as ASCII ones; the stored name is checked below without them.
    AcademicController::SemesterEdit edit{std::nullopt, "　2026 秋　", "2026-09-14", "2027-01-10",
                                          "2026-09-14", 16, "Asia/Shanghai",
                                          {{1, "08:00", "08:45"}, {2, "08:55", "09:40"}}};
    ASSERT_TRUE(run(controller->saveSemester(confirm.callback(), edit)));
    EXPECT_TRUE(confirm.shown.isEmpty());
    ASSERT_EQ(controller->semesters().size(), 1);
    const Semester created = controller->semesters().first();
    EXPECT_EQ(created.name(), "2026 秋");
    EXPECT_EQ(created.meta().userId(), kUser);
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE user_id=?", {kUser}), 2);

    // Period 2 keeps its id with a new revision; period 9 is new with the semester's owner.
    const QString secondId = controller->periods(created.id())[1].id();
    edit = editOf(created, controller->periods(created.id()));
    edit.periods[1].end = "09:50";
    edit.periods.append({9, "19:00", "19:45"});
    put(course("c1", "MATH101", "高等数学", created.id())); // courses without rules do not count
    await(controller->load());
    ASSERT_TRUE(run(controller->saveSemester(confirm.callback(), edit)));
    EXPECT_TRUE(confirm.shown.isEmpty());
    const QList<SemesterPeriod> periods = controller->periods(created.id());
    ASSERT_EQ(periods.size(), 3);
    EXPECT_EQ(periods[1].id(), secondId);
    EXPECT_EQ(periods[1].meta().revision(), 2);
    EXPECT_EQ(periods[2].number(), 9);
    EXPECT_EQ(periods[2].meta().userId(), kUser);
    EXPECT_EQ(periods[2].meta().revision(), 1);
    // A fresh load from the database is compared with the snapshot patched in memory. If the patch
    // after a write missed a changed period or revision, the two fingerprints would differ.
    EXPECT_EQ(repository.load().scheduleFingerprint(created.id()),
              controller->snapshot().scheduleFingerprint(created.id()));

    edit.name = "";
    EXPECT_FALSE(run(controller->saveSemester(confirm.callback(), edit)));
    EXPECT_EQ(controller->message(), "请填写学期名称。");
}

TEST_F(AcademicControllerTest, AScheduledSemesterGoesThroughThePlanAndTheConfirmation)
{
    scheduleMath();
    // A second semester with an earlier start date, needed for the order check after the save:
    // with one semester in the list, its order could not go wrong.
    put(term("sem-0", 1, "2026-02-23", "2026-06-30"));
    await(controller->load());
    Confirmation confirm;
    AcademicController::SemesterEdit edit = editOf(*controller->semester("sem-1"), controller->periods("sem-1"));
    edit.periods[0].start = "07:50";

    confirm.answer = false;
    const QString before = dump();
    EXPECT_FALSE(run(controller->saveSemester(confirm.callback(), edit)));
    ASSERT_EQ(confirm.shown.size(), 1);
    // Moving the start of period 1 to 07:50 touches four sessions, and the plan reports them
    // before anything is written.
    EXPECT_EQ(confirm.shown.first().updated(), 4);
    // Declining the plan makes the save return false but is the user's choice, not an error, so no
    // message is set.
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(dump(), before);

    confirm.answer = true;
    // The name is changed along with the period time, so one accepted save has to store both the
    // semester's own fields and the recalculated sessions.
    edit.name = "2026 秋（改）";
    ASSERT_TRUE(run(controller->saveSemester(confirm.callback(), edit)));
    EXPECT_EQ(db.scalar("SELECT name FROM semesters WHERE id='sem-1'").toString(), "2026 秋（改）");
    EXPECT_EQ(SchoolTime::clock(liveSession("2026-09-14").baseStart(), "Asia/Shanghai"), "07:50");
    EXPECT_EQ(repository.load().scheduleFingerprint("sem-1"),
              controller->snapshot().scheduleFingerprint("sem-1"));
    // The semester list keeps its order by start date.
    EXPECT_EQ(controller->semesters().first().id(), "sem-1");

    // A broken period table is refused before anything is shown.
    edit.periods[0].end = "07:00";
    EXPECT_FALSE(run(controller->saveSemester(confirm.callback(), edit)));
    EXPECT_EQ(controller->message(), "第 1 节结束时间须晚于开始时间。");
    // Still two plans, one declined and one accepted: the invalid table was stopped before the
    // confirmation was asked.
    EXPECT_EQ(confirm.shown.size(), 2);
}

TEST_F(AcademicControllerTest, CourseRulesAndTheirTexts)
{
    putTerm();
    put(term("sem-2", 1, "2027-02-22", "2027-06-30"));
    put(term("sem-old", 1, "2026-02-23", "2026-06-30", 16, "Asia/Shanghai", kNow));
    put(course("c-arch", "MATH101", "高等数学", "sem-1", 1, kNow));
    put(course("c-gone", "OLD101", "旧课", "sem-1", 2, std::nullopt, kNow));
    put(course("c-x", "X101", "某课", "sem-2"));
    start();
    // Held as it is stored, in sem-2. The "moved" row pairs this copy with sem-1, and that
    // mismatch is what gets refused.
    const Course moved = *controller->course("c-x");
    using E = AcademicController::CourseEdit;
    struct Case {
        const char* what;
        E edit;
        QString text;
    };
    // Each row is meant to break one rule and names the exact text expected for it. Blank means
    // blank after trimming, so a full-width space or a space and tab count as empty. " MATH101 "
    // is also trimmed before the lookup, otherwise it would slip past the archived course with the
    // same code.
    const Case cases[] = {
        {"no semester", {std::nullopt, "sem-none", "A1", "甲", "", "#5c9273"}, "请先创建学期。"},
        {"archived semester", {std::nullopt, "sem-old", "A1", "甲", "", "#5c9273"}, "请先恢复学期再添加课程。"},
        {"moved", {moved, "sem-1", "X101", "某课", "", "#5c9273"}, "课程不能直接移动到另一学期，请在目标学期新建。"},
        {"blank code", {std::nullopt, "sem-1", "　", "甲", "", "#5c9273"}, "请填写课程编号和名称。"},
        {"blank name", {std::nullopt, "sem-1", "A1", " \t", "", "#5c9273"}, "请填写课程编号和名称。"},
        {"five digits", {std::nullopt, "sem-1", "A1", "甲", "", "#5C927"}, "请选择有效的课程颜色。"},
        {"no hash", {std::nullopt, "sem-1", "A1", "甲", "", "5C9273"}, "请选择有效的课程颜色。"},
        {"archived course's code", {std::nullopt, "sem-1", " MATH101 ", "甲", "", "#5c9273"},
         "该学期已存在此课程编号（包括已归档课程）。"},
        {"deleted course's code", {std::nullopt, "sem-1", "OLD101", "甲", "", "#5c9273"},
         "该学期的课程编号「OLD101」已用于已删除课程。为保留同步身份，请使用其他编号。"},
    };
    const QString before = dump();
    for (const Case& c : cases) {
        EXPECT_FALSE(run(controller->saveCourse(c.edit))) << c.what;
        EXPECT_EQ(controller->message(), c.text) << c.what;
    }
    EXPECT_EQ(dump(), before);
    // The archived c-arch and the live c-x are listed; the deleted c-gone is not, although its
    // code stays reserved.
    EXPECT_EQ(controller->courses().size(), 2);

    // A code has to be unique within its semester, so MATH101 is free in sem-2 even though sem-1
    // has it. Upper-case hex digits in the colour are accepted.
    ASSERT_TRUE(run(controller->saveCourse({std::nullopt, "sem-2", "MATH101", "高数", " 李 ", "#5C9273"})));
    // Codes are compared with case, so math101 can stand beside the archived MATH101 in the same
    // semester.
    ASSERT_TRUE(run(controller->saveCourse({std::nullopt, "sem-1", "math101", "小写", "", "#5c9273"})));
    EXPECT_EQ(controller->message(), std::nullopt);
    QStringList codes;
    for (const Course& c : controller->courses())
        codes.append(c.code());
    // Sorted by code with upper case before lower case, across both semesters and with the
    // archived course included.
    EXPECT_EQ(codes, (QStringList{"MATH101", "MATH101", "X101", "math101"}));
    // One page for each of the two courses saved through the controller; the courses put directly
    // into the database brought none.
    EXPECT_EQ(controller->snapshot().pages().size(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM course_pages WHERE user_id=?", {kUser}), 2);
    EXPECT_EQ(db.scalar("SELECT teacher FROM courses WHERE code='MATH101' AND semester_id='sem-2'").toString(), "李");
}

TEST_F(AcademicControllerTest, ArchiveTogglesAndLabels)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    put(course("c2", "PHYS101", "大学物理"));
    start();
    ASSERT_TRUE(run(controller->archiveSemester(*controller->semester("sem-1"))));
    EXPECT_TRUE(controller->semester("sem-1")->archivedAt().has_value());
    // Archiving the semester also raises the revision of its four periods, so they move in step
    // with it.
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE revision=2"), 4);
    const Course math = *controller->course("c1");
    EXPECT_TRUE(controller->isArchived(math));
    EXPECT_EQ(controller->courseLabel(math), "高等数学 · MATH101 · 2026 秋（已归档）");
    EXPECT_TRUE(controller->choices().isEmpty());
    // Naming a course keeps it among the choices even though its semester is archived; without the
    // id the list is empty.
    EXPECT_EQ(controller->choices(QString("c1")).size(), 1);

    // The same call restores an archived semester. It needs the current copy, since the one used
    // before now has an outdated revision.
    ASSERT_TRUE(run(controller->archiveSemester(*controller->semester("sem-1"))));
    EXPECT_FALSE(controller->semester("sem-1")->archivedAt().has_value());
    EXPECT_EQ(revisionOf("semesters", "sem-1"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE revision=3"), 4);

    // This copy was taken while the semester was archived and is still accepted, because archiving
    // and restoring the semester leave the course's own revision alone.
    ASSERT_TRUE(run(controller->archiveCourse(math)));
    EXPECT_TRUE(controller->course("c1")->archivedAt().has_value());
    EXPECT_EQ(controller->courses().first().id(), "c1"); // replaced in place
    EXPECT_EQ(controller->choices().size(), 1);
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_EQ(revisionOf("courses", "c1"), 3);
    EXPECT_EQ(controller->choices().size(), 2);

    // A course whose semester is missing from the snapshot counts as archived.
    const Course stray = course("c9", "BIO101", "生物", "sem-none");
    // The semester name is left empty in the label, but its separator and the archived mark
    // remain.
    EXPECT_EQ(controller->courseLabel(stray), "生物 · BIO101 · （已归档）");
}

TEST_F(AcademicControllerTest, AFailedWriteLeavesSnapshotAndDatabaseUnchanged)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    start();
    const Course math = *controller->course("c1");
    // This write makes the local copy stale: math still carries the revision from before it, which
    // the next archive attempt runs into.
    ASSERT_TRUE(run(controller->archiveCourse(math)));
    const QString before = dump();
    const QString fingerprint = controller->snapshot().scheduleFingerprint("sem-1");

    // A stale copy: the repository's state error is shown as it is.
    EXPECT_FALSE(run(controller->archiveCourse(math)));
    EXPECT_EQ(controller->message(), "记录已变化，请重新打开后重试。");
    // The closed write gate: a database error becomes the fixed sentence.
    DataSpaceStore::pauseWrites(db);
    // Uses the current copy, so the paused writes are the sole reason for failure and not an old
    // revision.
    EXPECT_FALSE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_EQ(controller->message(), kWriteFailed);
    DataSpaceStore::resumeWrites(db);

    EXPECT_EQ(dump(), before);
    EXPECT_EQ(controller->snapshot().scheduleFingerprint("sem-1"), fingerprint);
    // The busy flag must be released on the failure path too; left set, it would make the
    // controller refuse later writes without a message.
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->reminderSourceReady());
}

TEST_F(AcademicControllerTest, WritesAreRefusedSilentlyWhileBusyOrBeforeLoading)
{
    putTerm();
    // Built by hand instead of through start(), so that the first write meets a controller that
    // has not loaded yet.
    controller = std::make_unique<AcademicController>(repository, store, kUser, clock, ids);
    EXPECT_FALSE(run(controller->archiveSemester(term())));
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(revisionOf("semesters", "sem-1"), 1);
    await(controller->load());

    // While the first write runs (busy, notified), a second one and a load are refused.
    std::optional<bool> second;
    int loads = 0;
    QObject::connect(controller.get(), &AcademicController::changed, controller.get(), [&] {
        // The slot runs inside the first write, when the controller announces that it is busy.
        // Once second has a value the block is not entered again, so the nested calls are made
        // once and the signal at the end of the write does not repeat them.
        if (controller->busy() && !second) {
            second = await(controller->saveCourse({std::nullopt, "sem-1", "B1", "乙", "", "#5c9273"}));
            await(controller->load());
            ++loads;
        }
    });
    ASSERT_TRUE(run(controller->saveCourse({std::nullopt, "sem-1", "A1", "甲", "", "#5c9273"})));
    // Holds false rather than no value, which proves that the nested save ran and was refused.
    EXPECT_EQ(second, false);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(controller->courses().size(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM courses"), 1);
}

TEST_F(AcademicControllerTest, ACommittedWriteWhosePatchFailsReloadsAndCountsAsSaved)
{
    putTerm();
    ProbeController probe(repository, store, kUser, clock, ids);
    await(probe.load());
    const Course added = course("c1", "MATH101", "高等数学");
    // The first function stores the data and the second patches the snapshot. Here the second
    // throws after the commit, so the write still returns true, and a reload brings c1 into the
    // snapshot in place of the patch. Reporting failure would invite the user to save the same
    // course twice.
    EXPECT_TRUE(probe.write([&] { repository.saveCourse(added, page("p1", "c1")); },
                            [] { throw std::runtime_error("patch"); }));
    EXPECT_EQ(probe.courses().size(), 1);
    EXPECT_FALSE(probe.message().has_value());
    EXPECT_FALSE(probe.busy());

    // A format error raised inside a write is shown as it is.
    EXPECT_FALSE(probe.write([] { throw FormatError(QStringLiteral("单个附件最多 20 MB。")); }, [] {}));
    EXPECT_EQ(probe.message(), "单个附件最多 20 MB。");
}

TEST_F(AcademicControllerTest, AFailedLoadKeepsTheOldSnapshot)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    start();
    // Created after start(), so the signals of the first load are not counted.
    QSignalSpy spy(controller.get(), &AcademicController::changed);
    insertRow("course_sessions", manualSession("m1", "c1", 1).toMap());
    // A JSON array in this column makes the row unreadable, so the next load fails on it.
    db.execute("UPDATE course_sessions SET override_patch='[]' WHERE id='m1'");
    await(controller->load());
    EXPECT_TRUE(controller->loadFailed());
    EXPECT_EQ(controller->message(), "课程数据读取失败，请重试。");
    // loaded() stays true after the failure because the earlier snapshot is still usable. The
    // course remains and the bad session is absent, so nothing from the failed load was taken
    // over.
    EXPECT_TRUE(controller->loaded());
    EXPECT_EQ(controller->courses().size(), 1);
    EXPECT_TRUE(controller->snapshot().sessions().isEmpty());
    // A single load announces itself twice, even when it fails.
    EXPECT_EQ(spy.count(), 2);

    controller->dispose();
    await(controller->load());
    // After dispose() a load has no effect: the controller no longer counts as loaded, and neither
    // call sends a signal.
    EXPECT_FALSE(controller->loaded());
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(AcademicControllerTest, TheDefaultSemesterIsTodaysOrTheLatestOpenOne)
{
    put(Semester(header("autumn"), "秋", "2026-09-07", "2027-01-20", "2026-09-07", "Asia/Shanghai", 20));
    // Archived through the last argument. It covers the March date below and must be passed over
    // all the same.
    put(Semester(header("later"), "春", "2027-02-22", "2027-07-10", "2027-02-22", "Asia/Shanghai", 20,
                 kNow));
    put(Semester(header("early"), "夏", "2026-07-01", "2026-08-31", "2026-06-29", "Asia/Shanghai", 10));
    start();
    const qint64 sept14 = SchoolTime::resolve("2026-09-14", "12:00", "Asia/Shanghai");
    EXPECT_EQ(controller->defaultCourseSemester(sept14)->id(), "autumn");
    const qint64 august = SchoolTime::resolve("2026-08-10", "12:00", "Asia/Shanghai");
    EXPECT_EQ(controller->defaultCourseSemester(august)->id(), "early");
    const qint64 march = SchoolTime::resolve("2027-03-01", "12:00", "Asia/Shanghai");
    // 1 March 2027 lies in the archived "later", and no open semester contains it. The fallback is
    // the open semester with the latest dates, so "autumn" wins over "early".
    EXPECT_EQ(controller->defaultCourseSemester(march)->id(), "autumn");
}

TEST_F(AcademicControllerTest, ACommittedReviewReplacesTheHeldOneUnlessOlder)
{
    scheduleMath();
    const CourseSession first = liveSession("2026-09-14");
    put(CourseContent(header("k1"), first.id(), "极限", "", 0));
    put(ReviewItem(header("ri1", 2), "k1", ReviewStatus::inProgress, std::nullopt, std::nullopt));
    await(controller->load());
    QSignalSpy spy(controller.get(), &AcademicController::changed);
    // Revision 1 is older than the held revision 2, so it is dropped without a signal. This keeps
    // a late delivery from undoing a newer state.
    controller->acceptCommittedReview(ReviewItem(header("ri1", 1), "k1", ReviewStatus::reviewed, kNow, std::nullopt));
    EXPECT_EQ(controller->snapshot().reviews().first().status(), ReviewStatus::inProgress);
    EXPECT_EQ(spy.count(), 0);
    controller->acceptCommittedReview(ReviewItem(header("ri1", 3), "k1", ReviewStatus::reviewed, kNow, std::nullopt));
    // Still one review after revision 3 arrives: the held item with the same id was replaced, not
    // joined by a second one.
    ASSERT_EQ(controller->snapshot().reviews().size(), 1);
    EXPECT_EQ(controller->snapshot().reviews().first().status(), ReviewStatus::reviewed);
    EXPECT_EQ(spy.count(), 1);
}
