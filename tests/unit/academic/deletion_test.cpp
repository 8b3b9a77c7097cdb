/*
 * Checks how courses and semesters are deleted with all that hangs below them, first on the
 * repositories and then through the controller. A preview returns a plan with row counts per table
 * and a digest of the rows, and the deletion takes that plan and refuses if the rows differ by
 * then. Deleting marks rows with deleted_at, raises their revision and empties the page bodies,
 * but leaves week rows, attachments and import records in place. Attachment files are purged in a
 * separate step afterwards, which only works once their course is deleted and no other page links
 * to them.
 */
#include "support/academic/academic_controller_fixture.h"
#include "data/academic/sqlite_course_deletion_repository.h"
#include "support/fake_attachment_store.h"

namespace velorin::test {
namespace {

// 2026-09-02 00:00 UTC, after every seeded row.
constexpr qint64 kLater = kNow + 86'400'000LL;

// Builds a raw row for the tasks table. An absent optional becomes an empty QVariant, which is
// stored as NULL: without a course the task belongs to no subtree, and without a deletion time it
// is live. Passing a review item also fills the visibility window, from kNow to kLater; other
// tasks leave both ends NULL.
RowMap taskRow(const QString& id, const std::optional<QString>& courseId,
               std::optional<qint64> deletedAt = std::nullopt, const QString& category = "study",
               const std::optional<QString>& reviewItemId = std::nullopt,
               const QString& owner = kUser)
{
    return RowMap{{"id", id},
                  {"title", QString(QStringLiteral("任务 ") + id)},
                  {"notes", QString()},
                  {"category", category},
                  {"status", QStringLiteral("todo")},
                  {"created_at", qint64(1'000)},
                  {"updated_at", qint64(1'001)},
                  {"user_id", owner},
                  {"course_id", courseId ? QVariant(*courseId) : QVariant()},
                  {"deleted_at", deletedAt ? QVariant(*deletedAt) : QVariant()},
                  {"revision", qint64(1)},
                  {"review_item_id", reviewItemId ? QVariant(*reviewItemId) : QVariant()},
                  {"visible_from", reviewItemId ? QVariant(kNow) : QVariant()},
                  {"visible_until", reviewItemId ? QVariant(kLater) : QVariant()}};
}

// Semester sem-1 with course c1 holding one row of every table below a course, course c2 with
// its page, a plain task and an import record; the deletion tests take c1 or sem-1 apart.
class DeletionTest : public AcademicDatabaseTest {
protected:
    // Rows go in after the rows whose ids they hold, for example the template and task-hw before
    // the assignment instance that names both. The expected counts further down follow from this
    // data, so an added row changes several tests.
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(day("d1", "2026-10-01", CalendarEffect::noClass));
        put(course("c1", "MATH101", "高等数学"));
        // The link is plain text in the body. The attachment row a1 is added further down, and the
        // purge tests depend on links of this form.
        put(page("p1", "c1", "讲义 [a1](attachment:a1)"));
        put(course("c2", "PHYS101", "大学物理"));
        put(page("p2", "c2", "物理"));
        put(rule("r1", "c1", 1, weeks(1, 4)));
        put(manualSession("s1", "c1", 1));
        put(knowledgePoint("k1", "s1"));
        put(ReviewItem(header("rv1"), "k1", ReviewStatus::notReviewed, std::nullopt, std::nullopt));
        insertRow("assignment_templates",
                  {{"id", "t1"}, {"created_at", qint64(1'000)}, {"updated_at", qint64(1'001)},
                   {"user_id", kUser}, {"deleted_at", QVariant()}, {"revision", qint64(1)},
                   {"course_id", "c1"}, {"title_pattern", "习题 {week}"}, {"notes_pattern", ""},
                   {"due_week_offset", qint64(0)}, {"due_weekday", qint64(5)}, {"due_time", "23:59"},
                   {"due_period", QVariant()}, {"period_edge", QVariant()},
                   {"calendar_policy", "fixed_date"}, {"enabled", qint64(1)}});
        // Two week rows without a header of their own, counted by the previews but not marked by a
        // deletion.
        for (qint64 week : {1, 2})
            db.execute("INSERT INTO assignment_template_weeks (template_id, week_number) VALUES ('t1', ?)", {week});
        insertRow("tasks", taskRow("task-hw", QStringLiteral("c1"), std::nullopt, "assignment"));
        insertRow("assignment_instances",
                  {{"id", "i1"}, {"created_at", qint64(1'000)}, {"updated_at", qint64(1'001)},
                   {"user_id", kUser}, {"deleted_at", QVariant()}, {"revision", qint64(1)},
                   {"course_id", "c1"}, {"task_id", "task-hw"}, {"template_id", "t1"},
                   {"source_week", qint64(1)}, {"base_values", "{}"}, {"overridden_fields", "[]"},
                   {"base_template_revision", qint64(1)}});
        insertRow("tasks", taskRow("task-review", QStringLiteral("c1"), std::nullopt, "study",
                                   QStringLiteral("rv1")));
        // Already deleted at kNow. It must be missing from the counts and keep its old deletion
        // time, yet the digest covers it, as the case that restores it shows.
        insertRow("tasks", taskRow("task-old", QStringLiteral("c1"), kNow));
        insertRow("tasks", taskRow("task-free", std::nullopt));
        insertRow("tasks", taskRow("task-c2", QStringLiteral("c2")));
        insertRow("exams", Exam(header("e1"), "c1", "期末", "A101", "", ExamType::finalExam,
                                1797728400000LL, 1797728400000LL + 7'200'000).toMap());
        put(attachment("a1", "p1"));
        insertRow("import_batches",
                  {{"id", "b1"}, {"semester_id", "sem-1"}, {"created_at", kNow}, {"file_name", "课表.xlsx"},
                   {"file_hash", "h"}, {"normalized_digest", "d"}, {"template_version", qint64(1)},
                   {"summary", "{}"}});
        // The clock moves only after the rows are in, so a deleted_at or updated_at equal to
        // kLater must have been written by the deletion under test.
        clock.set(kLater);
    }

    // Reads without a filter on deleted_at, so it also returns a course that has just been
    // deleted; the row itself must exist, since first() needs one.
    Course storedCourse(const QString& id)
    {
        return Course::fromMap(db.query("SELECT * FROM courses WHERE id=?", {id}).first());
    }
    Semester storedSemester()
    {
        return Semester::fromMap(db.query("SELECT * FROM semesters WHERE id='sem-1'").first());
    }
    // Every row of every table the deletions look at, to show that a refusal changed nothing.
    QString everything()
    {
        // A refusal is only proved harmless for the tables read here. If a deletion starts to
        // write to another table, that table has to be added unless dump() already covers it.
        return dump() + tableRows(db, {"course_contents", "review_items", "assignment_templates",
                                       "assignment_template_weeks", "assignment_instances", "tasks",
                                       "exams", "import_batches"});
    }
    QStringList liveIds(const QString& table)
    {
        // The table name is joined into the SQL because a name cannot be bound as a parameter. The
        // table needs an id and a deleted_at column, and sorting by id lets callers compare with a
        // fixed list.
        QStringList ids;
        for (const RowMap& row : db.query(QStringLiteral("SELECT id FROM ") + table
                                          + QStringLiteral(" WHERE deleted_at IS NULL ORDER BY id")))
            ids.append(row.value("id").toString());
        return ids;
    }

    // Both work on the fixture's own database and clock. They are built before SetUp moves the
    // clock, yet their deletions carry kLater, so the time is read when a deletion runs.
    SqliteCourseDeletionRepository courses{db, clock};
    SqliteSemesterDeletionRepository semesters{db, clock};
};

// Compares the counts of a course, of the whole semester and of an almost empty course.
TEST_F(DeletionTest, PreviewCountsLiveRowsOfEveryTableInOrder)
{
    const CourseDeletionPlan plan = courses.preview(storedCourse("c1"));
    // Two tasks and not three: task-hw and task-review count, while task-old is already deleted.
    // The four rule weeks come from weeks 1 to 4 of r1.
    const DeletionCounts courseCounts{
        {"courses", 1}, {"course_pages", 1}, {"course_rules", 1}, {"course_sessions", 1},
        {"course_contents", 1}, {"review_items", 1}, {"assignment_templates", 1},
        {"assignment_instances", 1}, {"tasks", 2}, {"exams", 1}, {"course_rule_weeks", 4},
        {"assignment_template_weeks", 2}, {"local_attachments", 1}};
    EXPECT_EQ(plan.counts, courseCounts);
    EXPECT_EQ(plan.digest.size(), 64);

    const SemesterDeletionPlan semesterPlan = semesters.preview(storedSemester());
    // The semester adds c2 with its page and task-c2, so tasks rise from 2 to 3, while task-free
    // belongs to no course and stays out. The import record is counted too, although the deletion
    // keeps it.
    const DeletionCounts semesterCounts{
        {"semesters", 1}, {"semester_periods", 4}, {"calendar_exceptions", 1}, {"courses", 2},
        {"course_pages", 2}, {"course_rules", 1}, {"course_sessions", 1}, {"course_contents", 1},
        {"review_items", 1}, {"assignment_templates", 1}, {"assignment_instances", 1},
        {"tasks", 3}, {"exams", 1}, {"course_rule_weeks", 4}, {"assignment_template_weeks", 2},
        {"local_attachments", 1}, {"import_batches", 1}};
    EXPECT_EQ(semesterPlan.counts, semesterCounts);
    QStringList courseIds;
    for (const Course& c : semesterPlan.courses)
        courseIds.append(c.id());
    EXPECT_EQ(courseIds, (QStringList{"c1", "c2"}));

    // A course without rows below it: itself and its page.
    put(course("c3", "CHEM101", "化学"));
    put(page("p3", "c3"));
    const CourseDeletionPlan empty = courses.preview(storedCourse("c3"));
    // Tables without rows are listed with zero, so the list has the same 13 entries for a course
    // with nothing below it.
    for (const auto& [table, count] : empty.counts)
        EXPECT_EQ(count, table == "courses" || table == "course_pages" ? 1 : 0) << table.toStdString();
    EXPECT_EQ(empty.counts.size(), 13);
    // Unchanged rows give the same digest each time. The deletion depends on this when it compares
    // a plan with the current state.
    EXPECT_EQ(courses.preview(storedCourse("c3")).digest, empty.digest);
    EXPECT_NE(empty.digest, plan.digest);
}

TEST_F(DeletionTest, PreviewRefusesAChangedCourseOrAnotherOwnersRow)
{
    const Course c1 = storedCourse("c1");
    // Keeps the original header and so the same revision; only the name differs. The refusal shows
    // that the preview compares the fields and not just id and revision.
    const Course renamed(c1.meta(), c1.semesterId(), c1.code(), "线性代数", c1.teacher(), c1.color(),
                         c1.archivedAt());
    const Course missing(header("c-none"), "sem-1", "X1", "不存在", "", "#5c9273", std::nullopt);
    EXPECT_EQ(stateErrorText([&] { courses.preview(renamed); }), "课程已变化或已删除，请重新打开后重试。");
    EXPECT_EQ(stateErrorText([&] { courses.preview(missing); }), "课程已变化或已删除，请重新打开后重试。");
    const Semester sem = storedSemester();
    const Semester otherName(sem.meta(), "2027 春", sem.startDate(), sem.endDate(), sem.week1Monday(),
                             sem.timezone(), sem.weekCount(), sem.archivedAt());
    EXPECT_EQ(stateErrorText([&] { semesters.preview(otherName); }), "学期已变化或已删除，请重新打开后重试。");

    // One deleted row of another owner deep in the subtree is enough.
    asOtherOwner([&] {
        // Inserted under the other owner and already deleted at kNow, so it would not show up in
        // any count. The ownership check still has to find it, for the course as well as for the
        // semester that contains the course.
        insertRow("tasks", taskRow("task-foreign", QStringLiteral("c1"), kNow, "study", std::nullopt, kOtherUser));
    });
    const QString before = everything();
    EXPECT_EQ(stateErrorText([&] { courses.preview(c1); }), "课程关联资料归属不一致，未删除任何资料。");
    EXPECT_EQ(stateErrorText([&] { semesters.preview(sem); }), "学期关联资料归属不一致，未删除任何资料。");
    // A preview only reads, so the database must be the same after all refusals.
    EXPECT_EQ(everything(), before);
}

TEST_F(DeletionTest, CourseDeletionMarksTheSubtreeAndEmptiesThePage)
{
    // Preview and deletion follow each other directly, so nothing can make the plan stale and the
    // test sees the plain success path.
    const CourseDeletionResult result = courses.deleteCourse(courses.preview(storedCourse("c1")));

    for (const char* table : {"courses", "course_pages", "course_rules", "course_sessions",
                              "course_contents", "review_items", "assignment_templates",
                              "assignment_instances", "exams"}) {
        // Each of these tables holds one row of c1. All must share the deletion time kLater and
        // stand at revision 2, which is the seeded 1 plus a single step; a second write to the
        // same row would show as 3.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)
                            + QStringLiteral(" WHERE deleted_at=? AND updated_at=? AND revision=2"),
                        {kLater, kLater}),
                  1)
            << table;
    }
    EXPECT_EQ(liveIds("courses"), QStringList{"c2"});
    EXPECT_EQ(liveIds("course_pages"), QStringList{"p2"});
    // The text of the deleted course's page is wiped, while the page of c2 keeps its body.
    EXPECT_EQ(db.scalar("SELECT body_markdown FROM course_pages WHERE id='p1'").toString(), "");
    EXPECT_EQ(db.scalar("SELECT body_markdown FROM course_pages WHERE id='p2'").toString(), "物理");
    EXPECT_EQ(liveIds("tasks"), (QStringList{"task-c2", "task-free"}));
    // A task deleted before keeps its deletion time and revision.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id='task-old' AND deleted_at=? AND revision=1", {kNow}), 1);
    // Rows without a header stay.
    EXPECT_EQ(count("SELECT count(*) FROM course_rule_weeks"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM assignment_template_weeks"), 2);
    // The attachment row stays after its course is gone. It is what pendingAttachments later
    // finds, so removing it here would leave the file without a record.
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments"), 1);

    QStringList snapshotCourses;
    for (const Course& c : result.snapshot.courses())
        snapshotCourses.append(c.id());
    EXPECT_EQ(snapshotCourses, QStringList{"c2"});
    QStringList tasks;
    // The result carries the remaining live tasks together with the new snapshot, so a caller can
    // replace both from one deletion. The ids are sorted before the comparison, which leaves their
    // order open.
    for (const VeloTask& task : result.tasks)
        tasks.append(task.id());
    tasks.sort();
    EXPECT_EQ(tasks, (QStringList{"task-c2", "task-free"}));

    // A second plan made before the deletion finds the course gone.
    EXPECT_EQ(stateErrorText([&] { courses.preview(storedCourse("c1")); }),
              "课程已变化或已删除，请重新打开后重试。");
}

// Each case makes a plan, changes one thing behind its back and then confirms. The deletion must
// refuse with the right text and leave the edit as it was.
TEST_F(DeletionTest, AnEditBetweenPreviewAndConfirmRefusesTheDeletion)
{
    // The semester flag picks which of the two deletions a case runs; text is the full message
    // expected from it.
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool semester;
        QString text;
    };
    // Several edits touch no revision at all: a dropped week row, a renamed attachment, a new
    // title for task-c2. They are caught because the digest covers row contents. A change to the
    // course or semester row itself is reported with a text of its own, different from the one for
    // related rows.
    const Case cases[] = {
        {"deleted task restored", [&] { db.execute("UPDATE tasks SET deleted_at=NULL, revision=2 WHERE id='task-old'"); },
         false, "关联资料已变化，请重新查看删除范围后再确认。"},
        {"new session", [&] { put(manualSession("s2", "c1", 2)); }, false,
         "关联资料已变化，请重新查看删除范围后再确认。"},
        {"rule week dropped", [&] { db.execute("DELETE FROM course_rule_weeks WHERE week_number=4"); }, false,
         "关联资料已变化，请重新查看删除范围后再确认。"},
        {"attachment renamed", [&] { db.execute("UPDATE local_attachments SET display_name='新' WHERE id='a1'"); },
         false, "关联资料已变化，请重新查看删除范围后再确认。"},
        {"course renamed", [&] { db.execute("UPDATE courses SET name='线代', revision=2 WHERE id='c1'"); }, false,
         "课程已变化或已删除，请重新打开后重试。"},
        {"task of another course", [&] { db.execute("UPDATE tasks SET title='改' WHERE id='task-c2'"); }, true,
         "学期或关联资料已变化，请重新查看删除范围后再确认。"},
        {"new import record",
         [&] {
             insertRow("import_batches",
                       {{"id", "b2"}, {"semester_id", "sem-1"}, {"created_at", kNow}, {"file_name", "x.xlsx"},
                        {"file_hash", "h"}, {"normalized_digest", "d"}, {"template_version", qint64(1)},
                        {"summary", "{}"}});
         },
         true, "学期或关联资料已变化，请重新查看删除范围后再确认。"},
        {"semester archived", [&] { db.execute("UPDATE semesters SET archived_at=1, revision=2"); }, true,
         "学期已变化或已删除，请重新打开后重试。"},
    };
    // All cases run on one database and their edits add up. That is harmless because the plan is
    // made anew in each turn, so only the edit of that turn lies between preview and confirmation.
    for (const Case& c : cases) {
        // Exactly one of the two plans is set, and the confirmation below chooses by testing
        // coursePlan.
        const std::optional<CourseDeletionPlan> coursePlan =
            c.semester ? std::nullopt : std::optional(courses.preview(storedCourse("c1")));
        const std::optional<SemesterDeletionPlan> semesterPlan =
            c.semester ? std::optional(semesters.preview(storedSemester())) : std::nullopt;
        const QString beforeEdit = everything();
        c.edit();
        const QString edited = everything();
        // Guards the case itself: an UPDATE that matched no row would leave nothing to detect, and
        // the refusal would then be tested against no change.
        EXPECT_NE(edited, beforeEdit) << c.what;
        EXPECT_EQ(stateErrorText([&] {
                      if (coursePlan)
                          courses.deleteCourse(*coursePlan);
                      else
                          semesters.deleteSemester(*semesterPlan);
                  }),
                  c.text)
            << c.what;
        // Compared with the state after the edit, not before it: the refusal must neither delete
        // anything nor undo what the other change wrote.
        EXPECT_EQ(everything(), edited) << c.what;
    }
}

// A second semester with its own course and page stands beside sem-1, so the lists below show that
// the deletion stops at the semester's edge.
TEST_F(DeletionTest, SemesterDeletionKeepsItsImportHistoryAndEverythingOutside)
{
    put(term("sem-2", 1, "2027-02-22", "2027-07-04", 18, "Asia/Shanghai", std::nullopt, "2027 春"));
    put(course("c9", "ART101", "美术", "sem-2"));
    put(page("p9", "c9"));
    const SemesterDeletionResult result = semesters.deleteSemester(semesters.preview(storedSemester()));

    EXPECT_EQ(liveIds("semesters"), QStringList{"sem-2"});
    EXPECT_EQ(liveIds("semester_periods"), QStringList{});
    EXPECT_EQ(liveIds("calendar_exceptions"), QStringList{});
    EXPECT_EQ(liveIds("courses"), QStringList{"c9"});
    EXPECT_EQ(liveIds("course_pages"), QStringList{"p9"});
    EXPECT_EQ(liveIds("tasks"), QStringList{"task-free"});
    // Counts over the whole table: the pages p1 and p2 had text before, and both must be empty
    // now.
    EXPECT_EQ(count("SELECT count(*) FROM course_pages WHERE body_markdown<>''"), 0);
    // The import record still names sem-1. It is kept as history and is not marked, although the
    // preview counted it.
    EXPECT_EQ(count("SELECT count(*) FROM import_batches"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM semester_periods WHERE deleted_at=? AND revision=2", {kLater}), 4);
    EXPECT_EQ(result.snapshot.semesters().size(), 1);
    // Stops the test here if the list is empty, because first() below needs an element.
    ASSERT_EQ(result.tasks.size(), 1);
    EXPECT_EQ(result.tasks.first().id(), "task-free");
}

TEST_F(DeletionTest, PagesAlreadyDeletedAreEmptiedOnceAndNotTouchedAgain)
{
    // A page deleted earlier that still holds a body gets emptied under its own deletion time.
    db.execute("UPDATE course_pages SET deleted_at=?, revision=2 WHERE id='p2'", {kNow});
    // c2 itself is live, so the semester deletion reaches its page p2, which was marked earlier at
    // kNow but still has its text.
    semesters.deleteSemester(semesters.preview(storedSemester()));
    // The page keeps kNow as its deletion time and only loses its body. That write takes the
    // revision from 2 to 3.
    EXPECT_EQ(count("SELECT count(*) FROM course_pages WHERE id='p2' AND deleted_at=? AND body_markdown='' "
                    "AND revision=3",
                    {kNow}),
              1);
}

// Purging is its own step after a deletion: it removes the file through a callback and then the
// row. The test goes through the refusals first and one successful purge last.
TEST_F(DeletionTest, PendingAttachmentsOfDeletedCoursesArePurgedOnce)
{
    FakeAttachmentStore store;
    store.files.insert(store.file(attachment("a1", "p1")), "pdf");
    // The repository does not know the file store; it is handed this function. A failure thrown in
    // here has to reach the caller of purgeAttachment.
    const auto removeFile = [&](const LocalAttachment& a) { store.removeManaged(a); };
    EXPECT_TRUE(courses.pendingAttachments().isEmpty());
    // A live course's attachment is not pending.
    EXPECT_EQ(stateErrorText([&] { courses.purgeAttachment(attachment("a1", "p1"), removeFile); }),
              "附件或课程已变化，未清理此文件。");

    // c2's page links to a1 (a Markdown copy) and c1's page owns a2 nobody links to.
    db.execute("UPDATE course_pages SET body_markdown='复制 ![](attachment:a1)' WHERE id='p2'");
    put(attachment("a2", "p1"));
    store.files.insert(store.file(attachment("a2", "p1")), "png");
    courses.deleteCourse(courses.preview(storedCourse("c1")));

    const QList<LocalAttachment> pending = courses.pendingAttachments();
    // The entries are used by position below: a1, which c2's page still links to, comes first, and
    // a2, which can go, second.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].toMap(), attachment("a1", "p1").toMap());
    EXPECT_EQ(pending[1].id(), "a2");

    // a1 belongs to the deleted c1, but the live page p2 holds a copied link to it. Removing the
    // file would break that page, so file and row are kept.
    EXPECT_EQ(stateErrorText([&] { courses.purgeAttachment(pending[0], removeFile); }),
              "仍有其他主页引用此附件，已保留文件。");
    // Same id as the stored a2, but with another display name. The purge compares the given
    // attachment with the stored row and refuses when they differ.
    const LocalAttachment renamed("a2", "p1", "改名.png", "attachments/a2.pdf", false, 5'000);
    EXPECT_EQ(stateErrorText([&] { courses.purgeAttachment(renamed, removeFile); }),
              "附件或课程已变化，未清理此文件。");
    // A failing removal keeps the row.
    store.failRemoval = QStringLiteral("磁盘忙");
    EXPECT_EQ(stateErrorText([&] { courses.purgeAttachment(pending[1], removeFile); }), "磁盘忙");
    store.failRemoval.reset();
    // Both rows and both files are still there, which covers the failed removal as well as the
    // refusals before it. Since the row survives, the purge can be tried again.
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments"), 2);
    EXPECT_TRUE(store.removed.isEmpty());

    courses.purgeAttachment(pending[1], removeFile);
    EXPECT_EQ(store.removed, QStringList{"a2"});
    EXPECT_FALSE(store.files.contains(store.file(pending[1])));
    EXPECT_TRUE(store.files.contains(store.file(pending[0])));
    EXPECT_EQ(count("SELECT count(*) FROM local_attachments WHERE id='a2'"), 0);
    // A repeated purge is refused as changed because the row is gone; it does not pass silently as
    // already done.
    EXPECT_EQ(stateErrorText([&] { courses.purgeAttachment(pending[1], removeFile); }),
              "附件或课程已变化，未清理此文件。");
}

// Equal digests show that the repositories handed out by the academic repository read the same
// rows as the ones built directly in the fixture.
TEST_F(DeletionTest, TheAcademicRepositoryGivesDeletionRepositoriesOverItsDatabase)
{
    SqliteAcademicRepository academic(db, clock);
    const CourseDeletionPlan plan = academic.courseDeletion().preview(storedCourse("c1"));
    EXPECT_EQ(plan.digest, courses.preview(storedCourse("c1")).digest);
    EXPECT_EQ(academic.semesterDeletion().preview(storedSemester()).digest,
              semesters.preview(storedSemester()).digest);
}

// Course c1 (page p1 with attachments a1, a2) and c2 whose page links to a1, in a loaded controller.
class DeletionControllerTest : public AcademicControllerTest {
protected:
    void SetUp() override
    {
        // The rows are written first and the controller is started last, so that it loads all of
        // them. A row inserted after start() is in the database but has not come to the controller
        // through this load.
        AcademicControllerTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(page("p1", "c1", "[a1](attachment:a1) [a2](attachment:a2)"));
        put(course("c2", "PHYS101", "大学物理"));
        put(page("p2", "c2", "复制 [a1](attachment:a1)"));
        for (const char* id : {"a1", "a2"}) {
            put(attachment(id, "p1"));
            store.files.insert(store.file(attachment(id, "p1")), "pdf");
        }
        insertRow("tasks", taskRow("task-hw", QStringLiteral("c1")));
        insertRow("tasks", taskRow("task-free", std::nullopt));
        start();
    }
};

// Runs the whole path a user takes: preview, delete, clean up with one attachment held back, and
// clean up again after the link is gone.
TEST_F(DeletionControllerTest, DeletingACourseReplacesTheSnapshotAndCleanupReportsWhatStays)
{
    const std::optional<CourseDeletionPlan> plan = controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(deletionCount(plan->counts, "tasks"), 1);
    EXPECT_EQ(deletionCount(plan->counts, "local_attachments"), 2);
    // The attachments of a live course do not count, so this turns true only after the deletion
    // below.
    EXPECT_FALSE(controller->hasDeletedCourseAttachments());

    // Returns its result directly, while the clean-up further down is a task that run() has to
    // wait for.
    const std::optional<CourseDeletionResult> result = controller->deleteCourse(*plan);
    ASSERT_TRUE(result.has_value()) << controller->message().value_or("").toStdString();
    EXPECT_FALSE(controller->course("c1").has_value());
    EXPECT_TRUE(controller->course("c2").has_value());
    ASSERT_EQ(result->tasks.size(), 1);
    EXPECT_EQ(result->tasks.first().id(), "task-free");
    EXPECT_TRUE(controller->hasDeletedCourseAttachments());

    // a2 goes; a1 stays because c2's page still links to it.
    EXPECT_FALSE(run(controller->cleanupDeletedCourseAttachments()));
    // Built from three parts: the number of attachments left, the repository's reason for keeping
    // a1, and the hint on where to try again. The same text must appear as message and as notice.
    const QString text = "课程已删除，还有 1 个本机附件未清理。仍有其他主页引用此附件，已保留文件。"
                         " 可在「我的课程」点击「清理已删除课程附件」重试。";
    EXPECT_EQ(controller->message(), text);
    EXPECT_EQ(controller->notice(), text);
    // Leftover files are no reason to stop reminders, so the source has to stay ready after a
    // partly failed clean-up.
    EXPECT_TRUE(controller->reminderSourceReady());
    EXPECT_EQ(store.removed, QStringList{"a2"});
    EXPECT_EQ(controller->snapshot().attachments().size(), 1);
    EXPECT_TRUE(controller->hasDeletedCourseAttachments());

    // Once the link is gone, the next clean-up purges the rest.
    db.execute("UPDATE course_pages SET body_markdown='' WHERE id='p2'");
    // The link was removed by plain SQL, past the controller, and the clean-up still notices it.
    // So it judges links by the database and not by the pages held in memory.
    EXPECT_TRUE(run(controller->cleanupDeletedCourseAttachments()));
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_FALSE(controller->hasDeletedCourseAttachments());
    // The store's list grows over both runs: a2 went in the first, a1 only in the second.
    EXPECT_EQ(store.removed, (QStringList{"a2", "a1"}));
}

// Three failures in a row at different stages: a stale plan, an error while the deletion is
// already running, and a changed course at the preview. In each one the message must be the text
// of the error itself.
TEST_F(DeletionControllerTest, RefusalsAndErrorsInsideTheDeletionAreShownAsTheyAre)
{
    const Semester semester = *controller->semester("sem-1");
    const std::optional<SemesterDeletionPlan> plan = controller->previewSemesterDeletion(semester);
    ASSERT_TRUE(plan.has_value());
    // Added straight to the database after the preview, so the plan's digest no longer fits the
    // rows of the semester.
    insertRow("tasks", taskRow("task-new", QStringLiteral("c2")));
    // Adds id, deletion time and revision of each task to dump(), so that a task marked by a
    // refused deletion would show up in the comparison.
    const auto state = [&]() -> QString {
        QString text;
        for (const RowMap& row : db.query("SELECT id, deleted_at, revision FROM tasks ORDER BY id"))
            text += row.value("id").toString() + row.value("deleted_at").toString() + row.value("revision").toString();
        return text + dump();
    };
    const QString before = state();
    EXPECT_FALSE(controller->deleteSemester(*plan).has_value());
    EXPECT_EQ(controller->message(), "学期或关联资料已变化，请重新查看删除范围后再确认。");
    EXPECT_TRUE(controller->semester("sem-1").has_value());
    EXPECT_EQ(state(), before);

    // A task row that cannot be read back fails the deletion with its own format error.
    RowMap broken = taskRow("task-broken", std::nullopt);
    // A due time that VeloTask::fromMap refuses. The test catches that error itself to learn its
    // text, so the expected message is not written out here.
    broken.insert("due_at", qint64(9'000'000'000'000'000LL));
    QString formatText;
    try {
        VeloTask::fromMap(broken);
    } catch (const FormatError& error) {
        formatText = error.text();
    }
    // If fromMap ever accepted this value, the steps below would no longer test a failing
    // deletion, so the test stops here.
    ASSERT_FALSE(formatText.isEmpty());
    insertRow("tasks", broken);
    // The broken task has no course and lies outside the semester, so the preview succeeds. The
    // deletion then fails because its result has to read back the live tasks, and this one cannot
    // be read.
    const std::optional<SemesterDeletionPlan> fresh = controller->previewSemesterDeletion(semester);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(controller->deleteSemester(*fresh).has_value());
    EXPECT_EQ(controller->message(), formatText);
    // The error comes after the deletion has begun, so it must be undone as a whole: the semester
    // is live again and no task is marked.
    EXPECT_EQ(count("SELECT count(*) FROM semesters WHERE deleted_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE deleted_at IS NOT NULL"), 0);

    // A changed course is refused at the preview with its own text.
    const Course c1 = *controller->course("c1");
    // Changes the row behind the controller, so c1 is now an older copy. The preview checks it
    // against the database and refuses before any plan exists.
    db.execute("UPDATE courses SET teacher='李老师', revision=2 WHERE id='c1'");
    EXPECT_FALSE(controller->previewCourseDeletion(c1).has_value());
    EXPECT_EQ(controller->message(), "课程已变化或已删除，请重新打开后重试。");
}

} // namespace
} // namespace velorin::test
