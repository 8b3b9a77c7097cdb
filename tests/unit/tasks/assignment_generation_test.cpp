/*
 * Takes an assignment template through its full round against a real database: preview a draft,
 * apply the plan, read the rows back. nextDraft() copies the stored template with its revision
 * raised by one, a test changes the copy, and the engine weighs it against the stored tasks week
 * by week. generate() does preview and apply in one step where the plan is mostly setup, while
 * separate calls let a test inspect the plan or change the data in between. A snapshot keeps the
 * state it was loaded with, so checks after a write load a new one.
 */
#include "assignment_fixture.h"

namespace velorin::test {
namespace {

class AssignmentGenerationTest : public AssignmentDatabaseTest {};

// The first plan adds one task per week. A second plan made from the stored state is empty, so
// generating again creates no duplicates.
TEST_F(AssignmentGenerationTest, GeneratesOneTaskPerWeekAndNothingOnTheSecondRun)
{
    const AssignmentPlan plan = preview(TemplateDraft{});
    EXPECT_TRUE(plan.valid());
    EXPECT_TRUE(plan.templateChanged);
    EXPECT_EQ(messages(plan), QStringList({"第 1 周：新增", "第 2 周：新增", "第 3 周：新增"}));
    assignments.apply(plan);

    const AssignmentSnapshot stored = snapshot();
    // Stops the test when nothing was stored, because first() needs an element.
    ASSERT_EQ(stored.templates().size(), 1);
    QList<qint64> weeks = stored.templates().first().weeks();
    // Sorted so that the check does not depend on the order in which the repository returns the
    // weeks.
    std::sort(weeks.begin(), weeks.end());
    EXPECT_EQ(weeks, QList<qint64>({1, 2, 3}));
    ASSERT_EQ(stored.tasks().size(), 3);
    // Week w is due on Friday of teaching week w + 1 at 23:59 school time.
    const QStringList dueDates{"2026-09-25", "2026-10-02", "2026-10-09"};
    // Week 1 is due in the week of Monday 2026-09-21, hence Friday 2026-09-25, the entry at index
    // week - 1 = 0.
    for (qint64 week = 1; week <= 3; ++week) {
        const VeloTask task = taskOfWeek(week);
        EXPECT_EQ(task.title(), QStringLiteral("第%1周习题").arg(week));
        EXPECT_EQ(task.notes(), QStringLiteral("完成第%1周练习").arg(week));
        EXPECT_EQ(task.category(), TaskCategory::assignment);
        EXPECT_EQ(task.status(), TaskStatus::todo);
        EXPECT_EQ(task.dueAt(), shanghai(dueDates.at(week - 1), QStringLiteral("23:59")));
        EXPECT_EQ(task.userId(), kUser);
        EXPECT_EQ(task.courseId(), kCourse);
        ASSERT_TRUE(task.assignment());
        EXPECT_EQ(task.assignment()->baseTemplateRevision(), 1);
        // Base values equal to the task mean that it still follows the template in every field.
        EXPECT_EQ(task.assignment()->baseValues(), AssignmentEngine::taskValues(task));
        EXPECT_TRUE(task.assignment()->overriddenFields().isEmpty());
    }

    // Passes the stored template itself. nextDraft() would raise the revision, and that alone
    // counts as a change.
    const AssignmentPlan again = engine.prepare(stored, stored.templates().first());
    EXPECT_FALSE(again.templateChanged);
    EXPECT_TRUE(again.changes.isEmpty());
    EXPECT_FALSE(again.hasChanges());
    EXPECT_TRUE(again.valid());
}

// A field edited by hand keeps its value when the pattern changes, while the instance still takes
// in the new template value. Week 2 keeps its title, but its base title moves on to 习题 2.
TEST_F(AssignmentGenerationTest, KeepsFieldsTheUserChangedWhenThePatternChanges)
{
    generate(TemplateDraft{});
    // The save marks the title as overridden on the instance, and the plan below relies on that
    // mark to leave it alone.
    saveEdited(edit(taskOfWeek(2), QStringLiteral("title"), QStringLiteral("我改过的标题")));
    EXPECT_EQ(taskOfWeek(2).assignment()->overriddenFields(), QStringList({"title"}));

    TemplateDraft draft = nextDraft(snapshot());
    draft.title = QStringLiteral("习题 {week}");
    const AssignmentPlan plan = preview(draft);
    ASSERT_TRUE(plan.valid());
    EXPECT_EQ(messages(plan),
              QStringList({"第 1 周：更新", "第 2 周：更新，保留单次设置", "第 3 周：更新"}));
    assignments.apply(plan);

    EXPECT_EQ(taskOfWeek(1).title(), QStringLiteral("习题 1"));
    EXPECT_EQ(taskOfWeek(3).title(), QStringLiteral("习题 3"));
    const VeloTask kept = taskOfWeek(2);
    EXPECT_EQ(kept.title(), QStringLiteral("我改过的标题"));
    EXPECT_EQ(kept.revision(), 2); // only the user's edit wrote it
    EXPECT_EQ(kept.assignment()->baseValues().value("title").toString(), QStringLiteral("习题 2"));
    // The base revision advances in week 2 as well, although its task was not rewritten.
    for (qint64 week = 1; week <= 3; ++week)
        EXPECT_EQ(taskOfWeek(week).assignment()->baseTemplateRevision(), 2);
}

// Done and deleted weeks are counted in the plan but yield no change. The deleted week keeps its
// records, and so it is not taken for a week that still needs a task.
TEST_F(AssignmentGenerationTest, NeverTouchesDoneOrDeletedWeeks)
{
    generate(TemplateDraft{});
    const VeloTask done = saveEdited(taskOfWeek(1).withStatus(TaskStatus::done, clock.now()));
    const VeloTask deleted = taskOfWeek(2);
    // Marks the task and its instance as deleted. The snapshot still returns both, which is how
    // the loop below can check the title of the deleted task.
    softDelete(deleted.id());

    TemplateDraft draft = nextDraft(snapshot());
    draft.title = QStringLiteral("新标题{week}");
    const AssignmentPlan plan = preview(draft);
    EXPECT_EQ(plan.completedCount, 1);
    EXPECT_EQ(plan.deletedCount, 1);
    EXPECT_EQ(messages(plan), QStringList({"第 3 周：更新"}));
    assignments.apply(plan);

    const AssignmentSnapshot after = snapshot();
    for (const VeloTask& task : after.tasks()) {
        if (task.id() == done.id()) {
            EXPECT_EQ(task.title(), QStringLiteral("第1周习题"));
        }
        if (task.id() == deleted.id()) {
            EXPECT_TRUE(task.deletedAt());
            EXPECT_EQ(task.title(), QStringLiteral("第2周习题"));
        }
    }
    EXPECT_EQ(after.tasks().size(), 3); // the deleted week is not generated again
}

// Dropping a week whose task is still open needs a decision on that task. Until a choice is passed
// in, the plan is invalid and apply() refuses it.
TEST_F(AssignmentGenerationTest, RemovedWeekNeedsAChoiceBeforeItCanBeApplied)
{
    generate(TemplateDraft{});
    TemplateDraft draft = nextDraft(snapshot());
    draft.weeks = {1, 2};
    const AssignmentPlan plan = preview(draft);
    EXPECT_EQ(plan.openRemovedCount, 1);
    EXPECT_TRUE(plan.needsRemovalChoice);
    EXPECT_FALSE(plan.valid());
    // Taken before the attempt, so that anything written ahead of the refusal would show up in the
    // comparison.
    const QString before = assignmentRows();
    EXPECT_EQ(stateErrorText([&] { assignments.apply(plan); }),
              QStringLiteral("请先解决预览中的问题并选择处理方式。"));
    EXPECT_EQ(assignmentRows(), before);
}

// keepSingle cuts the link and leaves the task as it is. The detached instance no longer names the
// template, so week 3 counts as free when it comes back and gets a new task, which brings the
// total from 3 to 4.
TEST_F(AssignmentGenerationTest, KeepSingleDetachesTheTaskAndABackWeekGetsANewOne)
{
    generate(TemplateDraft{});
    const VeloTask week3 = taskOfWeek(3);
    TemplateDraft draft = nextDraft(snapshot());
    draft.weeks = {1, 2};
    const AssignmentPlan plan = generate(draft, RemovedAssignments::keepSingle);
    EXPECT_FALSE(plan.needsRemovalChoice);
    EXPECT_EQ(messages(plan).last(), QStringLiteral("第 3 周：保留为单次作业"));

    const AssignmentSnapshot detached = snapshot();
    const VeloTask* kept = nullptr;
    for (const VeloTask& task : detached.tasks()) {
        if (task.id() == week3.id())
            kept = &task;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status(), TaskStatus::todo);
    // Detaching is written to the instance alone, so the task keeps its revision.
    EXPECT_EQ(kept->revision(), week3.revision());
    ASSERT_TRUE(kept->assignment());
    EXPECT_FALSE(kept->assignment()->templateId());
    EXPECT_FALSE(kept->assignment()->sourceWeek());
    EXPECT_FALSE(kept->assignment()->baseTemplateRevision());
    // With the template gone, the task's own values become the base, the same state as that of an
    // assignment made by hand.
    EXPECT_EQ(kept->assignment()->baseValues(), AssignmentEngine::taskValues(*kept));

    // Built from the snapshot taken after the detachment. The stored revision is 2 by then, so the
    // draft must carry 3.
    TemplateDraft back = nextDraft(detached);
    back.weeks = {1, 2, 3};
    const AssignmentPlan again = generate(back);
    EXPECT_EQ(messages(again), QStringList({"第 1 周：更新", "第 2 周：更新", "第 3 周：新增"}));
    // taskOfWeek() searches by template and week, so it finds the new task and passes over the
    // detached one.
    EXPECT_NE(taskOfWeek(3).id(), week3.id());
    EXPECT_EQ(snapshot().tasks().size(), 4);
}

// Unlike keepSingle, cancel keeps the link to the template. Week 3 therefore still has its
// instance when it comes back: the task takes the new title but stays cancelled, and no second one
// is made.
TEST_F(AssignmentGenerationTest, CancelKeepsTheRecordAndABackWeekLeavesItCancelled)
{
    generate(TemplateDraft{});
    const VeloTask week3 = taskOfWeek(3);
    TemplateDraft draft = nextDraft(snapshot());
    draft.weeks = {1, 2};
    const AssignmentPlan plan = generate(draft, RemovedAssignments::cancel);
    EXPECT_EQ(messages(plan).last(), QStringLiteral("第 3 周：取消，保留记录"));
    const VeloTask cancelled = taskOfWeek(3);
    EXPECT_EQ(cancelled.status(), TaskStatus::cancelled);
    // Here the task itself is written, because its status changes.
    EXPECT_EQ(cancelled.revision(), week3.revision() + 1);
    EXPECT_EQ(cancelled.assignment()->templateId(), kTemplate);

    TemplateDraft back = nextDraft(snapshot());
    back.weeks = {1, 2, 3};
    back.title = QStringLiteral("回来的第{week}周");
    generate(back);
    const VeloTask followed = taskOfWeek(3);
    EXPECT_EQ(followed.id(), week3.id());
    EXPECT_EQ(followed.status(), TaskStatus::cancelled);
    EXPECT_EQ(followed.title(), QStringLiteral("回来的第3周"));
}

// Week 2 is done and week 3 cancelled, so neither is open and there is nothing to decide. The
// cancelled task is not counted as completed, and neither week appears among the changes.
TEST_F(AssignmentGenerationTest, RemovedWeeksThatAreNotOpenNeedNoChoice)
{
    generate(TemplateDraft{});
    saveEdited(taskOfWeek(2).withStatus(TaskStatus::done, clock.now()));
    saveEdited(taskOfWeek(3).withStatus(TaskStatus::cancelled, clock.now()));
    TemplateDraft draft = nextDraft(snapshot());
    draft.weeks = {1};
    const AssignmentPlan plan = preview(draft);
    EXPECT_EQ(plan.openRemovedCount, 0);
    EXPECT_FALSE(plan.needsRemovalChoice);
    EXPECT_EQ(plan.completedCount, 1);
    EXPECT_EQ(messages(plan), QStringList({"第 1 周：更新"}));
}

// Both cases act as if the week list were empty. Neither draft is applied, so each starts from
// stored revision 1 and carries revision 2.
TEST_F(AssignmentGenerationTest, DisablingOrDeletingTheTemplateRemovesEveryWeek)
{
    generate(TemplateDraft{});
    TemplateDraft disabled = nextDraft(snapshot());
    disabled.enabled = false;
    EXPECT_EQ(preview(disabled).openRemovedCount, 3);

    TemplateDraft deleted = nextDraft(snapshot());
    deleted.deletedAt = clock.now();
    deleted.title = QString(); // a deleted template is only checked for ownership
                               // and archive state
    const AssignmentPlan plan = preview(deleted, {}, RemovedAssignments::cancel);
    EXPECT_TRUE(plan.errors.isEmpty()) << plan.errors.join(u'|').toStdString();
    EXPECT_EQ(messages(plan), QStringList({"第 1 周：取消，保留记录", "第 2 周：取消，保留记录",
                                           "第 3 周：取消，保留记录"}));
}

// A week without a computable deadline goes into missingDeadlines instead of changes and blocks
// the plan. Week 15 falls due in week 16, the last of the term, while week 16 would need week 17.
TEST_F(AssignmentGenerationTest, MissingDeadlineWaitsForAnExplicitOne)
{
    TemplateDraft draft;
    draft.weeks = {15, 16};
    const AssignmentPlan missing = preview(draft);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.missingDeadlines.value(16),
              QStringLiteral("截止周超出学期，请为这份作业指定日期或调整模板。"));
    EXPECT_EQ(messages(missing), QStringList({"第 15 周：新增"}));
    EXPECT_EQ(stateErrorText([&] { assignments.apply(missing); }),
              QStringLiteral("请先解决预览中的问题并选择处理方式。"));

