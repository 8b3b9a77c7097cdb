/*
 * Saves tasks through a TaskController and checks the returned bool, the sentence in message() and
 * the stored rows. SetUp seeds three tasks and then starts the controller, so a test takes a
 * listed task with held(), turns it into an edit with editOf(), changes a few fields and passes it
 * to save(). The refusal table pins the order of the checks; the later tests cover what a
 * successful save stores, archived courses, review items and refusals without a message. A
 * successful save raises the revision, so an edit is rebuilt from held() before the next one.
 */
#include "task_controller_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// These sentences are compared word for word with message(), so rewording one in the controller
// means changing it here as well.
const QString kAiTarget = QStringLiteral("AI 修改目标已变化或不属于当前普通任务，请重新查询。");
const QString kAiSchedule = QStringLiteral("AI 草稿依据的课表已变化，请重新核对课程与课次。");
const QString kSourceLocked =
    QStringLiteral("课程、学期或复习来源已归档、删除或暂不可编辑，请恢复后重试。");
const QString kTexts = QStringLiteral("任务名称需为 1–120 字，备注最多 2,000 字。");
const QString kAssignmentCourse =
    QStringLiteral("作业必须关联课程，请先选择课程；不属于课程的事项请改为学习或其他分类。");
const QString kTaskChanged = QStringLiteral("任务已变化，请重新打开编辑。");
const QString kEndAfterStart = QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。");
const QString kReviewFixed = QStringLiteral("复习行动的知识点、课程和分类不能更改。");
const QString kPlainWindow = QStringLiteral("只有复习行动可以设置待办显示窗口。");
const QString kReviewWindow = QStringLiteral("复习行动需要完整的显示窗口，结束必须晚于开始。");
const QString kInWindow = QStringLiteral("执行时间和截止时间需在显示窗口内；可先延长窗口再改期。");
const QString kReviewChanged = QStringLiteral("复习状态已变化，请重新打开后确认。");
const QString kWriteFailed = QStringLiteral("保存失败，请重试。");

TaskController::TaskEdit edit(const QString& title = QStringLiteral("写实验报告"))
{
    // No existing task is set, which is what makes the save create a new row.
    TaskController::TaskEdit e;
    e.title = title;
    return e;
}

// The edit of an existing task with its own values.
TaskController::TaskEdit editOf(const VeloTask& task)
{
    // The review item and the display window are not copied. An edit of ra1 therefore arrives
    // without them and is still accepted as long as course and category stay the same.
    TaskController::TaskEdit e;
    e.title = task.title();
    e.notes = task.notes();
    e.category = task.category();
    e.status = task.status();
    e.courseId = task.courseId();
    e.start = task.startAt();
    e.end = task.endAt();
    e.due = task.dueAt();
    // Carries the revision the edit was based on; the save compares it with the listed task.
    e.existing = task;
    return e;
}

AiCourseContext staleContext()
{
    // Names c1 and a one-hour session starting 24 hours after kNow, but with a fingerprint that
    // does not match the timetable, so a save carrying it is refused.
    AiCourseContext context;
    context.semesterId = QStringLiteral("sem-1");
    context.courseId = QStringLiteral("c1");
    context.scheduleFingerprint = QStringLiteral("stale");
    context.courseLabel = QStringLiteral("高等数学");
    context.sessionStart = kNow + 24 * kHour;
    context.sessionEnd = kNow + 25 * kHour;
    return context;
}

ReviewItem reviewed(qint64 revision)
{
    // The mark has to be exactly one revision past the stored item: 2 is accepted for ri1, 3 is
    // refused.
    return ReviewItem(header("ri1", revision), "k1", ReviewStatus::reviewed, kNow, std::nullopt);
}

