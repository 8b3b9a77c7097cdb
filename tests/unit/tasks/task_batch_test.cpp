/*
 * Pins down the rules for storing several new tasks in one go, first as plain checks on TaskBatch,
 * then through SqliteTaskRepository::createBatch on a test database. Draft and batchOf build the
 * input, and stateText turns a refusal into its text so that the rule that refused can be
 * compared. The repository tests rely on an order: validation, then the match against rows already
 * stored, then the checks for past times and for being current, which are repeated while rows are
 * written. A refusal at any of these points must leave the tasks table as it was.
 */
#include "task_fixture.h"

#include "domain/tasks/task_batch.h"
#include "data/tasks/sqlite_task_repository.h"

namespace velorin::test {
namespace {

// Expected texts are compared whole, so a reworded message in the domain code has to be changed
// here too. One text can stand for many rules: kIdentity covers id, owner, status, revision, links
// and deletion.
const QString kSize = QStringLiteral("每批请选择 1–10 条任务。");
const QString kAssignment = QStringLiteral(
    "作业必须关联课程。本批仅支持普通任务，请取消勾选作业并单条关联课程创建；不属于课程的事项可改为学习等分类。");
const QString kIdentity = QStringLiteral("批量草稿只能创建当前空间的新普通待办任务，请重新核对。");
const QString kTexts = QStringLiteral("任务名称需为 1–120 字，备注最多 2,000 字，请重新核对。");
const QString kEnd = QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。");
const QString kDuplicate = QStringLiteral("本批有内容完全相同的任务，请取消勾选重复项或先编辑。");
const QString kPast = QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。");
const QString kNotCurrent = QStringLiteral("方案或数据空间已变化，请重新核对后再保存。");
const QString kChanged = QStringLiteral("本批任务身份或内容已经变化，未覆盖或补写任何任务，请重新核对。");

// A new batch member of kUser, created at kNow, due tomorrow.
struct Draft {
    // The cases name these fields with designated initializers, which C++ accepts only in
    // declaration order. Moving a field can therefore stop the cases from compiling.
    QString id = QStringLiteral("b1");
    QString title = QStringLiteral("复印讲义");
    QString notes;
    TaskCategory category = TaskCategory::personal;
    TaskStatus status = TaskStatus::todo;
    // One day ahead of kNow, so a default draft passes validateFuture at kNow and a case changes
    // just the time it is about.
    std::optional<qint64> due = kNow + kDay;
    std::optional<qint64> start;
    std::optional<qint64> end;
    qint64 created = kNow;
    qint64 updated = kNow;
    std::optional<qint64> completed;
    std::optional<QString> owner = kUser;
    std::optional<QString> course;
    qint64 revision = 1;
    std::optional<qint64> deleted;

