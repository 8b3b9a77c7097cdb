#include "task_fixture.h"

#include "data/sqlite_task_repository.h"

namespace velorin::test {
namespace {

const QString kFieldsInvalid = QStringLiteral("复习任务信息无效，标题限 1–120 字，备注限 2000 字。");
const QString kWindowInvalid = QStringLiteral("执行窗口结束时间必须晚于开始时间。");
const QString kTimesOutside = QStringLiteral("任务时间与截止时间须在执行窗口内，结束时间须晚于开始时间。");
const QString kSourceUnavailable = QStringLiteral("复习来源不可编辑，请检查知识点、课次、课程或学期。");
const QString kSourceOwner = QStringLiteral("复习任务与来源不属于同一用户。");
const QString kIdentityFixed = QStringLiteral("复习任务的来源和归属不可更改，已删除的任务不能恢复。");
const QString kCreateFromReviews = QStringLiteral("请从复习页面创建新的复习行动任务。");
const QString kMarkReviewed = QStringLiteral("仅完成复习任务时可同时标记已复习，并须保留下次复习日期。");
const QString kRecordChanged = QStringLiteral("记录已变化，请重新打开后重试。");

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
    RowMap row = task.toMap();
    for (const auto& [key, value] : columns)
        row.insert(key, value);
    return VeloTask::fromMap(row, task.assignment());
}

// The next revision of a task, updated one minute after kNow.
VeloTask revised(const VeloTask& task, std::initializer_list<RowMap::Entry> columns = {})
{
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

    QString stored()
    {
        QString text;
        for (const char* table : {"tasks", "assignment_instances", "review_items"}) {
            for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM ") + QLatin1String(table)
                                              + QStringLiteral(" ORDER BY id"))) {
                for (const auto& [key, value] : row)
                    text += key + u'=' + value.toString() + u';';
                text += u'\n';
            }
        }
        return text;
    }

    // Runs the review writer in a transaction of its own.
    VeloTask writeReview(const VeloTask& task, const std::optional<ReviewItem>& mark = std::nullopt,
                         bool allowCreate = false)
    {
        return db.transaction([&](Transaction& tx) { return saveReviewActionTask(tx, task, mark, allowCreate); });
    }

    // The review item rv1 as completing its action stores it.
    ReviewItem reviewedItem(qint64 revision = 2, std::optional<QString> next = QStringLiteral("2026-09-20"))
    {
        return ReviewItem(RecordMeta("rv1", 1'000, kNow + kMinute, revision, kUser), "k1",
                          ReviewStatus::reviewed, kNow + kMinute, std::move(next));
    }

    SqliteTaskRepository tasks{db, clock, ids};
};

TEST(ReviewTaskFieldsTest, FieldsWindowAndTimesAreCheckedInOrder)
{
    const qint64 until = kNow + 7 * kDay;
    const VeloTask base = reviewTask("t");
    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    const Case cases[] = {
        {"complete review action", base, "<done>"},
        {"plain task", plainTask("t", "c1"), kFieldsInvalid},
        {"personal category", changed(base, {{"category", "personal"}}), kFieldsInvalid},
        {"no course", changed(base, {{"course_id", QVariant()}}), kFieldsInvalid},
        {"with an instance", base.withAssignment(instanceOf("i", "c1", "t")), kFieldsInvalid},
        {"blank title", changed(base, {{"title", QStringLiteral("\u3000 ")}}), kFieldsInvalid},
        {"title of 121 code units", changed(base, {{"title", QString(121, u'复')}}), kFieldsInvalid},
        {"title of 120 code units", changed(base, {{"title", QString(120, u'复')}}), "<done>"},
        {"notes of 2001 code units", changed(base, {{"notes", QString(2001, u'a')}}), kFieldsInvalid},
        {"bad fields before a bad window", changed(base, {{"title", " "}, {"visible_from", QVariant()}}), kFieldsInvalid},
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
    asOtherOwner([&] { put(reviewItem("rv-x", "k2", 1, std::nullopt, "2026-09-20", kOtherUser)); });

    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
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

    db.execute(QStringLiteral("UPDATE semesters SET archived_at=?, revision=2 WHERE id='sem-1'"), {kNow});
    EXPECT_EQ(stateErrorText([&] { checkReviewTaskParent(db, reviewTask("t")); }), kSourceUnavailable);
}

TEST_F(TaskRepositoryTest, ReviewActionIsCreatedOnlyFromTheReviewPath)
{
    const VeloTask task = reviewTask("t1");
    EXPECT_EQ(stateErrorText([&] { writeReview(task); }), kCreateFromReviews);
    EXPECT_EQ(stateErrorText([&] { writeReview(revised(task), std::nullopt, true); }), kCreateFromReviews);
    EXPECT_EQ(stateErrorText([&] { writeReview(changed(task, {{"deleted_at", kNow}}), std::nullopt, true); }),
              kCreateFromReviews);
    EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);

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
    put(reviewItem("rv2", "k2"));
    const VeloTask task = tasks.saveReviewTask(reviewTask("t1"), std::nullopt);
    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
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

    db.execute(QStringLiteral("UPDATE tasks SET deleted_at=?, revision=2 WHERE id='t1'"), {kNow});
    EXPECT_EQ(stateErrorText([&] { writeReview(revised(revised(task))); }), kIdentityFixed);
    EXPECT_EQ(stateErrorText([&] { tasks.saveReviewTask(revised(revised(task)), std::nullopt); }), kIdentityFixed);
}

TEST_F(TaskRepositoryTest, CompletingAnActionCanMarkItsReviewItemReviewed)
{
    const VeloTask task = tasks.saveReviewTask(reviewTask("t1"), std::nullopt);
    const VeloTask done = task.withStatus(TaskStatus::done, kNow + kMinute);

    struct Case {
        const char* name;
        VeloTask task;
        ReviewItem mark;
        QString expected;
    };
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
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { tasks.saveReviewTask(c.task, c.mark); }), c.expected) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }

    const VeloTask saved = tasks.saveReviewTask(done, reviewedItem());
    EXPECT_EQ(saved.status(), TaskStatus::done);
    EXPECT_EQ(revisionOf("tasks", "t1"), 2);
    EXPECT_EQ(revisionOf("review_items", "rv1"), 2);
    EXPECT_EQ(db.scalar("SELECT status FROM review_items WHERE id='rv1'").toString(), QStringLiteral("reviewed"));
}

} // namespace
} // namespace velorin::test