    // By the plain count this is the Friday of week 17. The time of 18:00 instead of 23:59 shows
    // that the value comes from the map and not from the template.
    const qint64 fixed = shanghai(QStringLiteral("2027-01-08"), QStringLiteral("18:00"));
    const AssignmentPlan plan = preview(draft, {{16, fixed}});
    ASSERT_TRUE(plan.valid());
    assignments.apply(plan);
    const VeloTask week16 = taskOfWeek(16);
    EXPECT_EQ(week16.dueAt(), fixed);
    // The explicit deadline is recorded as an override, and this is what lets the next preview
    // keep it.
    EXPECT_EQ(week16.assignment()->overriddenFields(), QStringList({"due_at"}));

    // The next preview keeps the hand-fixed deadline without being told again.
    TemplateDraft next = nextDraft(snapshot());
    next.title = QStringLiteral("作业{week}");
    const AssignmentPlan again = preview(next);
    EXPECT_TRUE(again.valid());
    assignments.apply(again);
    EXPECT_EQ(taskOfWeek(16).dueAt(), fixed);
    EXPECT_EQ(taskOfWeek(16).title(), QStringLiteral("作业16"));
}

// A new template must start at revision 1, and a changed one must be exactly one step past the
// stored revision. Otherwise the draft was not made from the current state.
TEST_F(AssignmentGenerationTest, TemplateRevisionsMustFollowTheStoredOne)
{
    TemplateDraft fresh;
    fresh.revision = 2;
    EXPECT_EQ(preview(fresh).errors, QStringList({"新模板信息无效。"}));
    // A revision error ends the planning, so no changes are listed beside it.
    EXPECT_TRUE(preview(fresh).changes.isEmpty());

    generate(TemplateDraft{});
    TemplateDraft skipped = nextDraft(snapshot());
    // The stored revision is 1, so 2 is expected and 3 is refused.
    skipped.revision = 3;
    skipped.title = QStringLiteral("改{week}");
    EXPECT_EQ(preview(skipped).errors, QStringList({"模板已变化，请重新打开。"}));

    TemplateDraft unchangedButBumped = nextDraft(snapshot());
    // The same content one revision on counts as changed (its header differs):
    // fine.
    EXPECT_TRUE(preview(unchangedButBumped).errors.isEmpty());
}

// A plan holds for the state it was made from. apply() must refuse it once the template has been
// stored, a task has been edited or the calendar has changed, and must leave the rows as they
// were.
TEST_F(AssignmentGenerationTest, StalePlanIsRefused)
{
    const AssignmentPlan first = preview(TemplateDraft{});
    assignments.apply(first);
    const QString afterFirst = assignmentRows();
    // Applying the same plan twice must not add a second set of tasks.
    EXPECT_EQ(stateErrorText([&] { assignments.apply(first); }),
              QStringLiteral("预览已过期，请重新核对并生成。"));
    EXPECT_EQ(assignmentRows(), afterFirst);

    TemplateDraft draft = nextDraft(snapshot());
    draft.title = QStringLiteral("新{week}");
    const AssignmentPlan plan = preview(draft);
    // Another screen (or a sync) edits one task of the course meanwhile.
    saveEdited(edit(taskOfWeek(1), QStringLiteral("notes"), QStringLiteral("别处改的")));
    const QString afterEdit = assignmentRows();
    EXPECT_EQ(stateErrorText([&] { assignments.apply(plan); }),
              QStringLiteral("预览已过期，请重新核对并生成。"));
    EXPECT_EQ(assignmentRows(), afterEdit);

    // A calendar day added to the semester makes a plan stale as well.
    const AssignmentPlan planned = preview(draft);
    // The draft uses fixed dates and none of them is 2026-10-01, so no deadline would move. The
    // plan is refused all the same.
    put(day(QStringLiteral("holiday"), QStringLiteral("2026-10-01"), CalendarEffect::noClass));
    EXPECT_EQ(stateErrorText([&] { assignments.apply(planned); }),
              QStringLiteral("预览已过期，请重新核对并生成。"));
}

// The weeks are the same set in another order and the notes are the same text, so the raised
// revision is what marks the template as changed. The instances take the new base revision while
// their tasks stay at the old one.
TEST_F(AssignmentGenerationTest, ChangedTemplateWithUnchangedTasksRewritesItsWeeks)
{
    generate(TemplateDraft{});
    TemplateDraft draft = nextDraft(snapshot());
    draft.weeks = {3, 1, 2};
    draft.notes = QStringLiteral("完成第{week}周练习");
    const AssignmentPlan plan = generate(draft);
    EXPECT_TRUE(plan.templateChanged);
    EXPECT_EQ(plan.changes.size(),
              3); // new base template revision on every instance
    for (const AssignmentChange& change : plan.changes)
        EXPECT_EQ(change.newTask.revision(), change.oldTask->revision());
    // Three rows and not six: the old week rows are replaced when the template is written again.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM assignment_template_weeks")), 3);
    EXPECT_EQ(revisionOf(QStringLiteral("assignment_templates"), kTemplate), 2);
}

} // namespace
} // namespace velorin::test