// Starts each test with an ordinary task (t1), an assignment of an archived course (t-arch) and an
// open review action (ra1).
class TaskSaveTest : public TaskControllerTest {
protected:
    void SetUp() override
    {
        TaskControllerTest::SetUp();
        // The rows go in before startTasks(), because put() writes to the database behind the
        // controller's back and the list shows what was loaded.
        seedAcademics();
        // Revision 2 leaves room for an outdated copy: plainTask("t1", ...) without a revision
        // argument is older than the listed row.
        put(plainTask("t1", "旧标题", std::nullopt, TaskStatus::todo, TaskCategory::study,
                      std::nullopt, 2));
        put(plainTask("t-arch", "旧作业", std::nullopt, TaskStatus::todo, TaskCategory::assignment,
                      QStringLiteral("c-arch")));
        // The window runs from one hour before kNow to 48 hours after it, so a due time at 49
        // hours falls outside.
        put(reviewAction("ra1", kNow - kHour, kNow + 48 * kHour));
        startTasks();
    }

    VeloTask held(const QString& id) const
    {
        // Returns a copy of the task as listed now. Call it again after a write, since the earlier
        // copy keeps the old revision. An id that is not listed throws and so fails the test at
        // once.
        for (const VeloTask& task : tasks->tasks()) {
            if (task.id() == id)
                return task;
        }
        throw std::runtime_error("not listed");
    }

    // Takes the edit by value, so the caller's own edit stays intact after the move.
    bool save(TaskController::TaskEdit e) { return run(tasks->save(std::move(e))); }
};

} // namespace

