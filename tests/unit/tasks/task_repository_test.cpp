/*
 * Exercises the SQLite task repository and the review-action checks behind it: creating, editing,
 * completing and deleting tasks, and saving edits and drafts that come from the assistant. Tests
 * put records straight into the database, call the repository or a check, and compare the
 * resulting error text, returned task or stored rows. Refusals are identified by their exact
 * message, so the tables also fix which check answers first. Many tests compare a dump of the
 * tables before and after a refused call to show that nothing was written. Revisions matter
 * throughout: an update has to carry the stored revision plus one.
 */
#include "task_fixture.h"

#include "data/tasks/sqlite_task_repository.h"

namespace velorin::test {
namespace {

// These texts are compared in full with the message of the thrown StateError, so a change of
// wording in the checked code must be repeated here. Fields, window and times have separate
// messages, which lets a test tell which of the three checks refused.
const QString kFieldsInvalid = QStringLiteral("复习任务信息无效，标题限 1–120 字，备注限 2000 字。");
const QString kWindowInvalid = QStringLiteral("执行窗口结束时间必须晚于开始时间。");
const QString kTimesOutside = QStringLiteral("任务时间与截止时间须在执行窗口内，结束时间须晚于开始时间。");
const QString kSourceUnavailable = QStringLiteral("复习来源不可编辑，请检查知识点、课次、课程或学期。");
const QString kSourceOwner = QStringLiteral("复习任务与来源不属于同一用户。");
// Expected for a changed review item or creation time, for a deletion attempted through a save,
// and for a write to an action already deleted.
const QString kIdentityFixed = QStringLiteral("复习任务的来源和归属不可更改，已删除的任务不能恢复。");
const QString kCreateFromReviews = QStringLiteral("请从复习页面创建新的复习行动任务。");
const QString kMarkReviewed = QStringLiteral("仅完成复习任务时可同时标记已复习，并须保留下次复习日期。");
// Expected for a revision that does not follow the stored one, both for tasks and for a review
// item marked together with its task.
const QString kRecordChanged = QStringLiteral("记录已变化，请重新打开后重试。");
// One text covers many refusals of an assistant edit, from a stale preview to a changed category,
// so it does not tell them apart.
const QString kAiEditStale = QStringLiteral("任务已变化、删除或不再是可修改的普通任务，请重新查询。");
const QString kAiDraftStale = QStringLiteral("AI 草稿依据的课表已变化或任务时间已过去，请重新生成。");
const QString kPlainWindow = QStringLiteral("普通任务不能设置复习执行窗口。");
const QString kCourseUnavailable = QStringLiteral("课程不存在或不属于当前用户");
const QString kAiCourseArchived = QStringLiteral("课程或学期已归档，请重新查询任务。");
const QString kArchivedCourse = QStringLiteral("不能新增关联到已归档课程");
const QString kAssignmentParent = QStringLiteral("课程或学期已归档、删除或不可用，请恢复后再修改作业。");
const QString kAssignmentCourse =
    QStringLiteral("作业必须关联课程，请先选择课程；不属于课程的事项请改为学习或其他分类。");

// Runs any callable and returns the StateError text, or "<done>" when nothing is thrown.
// Exceptions of other types pass through and fail the test.
template <typename F>
QString errorText(F&& operation)
{
    try {
        operation();
    } catch (const StateError& error) {
        return error.text();
    }
    return QStringLiteral("<done>");
}

// A copy of the task with some columns of its row map replaced.
VeloTask changed(const VeloTask& task, std::initializer_list<RowMap::Entry> columns)
{
    // Inserting under an existing key replaces its value, and an empty QVariant sets the column to
    // null. The assignment instance is handed over separately, so column changes leave it
    // untouched.
    RowMap row = task.toMap();
    for (const auto& [key, value] : columns)
        row.insert(key, value);
    return VeloTask::fromMap(row, task.assignment());
}

// The next revision of a task, updated one minute after kNow.
VeloTask revised(const VeloTask& task, std::initializer_list<RowMap::Entry> columns = {})
{
    // The caller's columns are applied last, so they can override the revision or update time set
    // here. Nesting two calls takes revision 1 to 3, which the tests use as a revision that skips
    // one; updated_at stays at kNow + 1 min because it is set, not added up.
    VeloTask next = changed(task, {{"revision", task.revision() + 1}, {"updated_at", kNow + kMinute}});
    return changed(next, columns);
}

class TaskRepositoryTest : public TaskSpaceTest {
protected:
    void SetUp() override
    {
        TaskSpaceTest::SetUp();
        seedSpace();
    }