    VeloTask task() const
    {
        return VeloTask(id, title, notes, category, status, due, start, end, created, updated,
                        completed, owner, course, revision, deleted);
    }
};

// Keeps the order given. An empty pair of braces is the default draft, so batchOf({{}, {.id =
// "b2"}}) yields b1 and b2 with equal content.
QList<VeloTask> batchOf(std::initializer_list<Draft> drafts)
{
    QList<VeloTask> tasks;
    for (const Draft& draft : drafts)
        tasks.append(draft.task());
    return tasks;
}

// Gives success a text of its own, so accepted and refused cases fit in one table. An exception
// that is not a StateError passes through and fails the test that did not expect it.
template <typename F>
QString stateText(F&& operation)
{
    try {
        operation();
    } catch (const StateError& error) {
        return error.text();
    }
    return QStringLiteral("<done>");
}

TEST(TaskBatchTest, ValidateRefusesTheFirstFailingRuleOfTheFirstFailingMember)
{
    // Ids and titles all differ, so neither the repeated-id rule nor the duplicate-content rule
    // can refuse these; the batch size alone decides.
    QList<VeloTask> eleven;
    for (int i = 1; i <= 11; ++i)
        eleven.append(Draft{.id = QStringLiteral("b%1").arg(i), .title = QStringLiteral("任务 %1").arg(i)}.task());
    const QList<VeloTask> ten = eleven.mid(0, 10);
    const VeloTask withInstance = Draft{}.task().withAssignment(instanceOf("i", "c1", "b1"));
    // Uses the full constructor because Draft has no review fields. The course stays empty, so the
    // link to rv1 and its window cause the refusal, not a course.
    const VeloTask reviewLinked = VeloTask(QStringLiteral("b1"), QStringLiteral("复习"), QString(),
                                           TaskCategory::study, TaskStatus::todo, std::nullopt,
                                           std::nullopt, std::nullopt, kNow, kNow, std::nullopt, kUser,
                                           std::nullopt, 1, std::nullopt, std::nullopt,
                                           QStringLiteral("rv1"), kNow, kNow + kDay);
    struct Case {
        const char* name;
        QList<VeloTask> tasks;
        QString expected;
    };
    // Two cases fix the order of the checks. A draft with both an empty id and the assignment
    // category gets kAssignment, so that rule comes before identity. In the last case the second
    // member has a bad title and the third repeats its id; kTexts wins, so a member is checked
    // through before the next one. The limits are tried at their edges: 10 tasks and a
    // 200-character id pass, 11 tasks, 201 characters, a 121-unit title and 2,001-unit notes do
    // not. Surrounding blanks are refused, not trimmed.
    const Case cases[] = {
        {"empty batch", {}, kSize},
        {"eleven tasks", eleven, kSize},
        {"ten tasks", ten, "<done>"},
        {"assignment before anything else", batchOf({{.id = "", .category = TaskCategory::assignment}}), kAssignment},
        {"empty id", batchOf({{.id = ""}}), kIdentity},
        {"id of 201 characters", batchOf({{.id = QString(201, u'x')}}), kIdentity},
        {"id of 200 characters", batchOf({{.id = QString(200, u'x')}}), "<done>"},
        {"repeated id", batchOf({{}, {.title = "另一件"}}), kIdentity},
        {"other owner", batchOf({{.owner = kOtherUser}}), kIdentity},
        {"offline owner in an account space", batchOf({{.owner = std::nullopt}}), kIdentity},
        {"doing", batchOf({{.status = TaskStatus::doing}}), kIdentity},
        {"revision 2", batchOf({{.updated = kNow + 1, .revision = 2}}), kIdentity},
        {"updated after created", batchOf({{.updated = kNow + 1}}), kIdentity},
        {"with a course", batchOf({{.category = TaskCategory::study, .course = "c1"}}), kIdentity},
        {"with an assignment instance", {withInstance}, kIdentity},
        {"review action", {reviewLinked}, kIdentity},
        {"deleted", batchOf({{.deleted = kNow}}), kIdentity},
        {"completed", batchOf({{.completed = kNow}}), kIdentity},
        {"title with a trailing blank", batchOf({{.title = "复印讲义 "}}), kTexts},
        {"blank title", batchOf({{.title = "\u3000"}}), kTexts},
        {"title of 121 code units", batchOf({{.title = QString(121, u'字')}}), kTexts},
        {"notes with a leading blank", batchOf({{.notes = " 第一章"}}), kTexts},
        {"notes of 2001 code units", batchOf({{.notes = QString(2001, u'a')}}), kTexts},
        {"end without start", batchOf({{.end = kNow + kHour}}), kEnd},
        {"end equal to start", batchOf({{.start = kNow + kHour, .end = kNow + kHour}}), kEnd},
        {"same content, other id", batchOf({{}, {.id = "b2"}}), kDuplicate},
        {"same content, other notes", batchOf({{}, {.id = "b2", .notes = "带上 U 盘"}}), "<done>"},
        {"same content, other category", batchOf({{}, {.id = "b2", .category = TaskCategory::club}}), "<done>"},
        {"first failing member decides", batchOf({{}, {.id = "b2", .title = " x"}, {.id = "b2"}}), kTexts},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateText([&] { TaskBatch::validate(c.tasks, kUser); }), c.expected) << c.name;
    // The owner must equal that of the space: the same ownerless draft was refused above for kUser
    // and passes in a space without an owner.
    EXPECT_EQ(stateText([] { TaskBatch::validate(batchOf({{.owner = std::nullopt}}), std::nullopt); }),
              QStringLiteral("<done>"));
}

TEST(TaskBatchTest, FutureCurrencyKeyAndRow)
{
    // The due time is still tomorrow here, so one past time is enough to refuse a member.
    EXPECT_EQ(stateText([] { TaskBatch::validateFuture(batchOf({{.start = kNow - kMinute}}), kNow); }), kPast);
    // A time equal to now already counts as past.
    EXPECT_EQ(stateText([] { TaskBatch::validateFuture(batchOf({{.due = kNow}}), kNow); }), kPast);
    EXPECT_EQ(stateText([] { TaskBatch::validateFuture(batchOf({{.due = std::nullopt}}), kNow); }),
              QStringLiteral("<done>"));
    EXPECT_EQ(stateText([] { TaskBatch::checkCurrent([] { return false; }); }), kNotCurrent);
    // An empty callback is treated like one that answers false, so a caller that forgets it cannot
    // store anything.
    EXPECT_EQ(stateText([] { TaskBatch::checkCurrent({}); }), kNotCurrent);

    const VeloTask task = Draft{.notes = "带\"U\"盘", .start = kNow + kHour, .end = kNow + 2 * kHour}.task();
    // The key is a compact JSON array of title, notes, category, start, end and due, in that
    // order. The id is left out, which is why two members differing just in id count as
    // duplicates. Quotes are escaped, so text cannot run into the next element.
    EXPECT_EQ(TaskBatch::contentKey(task),
              QStringLiteral("[\"复印讲义\",\"带\\\"U\\\"盘\",\"personal\",%1,%2,%3]")
                  .arg(kNow + kHour)
                  .arg(kNow + 2 * kHour)
                  .arg(kNow + kDay));
    // Absent times stay in the array as null, so the key keeps six positions and a start cannot be
    // mistaken for a due time.
    EXPECT_EQ(TaskBatch::contentKey(Draft{.due = std::nullopt}.task()),
              QStringLiteral("[\"复印讲义\",\"\",\"personal\",null,null,null]"));
    // The row form carries the three review columns even for a task without a review item, because
    // sameRow compares against a full table row.
    const RowMap row = TaskBatch::row(task);
    EXPECT_EQ(row.size(), 18);
    EXPECT_EQ(row.keys().mid(15), QStringList({"review_item_id", "visible_from", "visible_until"}));
    EXPECT_TRUE(TaskBatch::sameRow(task, row));
    RowMap changed = row;
    changed.insert(QStringLiteral("revision"), qint64(2));
    EXPECT_FALSE(TaskBatch::sameRow(task, changed));
    // The map from toMap() is not accepted as the stored row of the same task, so a comparison
    // needs the complete form that row() builds.
    RowMap missing = task.toMap();
    EXPECT_FALSE(TaskBatch::sameRow(task, missing));
}

class TaskBatchRepositoryTest : public TaskSpaceTest {
protected:
    qint64 taskRows() { return count(QStringLiteral("SELECT count(*) FROM tasks")); }
    // Dumps each column of each row in id order. Comparing two dumps shows any inserted, removed
    // or altered row, not just a changed count.
    QString storedTasks()
    {
        QString text;
        for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM tasks ORDER BY id"))) {
            for (const auto& [key, value] : row)
                text += key + u'=' + value.toString() + u';';
            text += u'\n';
        }
        return text;
    }
    QList<VeloTask> create(const QList<VeloTask>& batch, std::function<bool()> isCurrent = [] { return true; })
    {
        return tasks.createBatch(batch, isCurrent, kUser);
    }