// Each case breaks its own check and, where it can, later ones too, so the
// first failing check in the documented order is the one whose sentence shows.
TEST_F(TaskSaveTest, RefusalsComeInTheirOrderAndWriteNothing)
{
    // The setup gets a fresh new-task edit and may change fields or replace it as a whole with
    // editOf(). The name appears in the output when an expectation fails.
    struct Case {
        const char* name;
        std::function<void(TaskController::TaskEdit&)> setup;
        QString expected;
    };
    // One character over the limits of 120 and 2,000. Both characters take a single UTF-16 unit,
    // so the count given here is the length that is checked.
    const QString longTitle(121, u'题');
    const QString longNotes(2001, u'注');
    const Case cases[] = {
        {"assistant edit without a target",
         [&](auto& e) {
             // There is an original but no existing task to apply it to. The blank title would
             // give kTexts if the text check came first.
             e.aiOriginal = held("t1");
             e.title = "  ";
         },
         kAiTarget},
        {"assistant edit changing the category",
         [&](auto& e) {
             // Everything matches the original except the category, which goes from study to
             // personal.
             e = editOf(held("t1"));
             e.aiOriginal = held("t1");
             e.category = TaskCategory::personal;
         },
         kAiTarget},
        {"assistant edit of a task changed since",
         [&](auto& e) {
             e = editOf(held("t1"));
             // Same id and same revision 2 as the listed task, with only the title differing.
             // Comparing revisions alone would let this edit through.
             e.aiOriginal = plainTask("t1", "助手读到的标题", std::nullopt, TaskStatus::todo,
                                      TaskCategory::study, std::nullopt, 2);
         },
         kAiTarget},
        {"assistant edit of a review action",
         [&](auto& e) {
             // The original agrees with the listed task here, so what refuses the edit is that ra1
             // is a review action.
             e = editOf(held("ra1"));
             e.aiOriginal = held("ra1");
         },
         kAiTarget},
        {"assistant context on an edit",
         [&](auto& e) {
             e = editOf(held("t1"));
             e.aiCourseContext = staleContext();
             e.courseId = "c1";
             e.title = "  ";
         },
         kAiSchedule},
        {"assistant context of a changed timetable",
         [&](auto& e) {
             // The course agrees with the context, which leaves the timetable side of the context
             // as the reason.
             e.courseId = "c1";
             e.aiCourseContext = staleContext();
         },
         kAiSchedule},
        {"assistant context of another course",
         [&](auto& e) {
             e.courseId = "c-arch";
             e.aiCourseContext = staleContext();
         },
         kAiSchedule},
        {"edit of a course assignment of an archived course",
         [&](auto& e) {
             // An existing assignment of an archived course is stopped before its texts are looked
             // at, hence this sentence and not kTexts for the blank title.
             e = editOf(held("t-arch"));
             e.title = "  ";
         },
         kSourceLocked},
        {"blank title (ideographic spaces)",
         [&](auto& e) {
             // A space, an ideographic space and a tab trim to nothing. The missing course and the
             // end without a start belong to later checks and must stay unreported.
             e.title = QStringLiteral(" \u3000\t");
             e.category = TaskCategory::assignment;
             e.end = kNow + kHour;
         },
         kTexts},
        {"121 characters", [&](auto& e) { e.title = longTitle; }, kTexts},
        {"2001 characters of notes", [&](auto& e) { e.notes = longNotes; }, kTexts},
        {"assignment with a blank course",
         [&](auto& e) {
             e.category = TaskCategory::assignment;
             // A course id made of blanks counts as no course, just like an unset one in the next
             // case.
             e.courseId = QStringLiteral(" \u3000");
             e.end = kNow + kHour;
         },
         kAssignmentCourse},
        {"assignment without course", [&](auto& e) { e.category = TaskCategory::assignment; },
         kAssignmentCourse},
        {"edit from an older revision",
         [&](auto& e) {
             // This copy of t1 is older than the listed revision 2. The end without a start shows
             // that the revision is checked before the times.
             e = editOf(plainTask("t1", "旧标题"));
             e.end = kNow + kHour;
         },
         kTaskChanged},
        {"edit of a task not listed", [&](auto& e) { e = editOf(plainTask("t-gone", "旧标题")); },
         kTaskChanged},
        {"end without start",
         [&](auto& e) {
             e.end = kNow + kHour;
             // A window on a plain task would give kPlainWindow, so the time check has to come
             // before the window check.
             e.visibleUntil = kNow;
         },
         kEndAfterStart},
        {"end equal to start",
         [&](auto& e) {
             // The end must be strictly later; a task of zero length is refused.
             e.start = kNow + kHour;
             e.end = kNow + kHour;
         },
         kEndAfterStart},
        {"plain task gaining a review link",
         [&](auto& e) {
             // t1 has no review item, and an edit cannot add one even with a course and a complete
             // window supplied.
             e = editOf(held("t1"));
             e.reviewItemId = "ri1";
             e.courseId = "c1";
             e.visibleFrom = kNow;
             e.visibleUntil = kNow + kHour;
         },
         kReviewFixed},
        {"review action moved to another course",
         [&](auto& e) {
             e = editOf(held("ra1"));
             e.courseId = "c-arch";
         },
         kReviewFixed},
        {"review action made personal",
         [&](auto& e) {
             e = editOf(held("ra1"));
             e.category = TaskCategory::personal;
         },
         kReviewFixed},
        {"window on a plain task",
         [&](auto& e) {
             // Half a window is enough for this refusal. The review mark on a plain task would
             // otherwise surface as kReviewChanged.
             e.visibleUntil = kNow + kHour;
             e.markReviewed = reviewed(2);
         },
         kPlainWindow},
        {"review action with half a window",
         [&](auto& e) {
             // The window needs both ends, and visibleUntil is left unset.
             e.reviewItemId = "ri1";
             e.courseId = "c1";
             e.visibleFrom = kNow;
         },
         kReviewWindow},
        {"review action due after its window",
         [&](auto& e) {
             e = editOf(held("ra1"));
             // The edit holds no window of its own, so the due time is measured against the stored
             // one: 49 hours is an hour past its end at 48.
             e.due = kNow + 49 * kHour;
         },
         kInWindow},
        {"new assignment in an archived course",
         [&](auto& e) {
             // A new assignment meets the archived course at a later point than the edit of t-arch
             // above, but still before the review mark is examined.
             e.category = TaskCategory::assignment;
             e.courseId = "c-arch";
             e.markReviewed = reviewed(2);
         },
         kSourceLocked},
        {"new review action under another course",
         [&](auto& e) {
             e.reviewItemId = "ri1";
             e.courseId = "c-arch";
             e.visibleFrom = kNow;
             e.visibleUntil = kNow + kHour;
         },
         kSourceLocked},
        {"review mark on an open action",
         [&](auto& e) {
             // The status is still open, and a mark is accepted only together with a completed
             // action.
             e = editOf(held("ra1"));
             e.markReviewed = reviewed(2);
         },
         kReviewChanged},
        {"review mark skipping a revision",
         [&](auto& e) {
             e = editOf(held("ra1"));
             e.status = TaskStatus::done;
             // Revision 2 would be the next one for ri1, so 3 means the item was read in a
             // different state.
             e.markReviewed = reviewed(3);
         },
         kReviewChanged},
        {"review mark not yet reviewed",
         [&](auto& e) {
             e = editOf(held("ra1"));
             e.status = TaskStatus::done;
             // The revision is the right one here; the status inProgress is what the check
             // rejects.
             e.markReviewed =
                 ReviewItem(header("ri1", 2), "k1", ReviewStatus::inProgress, kNow, std::nullopt);
         },
         kReviewChanged},
    };
    // Taken once for the whole table, since no case is supposed to write anything.
    const QList<VeloTask> before = tasks->tasks();
    const qint64 rows = taskRows();
    for (const Case& c : cases) {
        TaskController::TaskEdit e = edit();
        c.setup(e);
        EXPECT_FALSE(save(e)) << c.name;
        EXPECT_EQ(tasks->message().value_or("<none>"), c.expected) << c.name;
        EXPECT_FALSE(tasks->busy()) << c.name;
    }
    // An update in place would leave the row count and the ids alone, so the revision of t1 is
    // checked too.
    EXPECT_EQ(taskRows(), rows);
    EXPECT_EQ(idsOf(tasks->tasks()), idsOf(before));
    EXPECT_EQ(held("t1").revision(), 2);
}