    // Dumps the three tables a task write may touch. Equal dumps before and after a refused call
    // show that no part of the write remained.
    QString stored() { return tableRows(db, {"tasks", "assignment_instances", "review_items"}); }

    // Runs the review writer in a transaction of its own.
    VeloTask writeReview(const VeloTask& task, const std::optional<ReviewItem>& mark = std::nullopt,
                         bool allowCreate = false)
    {
        // The review writer takes an open transaction, so it is wrapped in one here. Creation is
        // off by default, which makes the helper behave like an update of an existing action
        // unless a test asks otherwise.
        return db.transaction([&](Transaction& tx) { return saveReviewActionTask(tx, task, mark, allowCreate); });
    }

    // The review item rv1 as completing its action stores it.
    ReviewItem reviewedItem(qint64 revision = 2, std::optional<QString> next = QStringLiteral("2026-09-20"))
    {
        // The defaults form an acceptable mark for rv1: revision 2 follows the stored 1, while the
        // creation time 1'000, knowledge point k1 and next review date match the stored item.
        // Changing one of these values gives a refused mark.
        return ReviewItem(RecordMeta("rv1", 1'000, kNow + kMinute, revision, kUser), "k1",
                          ReviewStatus::reviewed, kNow + kMinute, std::move(next));
    }

    // Shares the fixture's clock, so a test that moves the clock also moves the time the
    // repository writes or compares with.
    SqliteTaskRepository tasks{db, clock, ids};
};

TEST(ReviewTaskFieldsTest, FieldsWindowAndTimesAreCheckedInOrder)
{
    // Has to match the end of the window that reviewTask sets, since the rows below test the
    // values at this limit and one past it.
    const qint64 until = kNow + 7 * kDay;
    const VeloTask base = reviewTask("t");
    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    // Titles may have 120 UTF-16 code units but not 121, and one made up of a full-width and an
    // ordinary space counts as blank. The row with both a blank title and no window start expects
    // the field message, so fields are checked before the window. A start may equal the window's
    // start but not its end; an end or due time may equal the window's end.
    const Case cases[] = {
        {"complete review action", base, "<done>"},
        {"plain task", plainTodo("t", "c1"), kFieldsInvalid},
        {"personal category", changed(base, {{"category", "personal"}}), kFieldsInvalid},
        {"no course", changed(base, {{"course_id", QVariant()}}), kFieldsInvalid},
        {"with an instance", base.withAssignment(instanceOf("i", "c1", "t")), kFieldsInvalid},
        {"blank title", changed(base, {{"title", QStringLiteral("\u3000 ")}}), kFieldsInvalid},
        {"title of 121 code units", changed(base, {{"title", QString(121, u'复')}}), kFieldsInvalid},
        {"title of 120 code units", changed(base, {{"title", QString(120, u'复')}}), "<done>"},
        {"notes of 2001 code units", changed(base, {{"notes", QString(2001, u'a')}}), kFieldsInvalid},
        {"bad fields before a bad window", changed(base, {{"title", " "}, {"visible_from", QVariant()}}),
         kFieldsInvalid},
        {"window without start", changed(base, {{"visible_from", QVariant()}}), kWindowInvalid},
        {"empty window", changed(base, {{"visible_until", kNow}}), kWindowInvalid},
        {"start at the window's end", changed(base, {{"start_at", until}}), kTimesOutside},
        {"start at the window's start", changed(base, {{"start_at", kNow}}), "<done>"},
        {"end without start", changed(base, {{"end_at", kNow + kHour}}), kTimesOutside},
        {"end at the window's end", changed(base, {{"start_at", kNow}, {"end_at", until}}), "<done>"},
        {"end after the window", changed(base, {{"start_at", kNow}, {"end_at", until + 1}}), kTimesOutside},
        {"due at the window's end", changed(base, {{"due_at", until}}), "<done>"},
        {"due before the window", changed(base, {{"due_at", kNow - 1}}), kTimesOutside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorText([&] { checkReviewTaskFields(c.task); }), c.expected)
            << c.name;
}

TEST_F(TaskRepositoryTest, ReviewParentNeedsALiveUnarchivedChainOfTheTasksCourseAndOwner)
{
    put(knowledgePoint("k-gone", "s1"));
    db.execute(QStringLiteral("UPDATE course_contents SET deleted_at=?, revision=2 WHERE id='k-gone'"), {kNow});
    put(reviewItem("rv-gone", "k-gone"));
    put(manualSession("s-arch", "c-arch", 1));
    put(knowledgePoint("k-arch", "s-arch"));
    put(reviewItem("rv-arch", "k-arch"));
    put(knowledgePoint("k2", "s1"));
    // rv-x belongs to another user but hangs on k2, which is otherwise a usable chain, so the
    // ownership message is the one to expect.
    asOtherOwner([&] { put(reviewItem("rv-x", "k2", 1, std::nullopt, "2026-09-20", kOtherUser)); });

    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    // Broken, archived or mismatched chains share one message, and a difference of owner has its
    // own. A task without an owner does not match a source that has one, so it is refused in the
    // same way as a foreign item.
    const Case cases[] = {
        {"live chain", reviewTask("t"), "<done>"},
        {"deleted knowledge point", reviewTask("t", "rv-gone"), kSourceUnavailable},
        {"archived course", reviewTask("t", "rv-arch", "c-arch"), kSourceUnavailable},
        {"other course than the chain's", reviewTask("t", "rv1", "c-arch"), kSourceUnavailable},
        {"unknown review item", reviewTask("t", "rv-none"), kSourceUnavailable},
        {"review item of another owner", reviewTask("t", "rv-x"), kSourceOwner},
        {"task of the offline owner", changed(reviewTask("t"), {{"user_id", QVariant()}}), kSourceOwner},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateErrorText([&] { checkReviewTaskParent(db, c.task); }), c.expected) << c.name;

    // Archiving the semester has to come after the table, because it breaks the chain that the
    // first row expects to be live. The same task that passed there is now refused.
    db.execute(QStringLiteral("UPDATE semesters SET archived_at=?, revision=2 WHERE id='sem-1'"), {kNow});
    EXPECT_EQ(stateErrorText([&] { checkReviewTaskParent(db, reviewTask("t")); }), kSourceUnavailable);
}

TEST_F(TaskRepositoryTest, ReviewActionIsCreatedOnlyFromTheReviewPath)
{
    const VeloTask task = reviewTask("t1");
    // The three refusals differ in cause: creation not allowed, a first write at revision 2, and a
    // first write already marked deleted. The last two are refused even with creation allowed.
    EXPECT_EQ(stateErrorText([&] { writeReview(task); }), kCreateFromReviews);
    EXPECT_EQ(stateErrorText([&] { writeReview(revised(task), std::nullopt, true); }), kCreateFromReviews);
    EXPECT_EQ(stateErrorText([&] { writeReview(changed(task, {{"deleted_at", kNow}}), std::nullopt, true); }),
              kCreateFromReviews);
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);

    // saveReviewTask is the route that may create an action. The task comes back and is loaded
    // with the same row map, so saving alters no field.
    const VeloTask saved = tasks.saveReviewTask(task, std::nullopt);
    EXPECT_EQ(saved.toMap(), task.toMap());
    EXPECT_EQ(revisionOf("tasks", "t1"), 1);
    ASSERT_EQ(tasks.load().size(), 1);
    EXPECT_EQ(tasks.load()[0].toMap(), task.toMap());

    // The next revision of an existing action goes through without creation.
    EXPECT_NO_THROW(writeReview(revised(task, {{"status", "doing"}})));
    EXPECT_EQ(revisionOf("tasks", "t1"), 2);
}

TEST_F(TaskRepositoryTest, StoredReviewActionKeepsItsSourceOwnerAndCreationAndIsNeverRevived)
{
    put(knowledgePoint("k2", "s1"));
    // rv2 lies in the same session as the seeded chain, so pointing the action at it is refused
    // for changing the source and not for a different course.
    put(reviewItem("rv2", "k2"));
    const VeloTask task = tasks.saveReviewTask(reviewTask("t1"), std::nullopt);
    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    // The first three rows carry the correct next revision, 2, so the revision cannot be the
    // reason for their refusal. The last carries 3 against a stored 1 and gets the changed-record
    // message instead.
    const Case cases[] = {
        {"other review item of the same course", revised(task, {{"review_item_id", "rv2"}}), kIdentityFixed},
        {"other creation time", revised(task, {{"created_at", kNow}}), kIdentityFixed},
        {"deleted through save", revised(task, {{"deleted_at", kNow}}), kIdentityFixed},
        {"stale revision", revised(revised(task)), kRecordChanged},
    };
    const QString before = stored();
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { writeReview(c.task); }), c.expected) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }

    // The deletion raises the stored revision to 2, and the task revised twice carries 3, the
    // right successor. What refuses it is therefore the deletion, both in the writer and through
    // the repository.
    db.execute(QStringLiteral("UPDATE tasks SET deleted_at=?, revision=2 WHERE id='t1'"), {kNow});
    EXPECT_EQ(stateErrorText([&] { writeReview(revised(revised(task))); }), kIdentityFixed);
    EXPECT_EQ(stateErrorText([&] { tasks.saveReviewTask(revised(revised(task)), std::nullopt); }), kIdentityFixed);
}

TEST_F(TaskRepositoryTest, AnAssignmentInstanceNeverBelongsToAReviewAction)
{
    // Only a damaged file (foreign keys not enforced when it was written) can hold an instance
    // for a task that does not exist yet.
    db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    putInstance(instanceOf("i1", "c1", "t1"));
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    EXPECT_EQ(stateErrorText([&] { tasks.saveReviewTask(reviewTask("t1"), std::nullopt); }),
              QStringLiteral("作业任务不能同时作为复习行动任务。"));
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);
}

TEST_F(TaskRepositoryTest, CompletingAnActionCanMarkItsReviewItemReviewed)
{
    const VeloTask task = tasks.saveReviewTask(reviewTask("t1"), std::nullopt);
    // withStatus also sets the completion time and the next revision. Writing only the status
    // column, as the second row below does, leaves the completion time empty and is refused.
    const VeloTask done = task.withStatus(TaskStatus::done, kNow + kMinute);

    struct Case {
        const char* name;
        VeloTask task;
        ReviewItem mark;
        QString expected;
    };
    // A mark needs a completed action and an item that is reviewed, has a last review time and
    // keeps its knowledge point, creation time and next review date. A correct mark at revision 3
    // against a stored 1 gets the changed-record message instead.
    const Case cases[] = {
        {"action not done", revised(task, {{"status", "doing"}}), reviewedItem(), kMarkReviewed},
        {"done without completion time", revised(task, {{"status", "done"}}), reviewedItem(), kMarkReviewed},
        {"item not reviewed",
         done,
         ReviewItem(RecordMeta("rv1", 1'000, kNow, 2, kUser), "k1", ReviewStatus::inProgress, kNow, "2026-09-20"),
         kMarkReviewed},
        {"no last reviewed time",
         done,
         ReviewItem(RecordMeta("rv1", 1'000, kNow, 2, kUser), "k1", ReviewStatus::reviewed, std::nullopt, "2026-09-20"),
         kMarkReviewed},
        {"next review date changed elsewhere", done, reviewedItem(2, "2026-09-27"), kMarkReviewed},
        {"next review date dropped", done, reviewedItem(2, std::nullopt), kMarkReviewed},
        {"other knowledge point", done,
         ReviewItem(RecordMeta("rv1", 1'000, kNow, 2, kUser), "k9", ReviewStatus::reviewed, kNow, "2026-09-20"),
         kMarkReviewed},
        {"other creation time", done,
         ReviewItem(RecordMeta("rv1", 1'001, kNow, 2, kUser), "k1", ReviewStatus::reviewed, kNow, "2026-09-20"),
         kMarkReviewed},
        {"item revision moved on", done, reviewedItem(3), kRecordChanged},
    };
    const QString before = stored();
    // The completed task would be acceptable in most rows, yet it is not stored when the mark is
    // refused: both records are written or neither is.
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { tasks.saveReviewTask(c.task, c.mark); }), c.expected) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }

    // With a valid mark, one call moves both the task and its review item from revision 1 to 2.
    const VeloTask saved = tasks.saveReviewTask(done, reviewedItem());
    EXPECT_EQ(saved.status(), TaskStatus::done);
    EXPECT_EQ(revisionOf("tasks", "t1"), 2);
    EXPECT_EQ(revisionOf("review_items", "rv1"), 2);
    EXPECT_EQ(db.scalar("SELECT status FROM review_items WHERE id='rv1'").toString(), QStringLiteral("reviewed"));
}

// A plain task of kUser with a slot from kNow + 1 h to kNow + 2 h, due in a day.
VeloTask timedTask(const QString& id, std::optional<QString> courseId = std::nullopt)
{
    // The constructor takes due, start and end in that order. The times lie ahead of kNow, and the
    // creation time a day before it, so moving the clock can turn the whole slot into the past.
    return VeloTask(id, QStringLiteral("读书"), QStringLiteral("第一章"), TaskCategory::study,
                    TaskStatus::todo, kNow + kDay, kNow + kHour, kNow + 2 * kHour, kNow - kDay,
                    kNow - kDay, std::nullopt, kUser, std::move(courseId), 1);
}

TEST_F(TaskRepositoryTest, SaveRefusesInItsDocumentedOrder)
{
    // putTask stores these rows without the checks of save, which would refuse to create tasks
    // under the archived course.
    putTask(plainTodo("t-plain", QStringLiteral("c1")));
    putTask(plainTodo("t-arch", QStringLiteral("c-arch")));
    putTask(assignmentTask("t-hw", QStringLiteral("c-arch")));
    putTask(reviewTask("t-review"));
    // The same task without its review link and window.
    const VeloTask unlinked = VeloTask::fromMap([] {
        RowMap row = revised(reviewTask("t-review")).toMap();
        row.remove(QStringLiteral("review_item_id"));
        row.remove(QStringLiteral("visible_from"));
        row.remove(QStringLiteral("visible_until"));
        return row;
    }());

    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    // A course in a deleted semester counts as unavailable, while one in an archived semester gets
    // the archive message. Moving an existing task into an archived course is refused like a new
    // link. An assignment differs from a plain task here: under an archived course even completing
    // it is refused.
    const Case cases[] = {
        {"new review action", reviewTask("t-new"), kCreateFromReviews},
        {"stored review action losing its link", unlinked, kFieldsInvalid},
        {"plain task with a window", changed(plainTodo("t-new"), {{"visible_until", kNow + kDay}}), kPlainWindow},
        {"course of another owner", plainTodo("t-new", QStringLiteral("c-other")), kCourseUnavailable},
        {"course of a deleted semester", plainTodo("t-new", QStringLiteral("c-gone")), kCourseUnavailable},
        {"unknown course", plainTodo("t-new", QStringLiteral("c-none")), kCourseUnavailable},
        {"new task in an archived course", plainTodo("t-new", QStringLiteral("c-arch")), kArchivedCourse},
        {"new task in an archived semester", plainTodo("t-new", QStringLiteral("c-old")), kArchivedCourse},
        {"existing task moved to an archived course",
         revised(plainTodo("t-plain", QStringLiteral("c1")), {{"course_id", "c-arch"}}), kArchivedCourse},
        {"assignment of an archived course completed",
         assignmentTask("t-hw", QStringLiteral("c-arch")).withStatus(TaskStatus::done, kNow), kAssignmentParent},
        {"assignment without course", plainTodo("t-new", std::nullopt, TaskCategory::assignment), kAssignmentCourse},
        {"stale revision", revised(revised(plainTodo("t-plain", QStringLiteral("c1")))), kRecordChanged},
    };
    const QString before = stored();
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { tasks.save(c.task); }), c.expected) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }

    // An existing task may still be edited, completed or reopened under its archived course.
    const VeloTask done = plainTodo("t-arch", QStringLiteral("c-arch")).withStatus(TaskStatus::done, kNow);
    EXPECT_EQ(tasks.save(done).toMap(), done.toMap());
    // Each status change carries the next revision, so the two saves take the row from 1 to 3.
    // Reopening must also clear the completion time, or the task would be open with a finish date.
    const VeloTask reopened = done.withStatus(TaskStatus::todo, kNow + 1);
    tasks.save(reopened);
    EXPECT_EQ(revisionOf("tasks", "t-arch"), 3);
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT completed_at FROM tasks WHERE id='t-arch'")).isNull());
}

TEST_F(TaskRepositoryTest, ATaskOfEveryCategoryIsSavedAndReadBack)
{
    for (TaskCategory category : kTaskCategories) {
        const QString id = QStringLiteral("t-") + name(category);
        // Categories that need a course get c1 and the others get none, since an assignment
        // without a course is refused.
        const std::optional<QString> course =
            needsCourse(category) ? std::optional<QString>(QStringLiteral("c1")) : std::nullopt;
        const VeloTask saved = tasks.save(plainTodo(id, course, category));
        // No instance is passed in, so for a category that needs one the save itself has to supply
        // it; the other categories must come back without one.
        EXPECT_EQ(saved.assignment().has_value(), needsAssignmentInstance(category)) << id.toStdString();
        EXPECT_EQ(db.scalar("SELECT category FROM tasks WHERE id = ?", {id}).toString(), name(category));
    }
    const QList<VeloTask> loaded = tasks.load();
    // The count is asserted first, as an empty or short list would let the loop below pass without
    // checking every category. Each id contains its category's name, so a category read back as
    // another one shows up as a mismatch.
    ASSERT_EQ(loaded.size(), qsizetype(kTaskCategories.size()));
    for (const VeloTask& task : loaded)
        EXPECT_EQ(task.id(), QStringLiteral("t-") + name(task.category()));
}

TEST_F(TaskRepositoryTest, SaveWritesPlainTasksAndStatusChangesOfReviewActions)
{
    const VeloTask created = tasks.save(timedTask("t1"));
    EXPECT_EQ(created.toMap(), timedTask("t1").toMap());
    EXPECT_EQ(revisionOf("tasks", "t1"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id='t1' AND review_item_id IS NULL AND visible_from IS NULL"), 1);

    // Adds a course to a task that had none and changes its title in one update, which is allowed
    // because c1 is live.
    const VeloTask linked = revised(timedTask("t1"), {{"course_id", "c1"}, {"title", "读书报告"}});
    tasks.save(linked);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT course_id FROM tasks WHERE id='t1'")).toString(), QStringLiteral("c1"));

    // Completing a stored review action goes to the review path without creation.
    putTask(reviewTask("t-review"));
    const VeloTask done = reviewTask("t-review").withStatus(TaskStatus::done, kNow);
    EXPECT_EQ(tasks.save(done).status(), TaskStatus::done);
    EXPECT_EQ(revisionOf("tasks", "t-review"), 2);
    // The review item stays at revision 1: completing the action through save does not mark the
    // item reviewed, as no mark is passed along.
    EXPECT_EQ(revisionOf("review_items", "rv1"), 1);
}

TEST_F(TaskRepositoryTest, AssistantEditNeedsTheStoredTaskUnchangedAndItsTimesAhead)
{
    const VeloTask original = timedTask("t-ai");
    putTask(original);
    putTask(plainTodo("t-ai-arch", QStringLiteral("c-arch")));
    putTask(assignmentTask("t-ai-hw", QStringLiteral("c1"), instanceOf("i1", "c1", "t-ai-hw")));
    // A course of kUser in another owner's semester.
    put(Course(header("c-mixed"), QStringLiteral("sem-x"), QStringLiteral("MIX1"), QStringLiteral("混合"),
               QStringLiteral("王老师"), QStringLiteral("#5c9273")));
    putTask(plainTodo("t-ai-mixed", QStringLiteral("c-mixed")));
    const VeloTask hw = assignmentTask("t-ai-hw", QStringLiteral("c1"), instanceOf("i1", "c1", "t-ai-hw"));
    // A valid course context, used to show that an edit may not carry both a context and an
    // original task.
    const AiCourseContext context{.semesterId = "sem-1", .courseId = "c1",
                                  .scheduleFingerprint = repository.load().scheduleFingerprint("sem-1"),
                                  .sessionStart = kSessionStart, .sessionEnd = kSessionEnd};

    struct Case {
        const char* name;
        VeloTask original;
        VeloTask task;
        std::optional<AiCourseContext> context;
        QString expected;
    };
    // The original is the copy the user previewed and must match the stored task. Apart from that,
    // the edit must keep the id, category and course and carry the next revision. New times are
    // compared strictly: an end of kNow + 1 h equals the unchanged start and is refused, and so is
    // a due time equal to now. The archive and ownership rows change only the title, so there the
    // course is the cause.
    const Case cases[] = {
        {"previewed copy is stale", changed(original, {{"title", "旧名"}}), revised(original, {{"title", "新名"}}),
         std::nullopt, kAiEditStale},
        {"with a course context as well", original, revised(original, {{"title", "新名"}}), context, kAiEditStale},
        {"previewed task was deleted", changed(original, {{"deleted_at", kNow}}),
         revised(original, {{"title", "新名"}}), std::nullopt, kAiEditStale},
        {"course assignment with its instance", hw, revised(hw, {{"title", "新名"}}), std::nullopt, kAiEditStale},
        {"category changed", original, revised(original, {{"category", "club"}}), std::nullopt, kAiEditStale},
        {"course changed", original, revised(original, {{"course_id", "c1"}}), std::nullopt, kAiEditStale},
        {"revision skipped", original, revised(revised(original)), std::nullopt, kAiEditStale},
        {"other task written", original, revised(timedTask("t-other")), std::nullopt, kAiEditStale},
        {"end moved before the start", original, revised(original, {{"end_at", kNow + kHour}}), std::nullopt,
         QStringLiteral("修改后结束时间必须晚于开始时间。请同时明确开始和结束；不会自动平移未提及的时间。")},
        {"due moved to now", original, revised(original, {{"due_at", kNow}}), std::nullopt,
         QStringLiteral("新的截止时间已经过去，请重新描述。")},
        {"task of an archived course", plainTodo("t-ai-arch", QStringLiteral("c-arch")),
         revised(plainTodo("t-ai-arch", QStringLiteral("c-arch")), {{"title", "新名"}}), std::nullopt,
         kAiCourseArchived},
        {"course in another owner's semester", plainTodo("t-ai-mixed", QStringLiteral("c-mixed")),
         revised(plainTodo("t-ai-mixed", QStringLiteral("c-mixed")), {{"title", "新名"}}), std::nullopt,
         kCourseUnavailable},
    };
    const QString before = stored();
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { tasks.save(c.task, c.context, c.original); }), c.expected) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }

    // Unchanged past times pass; only what the edit changes must lie ahead.
    clock.set(kNow + kDay + kMinute);
    // The update time given here replaces the one revised sets, because the caller's columns are
    // applied last.
    const VeloTask renamed = revised(original, {{"title", "读书笔记"}, {"updated_at", kNow + kDay + kMinute}});
    EXPECT_EQ(tasks.save(renamed, std::nullopt, original).title(), QStringLiteral("读书笔记"));
    // The same edit without assistant evidence is an ordinary save of that course.
    EXPECT_NO_THROW(tasks.save(revised(plainTodo("t-ai-mixed", QStringLiteral("c-mixed")), {{"title", "新名"}})));
}

TEST_F(TaskRepositoryTest, AssistantDraftNeedsTheSameScheduleAndTimesAhead)
{
    // The fingerprint stands for the semester's schedule at the moment the draft was made; saving
    // compares it with the schedule as stored then.
    const QString fingerprint = repository.load().scheduleFingerprint("sem-1");
    const AiCourseContext context{.semesterId = "sem-1", .courseId = "c1", .scheduleFingerprint = fingerprint,
                                  .sessionStart = kSessionStart, .sessionEnd = kSessionEnd,
                                  .timing = AiCourseTiming::beforeStart, .offsetMinutes = 30};
    // Both variants copy a valid context and spoil one field, the session start or the
    // fingerprint, so the refusal can be traced to that field.
    AiCourseContext past = context;
    past.sessionStart = kNow - kHour;
    AiCourseContext moved = context;
    moved.scheduleFingerprint = QStringLiteral("0");
    // The due time comes from the context: 30 minutes before the session start, which the
    // successful save below confirms.
    const VeloTask draft = changed(plainTodo("t-new", QStringLiteral("c1")), {{"due_at", context.taskTime()}});

    struct Case {
        const char* name;
        VeloTask task;
        AiCourseContext context;
        QString expected;
    };
    // The first row names an archived course but expects the stale-draft message, so the context
    // is checked before the archive rule. A due time equal to now already counts as passed.
    const Case cases[] = {
        {"other course than the context's", changed(draft, {{"course_id", "c-arch"}}), context, kAiDraftStale},
        {"schedule changed since", draft, moved, kAiDraftStale},
        {"session time already passed", draft, past, kAiDraftStale},
        {"due time now", changed(draft, {{"due_at", kNow}}), context, kAiDraftStale},
        {"start time passed", changed(draft, {{"start_at", kNow - 1}}), context, kAiDraftStale},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateErrorText([&] { tasks.save(c.task, c.context); }), c.expected) << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);

    // The draft is a new task, stored at revision 1, and its due time is written as kSessionStart
    // minus 30 minutes.
    EXPECT_EQ(tasks.save(draft, context).dueAt(), kSessionStart - 30 * kMinute);
    EXPECT_EQ(revisionOf("tasks", "t-new"), 1);

    // A session edited elsewhere changes the semester's schedule: the same draft is refused.
    db.execute(QStringLiteral("UPDATE course_sessions SET override_patch='{\"location\":\"C301\"}', "
                              "revision=2 WHERE id='s1'"));
    // A new id is needed because t-new already exists. The context still holds the old
    // fingerprint, so changing only the location of one session is enough to refuse the draft.
    EXPECT_EQ(stateErrorText([&] { tasks.save(changed(draft, {{"id", "t-new2"}}), context); }), kAiDraftStale);
}