    // Shares the fixture's clock, so advancing it in a test changes what the repository regards as
    // past.
    SqliteTaskRepository tasks{db, clock, ids};
    // The members cover the time combinations: b1 has a due time, b2 has start, end and due, b3
    // has no times.
    const QList<VeloTask> batch = batchOf(
        {{.id = "b1"}, {.id = "b2", .title = "交表", .category = TaskCategory::administrative, .start = kNow + kHour,
                        .end = kNow + 2 * kHour}, {.id = "b3", .title = "社团例会", .category = TaskCategory::club, .due = std::nullopt}});
};

TEST_F(TaskBatchRepositoryTest, StoresTheWholeBatchAndAReplayWritesNothing)
{
    const QList<VeloTask> stored = create(batch);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1].id(), QStringLiteral("b2"));
    EXPECT_EQ(taskRows(), 3);
    EXPECT_EQ(tasks.load().size(), 3);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE revision=1 AND review_item_id IS NULL"), 3);

    // The first confirmation's outcome was unclear (say, a failure reported after the commit):
    // the same batch again finds its rows and succeeds without duplicates, even once its times
    // have passed.
    clock.advance(2 * kDay);
    // The clock is now past b1's due time of kNow + kDay. The stored rows must therefore be
    // matched before times are checked, or this call would end in kPast.
    const QList<VeloTask> replay = create(batch);
    EXPECT_EQ(replay.size(), 3);
    EXPECT_EQ(replay[2].title(), QStringLiteral("社团例会"));
    EXPECT_EQ(taskRows(), 3);
    // A highest revision of 1 shows that the replay did not rewrite the rows it found.
    EXPECT_EQ(count("SELECT max(revision) FROM tasks"), 1);
}