TEST_F(TaskSaveTest, NewTaskIsTrimmedStoredAndHandedToTheReceipt)
{
    // The id of a new task is assigned during the save, and the receipt is how the test learns it.
    std::optional<VeloTask> received;
    TaskController::TaskEdit e = edit(QStringLiteral(" \u3000写实验报告 \t"));
    e.notes = QStringLiteral("\n第三章 \u3000");
    e.start = kNow + kHour;
    e.end = kNow + 2 * kHour;
    e.due = kNow + 3 * kHour;
    e.receipt = [&](const VeloTask& task) { received = task; };
    ASSERT_TRUE(save(e)) << tasks->message().value_or("").toStdString();

    ASSERT_TRUE(received.has_value());
    // Surrounding blanks, tabs, line breaks and ideographic spaces are gone from title and notes.
    EXPECT_EQ(received->title(), "写实验报告");
    EXPECT_EQ(received->notes(), "第三章");
    EXPECT_EQ(received->revision(), 1);
    EXPECT_EQ(received->createdAt(), kNow);
    EXPECT_EQ(received->userId(), kUser);
    EXPECT_FALSE(received->completedAt().has_value());
    // The receipt, the list and the table must all agree on the stored task.
    EXPECT_EQ(held(received->id()).title(), "写实验报告");
    EXPECT_EQ(
        count("SELECT count(*) FROM tasks WHERE id=? AND title=?", {received->id(), "写实验报告"}),
        1);
    EXPECT_FALSE(tasks->message().has_value());

    // The limits count UTF-16 code units after trimming.
    EXPECT_TRUE(save(edit(QString(120, u'题') + QStringLiteral("  "))));
}