TEST_F(TaskRepositoryTest, RemoveMarksTheTaskAndItsInstanceDeleted)
{
    putTask(plainTodo("t-plain"));
    putTask(assignmentTask("t-hw", QStringLiteral("c1"), instanceOf("i1", "c1", "t-hw")));
    putTask(assignmentTask("t-arch", QStringLiteral("c-arch")));
    put(knowledgePoint("k2", "s1"));
    put(reviewItem("rv2", "k2"));
    putTask(reviewTask("t-review", "rv2"));
    // The knowledge point is deleted after the review action is stored, which leaves t-review with
    // an unavailable source for the refusal at the end.
    db.execute(QStringLiteral("UPDATE course_contents SET deleted_at=?, revision=2 WHERE id='k2'"), {kNow});

    // Moving the clock away from kNow shows that the deletion time comes from the clock at the
    // moment of removal.
    clock.set(kNow + kMinute);
    tasks.remove(QStringLiteral("t-plain"));
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id='t-plain' AND deleted_at=? AND updated_at=? AND revision=2",
                    {kNow + kMinute, kNow + kMinute}),
              1);
    // Removing an assignment also marks its instance deleted at the same time and raises the
    // instance's revision to 2.
    tasks.remove(QStringLiteral("t-hw"));
    EXPECT_EQ(count("SELECT count(*) FROM assignment_instances WHERE id='i1' AND deleted_at=? AND revision=2",
                    {kNow + kMinute}),
              1);
    // Only t-arch and t-review are left: removed tasks keep their rows but are no longer loaded.
    EXPECT_EQ(tasks.load().size(), 2);

    // Deleting again or deleting what never existed succeeds and changes nothing.
    const QString before = stored();
    // With the clock moved on, a second deletion that wrote anything would leave a new timestamp
    // and change the dump.
    clock.advance(kMinute);
    EXPECT_NO_THROW(tasks.remove(QStringLiteral("t-plain")));
    EXPECT_NO_THROW(tasks.remove(QStringLiteral("t-none")));
    EXPECT_EQ(stored(), before);

    // Removal obeys the same parent rules as editing, so an assignment of an archived course and
    // an action with a deleted source both stay as they are.
    EXPECT_EQ(stateErrorText([&] { tasks.remove(QStringLiteral("t-arch")); }), kAssignmentParent);
    EXPECT_EQ(stateErrorText([&] { tasks.remove(QStringLiteral("t-review")); }), kSourceUnavailable);
    EXPECT_EQ(stored(), before);
}

} // namespace
} // namespace velorin::test