TEST_F(TaskBatchRepositoryTest, AChangedOrPartialMatchIsRefusedWithoutWriting)
{
    create(batch);
    struct Case {
        const char* name;
        std::function<void()> change;
        QList<VeloTask> again;
    };
    // The first three cases alter a stored row and repeat the same batch; the other three leave
    // the rows alone and vary the batch.
    const Case cases[] = {
        {"member edited since", [&] { db.execute("UPDATE tasks SET title='改过', revision=2 WHERE id='b2'"); }, batch},
        {"member completed since",
         [&] { db.execute("UPDATE tasks SET status='done', completed_at=?, revision=2 WHERE id='b1'", {kNow}); }, batch},
        {"member deleted since", [&] { db.execute("UPDATE tasks SET deleted_at=?, revision=2 WHERE id='b3'", {kNow}); }, batch},
        {"other content under a stored id", [] {}, batchOf({{.id = "b1", .title = "别的事"}})},
        {"batch with one more member", [] {}, batch + batchOf({{.id = "b4", .title = "新的"}})},
        {"only part of the batch", [] {}, batch.mid(0, 2)},
    };
    for (const Case& c : cases) {
        db.transaction([&](Transaction&) { c.change(); });
        // Taken after the case's own change, so the comparison below covers just what create()
        // did.
        const QString changed = storedTasks();
        EXPECT_EQ(stateText([&] { create(c.again); }), kChanged) << c.name;
        EXPECT_EQ(storedTasks(), changed) << c.name;
    }
}

TEST_F(TaskBatchRepositoryTest, AssignmentInstanceOnAStoredIdIsAChange)
{
    create(batch);
    put(term("sem-a"));
    put(course("c-a", "X1", "课", "sem-a"));
    // The row of b1 in tasks stays as it was; the link lives in assignment_instances. A match
    // therefore has to look beyond the tasks table.
    putInstance(instanceOf("i1", "c-a", "b1"));
    EXPECT_EQ(stateText([&] { create(batch); }), kChanged);
}

TEST_F(TaskBatchRepositoryTest, PastTimesAndLostCurrencyLeaveNothingStored)
{
    EXPECT_EQ(stateText([&] { create(batchOf({{.start = kNow - kMinute}})); }), kPast);
    EXPECT_EQ(stateText([&] { create(batch, [] { return false; }); }), kNotCurrent);

    // Currency lost between the second and the third insert.
    int asked = 0;
    // Answers true four times and false on the fifth. The count of 5 also shows that nothing asks
    // again after the first no. Adding or removing a check in createBatch shifts this number.
    EXPECT_EQ(stateText([&] { create(batch, [&] { return ++asked < 5; }); }), kNotCurrent);
    EXPECT_EQ(asked, 5);

    // Times that pass while the batch is being written roll it back.
    const QList<VeloTask> soon = batchOf({{.due = kNow + kMinute}});
    // The callback keeps answering true, so the refusal comes from the clock. The due time is one
    // kMinute after kNow, the very step the clock takes on the third call, and a due time equal to
    // now is past.
    int calls = 0;
    EXPECT_EQ(stateText([&] {
                  create(soon, [&] {
                      if (++calls == 3)
                          clock.advance(kMinute);
                      return true;
                  });
              }),
              kPast);
    // Covers the four refusals above, those before the first insert as well as those after it.
    EXPECT_EQ(taskRows(), 0);

    // Validation runs before any database work.
    EXPECT_EQ(stateText([&] { create(batchOf({{.category = TaskCategory::assignment}}), {}); }), kAssignment);
}

TEST_F(TaskBatchRepositoryTest, ADatabaseRefusalDuringTheInsertsRollsEverythingBack)
{
    // The third row fails inside the database after two were inserted.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_b3 BEFORE INSERT ON tasks WHEN NEW.id = 'b3' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // The database error reaches the caller as SqliteError and is not turned into a StateError
    // text.
    EXPECT_THROW(create(batch), SqliteError);
    EXPECT_EQ(taskRows(), 0);
    db.exec(QStringLiteral("DROP TRIGGER refuse_b3"));

    // So does the write gate of another owner's space.
    DataSpaceStore::installGuards(db, kOtherUser);
    EXPECT_THROW(create(batch), SqliteError);
    DataSpaceStore::installGuards(db, kUser);
    EXPECT_EQ(taskRows(), 0);
    // A row left over from either failure would make this a partial match and be refused with
    // kChanged, so success also proves the rollbacks.
    EXPECT_EQ(create(batch).size(), 3);
}

} // namespace
} // namespace velorin::test