TEST_F(TaskSaveTest, CompletingKeepsTheFirstCompletionTimeAndReopeningClearsIt)
{
    TaskController::TaskEdit e = editOf(held("t1"));
    e.status = TaskStatus::done;
    ASSERT_TRUE(save(e));
    // t1 starts at revision 2, and the three saves of this test take it to 3, 4 and 5.
    EXPECT_EQ(held("t1").completedAt(), kNow);
    EXPECT_EQ(held("t1").revision(), 3);

    // Moves the clock so that a completion time stamped anew would differ from kNow.
    clock.advance(kHour);
    e = editOf(held("t1"));
    // The edit keeps the status done, so this save touches the title and updatedAt but not the
    // completion time.
    e.title = QStringLiteral("新标题");
    ASSERT_TRUE(save(e));
    EXPECT_EQ(held("t1").completedAt(), kNow);
    EXPECT_EQ(held("t1").updatedAt(), kNow + kHour);

    e = editOf(held("t1"));
    e.status = TaskStatus::todo;
    ASSERT_TRUE(save(e));
    EXPECT_FALSE(held("t1").completedAt().has_value());
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id='t1' AND completed_at "
                    "IS NULL AND revision=5"),
              1);
}

TEST_F(TaskSaveTest, AReceiptThatThrowsDoesNotTurnSuccessIntoFailure)
{
    TaskController::TaskEdit e = edit();
    // The receipt runs once the task is stored, so its exception must reach neither the result nor
    // the message, and the busy flag must still be released.
    e.receipt = [](const VeloTask&) { throw std::runtime_error("screen gone"); };
    EXPECT_TRUE(save(e));
    EXPECT_FALSE(tasks->message().has_value());
    EXPECT_FALSE(tasks->busy());
    // Three seeded tasks and the new one.
    EXPECT_EQ(liveTaskRows(), 4);
}

TEST_F(TaskSaveTest, ArchivedCourses)
{
    // A plain task under an archived course stays editable; it cannot be linked
    // there anew.
    put(plainTask("t-plain-arch", "读旧讲义", std::nullopt, TaskStatus::todo, TaskCategory::study,
                  QStringLiteral("c-arch")));
    // put() bypasses the controller, so the new row is listed only after another load.
    await(tasks->load());
    EXPECT_TRUE(tasks->canEditTask(held("t-plain-arch")));
    EXPECT_FALSE(tasks->canEditTask(held("t-arch")));

    // The course link is kept as it was, which an archived course allows; the two refusals below
    // come from setting the link anew.
    TaskController::TaskEdit e = editOf(held("t-plain-arch"));
    e.title = QStringLiteral("读旧讲义第二遍");
    EXPECT_TRUE(save(e)) << tasks->message().value_or("").toStdString();

    e = editOf(held("t1"));
    e.courseId = QStringLiteral("c-arch");
    EXPECT_FALSE(save(e));
    EXPECT_EQ(tasks->message(), QStringLiteral("不能新增关联到已归档课程"));

    e = edit();
    e.courseId = QStringLiteral("c-arch");
    EXPECT_FALSE(save(e));
    EXPECT_EQ(tasks->message(), QStringLiteral("不能新增关联到已归档课程"));

    // Turning it into an assignment of the archived course makes it a linked task
    // there.
    e = editOf(held("t-plain-arch"));
    e.category = TaskCategory::assignment;
    EXPECT_FALSE(save(e));
    EXPECT_EQ(tasks->message(), kSourceLocked);

    // Status changes follow the same rule.
    EXPECT_TRUE(run(tasks->toggle(held("t-plain-arch"))));
    EXPECT_FALSE(run(tasks->toggle(held("t-arch"))));
    EXPECT_EQ(tasks->message(),
              QStringLiteral("任务已变化或关联课程、复习来源不可编辑，请重新打开。"));
}

TEST_F(TaskSaveTest, CompletingAReviewActionMarksItsItemReviewed)
{
    TaskController::TaskEdit e = editOf(held("ra1"));
    e.status = TaskStatus::done;
    // Completing the action and marking its item travel in one edit, and both results are checked
    // after a single save.
    e.markReviewed = reviewed(2);
    ASSERT_TRUE(save(e)) << tasks->message().value_or("").toStdString();
    EXPECT_EQ(held("ra1").status(), TaskStatus::done);
    // The academic controller must show the new state without being loaded again.
    ASSERT_TRUE(controller->reviewItem("ri1").has_value());
    EXPECT_EQ(controller->reviewItem("ri1")->status(), ReviewStatus::reviewed);
    EXPECT_EQ(count("SELECT count(*) FROM review_items WHERE id='ri1' AND "
                    "status='reviewed' AND revision=2"),
              1);

    // A new review action goes the review path, created at revision 1 under the
    // item's owner.
    e = edit(QStringLiteral("再复习一次"));
    e.reviewItemId = "ri1";
    e.courseId = "c1";
    e.visibleFrom = kNow;
    e.visibleUntil = kNow + 24 * kHour;
    ASSERT_TRUE(save(e)) << tasks->message().value_or("").toStdString();
    ASSERT_EQ(tasks->reviewActions("ri1").size(), 2);
    EXPECT_EQ(tasks->reviewActions("ri1").first().title(), "再复习一次");
}

TEST_F(TaskSaveTest, RepositoryTextsPassThroughAndOtherFailuresGetTheFixedSentence)
{
    // Another screen wrote t1 since it was listed: the versioned writer's
    // sentence.
    db.execute(QStringLiteral("UPDATE tasks SET revision=3 WHERE id='t1'"));
    // The list still holds revision 2, so the controller's own comparison passes and the refusal
    // comes from the write, which finds 3. That is why the sentence is not kTaskChanged.
    TaskController::TaskEdit e = editOf(held("t1"));
    e.title = QStringLiteral("新标题");
    EXPECT_FALSE(save(e));
    EXPECT_EQ(tasks->message(), QStringLiteral("记录已变化，请重新打开后重试。"));
    // A failed write leaves the listed task as it was.
    EXPECT_EQ(held("t1").title(), "旧标题");

    // The write gate refuses the row of this space's owner once another owner's
    // gate is in.
    DataSpaceStore::installGuards(db, kOtherUser);
    EXPECT_FALSE(save(edit()));
    EXPECT_EQ(tasks->message(), kWriteFailed);
    EXPECT_EQ(tasks->tasks().size(), 3);
    EXPECT_FALSE(tasks->busy());
}

TEST_F(TaskSaveTest, WriteGateRefusesWithoutAMessage)
{
    // Not loaded yet.
    TaskController fresh(taskRepository, *controller, kUser, clock, ids, *zone);
    int freshChanges = 0;
    QObject::connect(&fresh, &TaskController::changed, &fresh, [&] { ++freshChanges; });
    EXPECT_FALSE(run(fresh.save(edit())));
    // The blank title would give kTexts if the texts were checked before the gate.
    EXPECT_FALSE(run(fresh.save(edit(QStringLiteral("  ")))));
    EXPECT_FALSE(run(fresh.deleteTask(held("t1"))));
    EXPECT_FALSE(fresh.message().has_value());
    EXPECT_EQ(freshChanges, 0);

    // Busy: a second write asked for while the first one runs.
    std::optional<bool> nested;
    // Declared ahead of the connect call so that the lambda can refer to its own connection.
    QMetaObject::Connection once;
    once = QObject::connect(tasks.get(), &TaskController::changed, tasks.get(), [&] {
        if (tasks->busy() && !nested) {
            // Disconnected before the nested save, because nested stays empty until that save
            // returns and another changed signal would enter this block again.
            QObject::disconnect(once);
            nested = run(tasks->save(edit(QStringLiteral("  "))));
        }
    });
    const qint64 rows = taskRows();
    EXPECT_TRUE(save(edit()));
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(*nested);
    EXPECT_FALSE(tasks->message().has_value());
    // One row more: the outer save went through and the nested one wrote nothing.
    EXPECT_EQ(taskRows(), rows + 1);

    // Disposed: nothing is written and nobody is told.
    int& changed = countChanges();
    tasks->dispose();
    EXPECT_FALSE(tasks->loaded());
    EXPECT_FALSE(save(edit()));
    // A load after dispose() has to leave the controller unloaded and silent.
    await(tasks->load());
    EXPECT_FALSE(tasks->loaded());
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(taskRows(), rows + 1);
}
