/*
 * Exercises saving, generating, restoring and reading course assignments against a database,
 * checking stored rows as well as returned tasks. Tests create tasks through saveEdited or
 * generate, change the task, course or calendar, and then compare either the resulting values or
 * the exact text of a refusal. A task and its assignment instance are expected to move in step, so
 * several checks read both. Refusal tests often take a snapshot with assignmentRows() first and
 * compare it afterwards, which shows that a refused call left nothing behind. Within a test, later
 * steps build on rows left by earlier ones, so their order matters.
 */
#include "assignment_fixture.h"

namespace velorin::test {
namespace {

// Adds task builders and refusal helpers to the shared database fixture. The helpers turn a
// refusal into its text, so a test can tell which rule refused, not just that one did.
class AssignmentRepositoryTest : public AssignmentDatabaseTest {
protected:
    // The update time is derived from the revision: revision 2 gives 1'000 + 2 = 1'002, so two
    // revisions of one id differ in both values. The deadline is three days after kNow.
    VeloTask plainTask(const QString& id, TaskCategory category = TaskCategory::study,
                       std::optional<QString> courseId = std::nullopt, qint64 revision = 1)
    {
        return VeloTask(id, QStringLiteral("读书报告"), QStringLiteral("第三章"), category,
                        TaskStatus::todo, kNow + 3 * 86'400'000LL, std::nullopt, std::nullopt,
                        1'000, 1'000 + revision, std::nullopt, kUser, std::move(courseId),
                        revision);
    }
    // Writes the task row directly, past the save path, so no assignment instance is created
    // beside it.
    void insertTask(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }
    // Sets the column by SQL and leaves the course's revision alone. A test calls this after its
    // setup saves, since assignment writes are refused from then on.
    void archiveCourse()
    {
        db.execute(QStringLiteral("UPDATE courses SET archived_at=1 WHERE id=?"), {kCourse});
    }
    QString saveText(const VeloTask& task)
    {
        return stateErrorText([&] { saveEdited(task); });
    }
    // Restores refuse with state errors, or with the deadline's format error.
    QString restoreText(const VeloTask& task, const QStringList& fields)
    {
        // Catches the common base class because the two kinds of refusal share no narrower type
        // here. The marker returned on success matches no refusal text, so a restore that
        // unexpectedly succeeds fails the comparison.
        try {
            assignments.restoreTask(task, fields);
        } catch (const VelorinError& error) {
            return error.text();
        }
        return QStringLiteral("<done>");
    }
};

TEST_F(AssignmentRepositoryTest, LoadRefusesAMissingOrDeletedCourse)
{
    put(course(QStringLiteral("gone"), QStringLiteral("OLD1"), QStringLiteral("旧课"),
               QStringLiteral("sem-1"), 2, std::nullopt, kNow));
    // An id that was never stored and one whose row carries a deletion time must give the same
    // text, so the caller cannot tell the two apart.
    for (const QString& id : {QStringLiteral("nope"), QStringLiteral("gone")})
        EXPECT_EQ(stateErrorText([&] { assignments.load(id); }),
                  QStringLiteral("课程不存在，请重新打开。"));
}

TEST_F(AssignmentRepositoryTest, PlainTaskWritesOnlyItsRow)
{
    // Even under an archived course: a plain task is no assignment and checks no
    // course.
    archiveCourse();
    // The task names a course yet is filed under study. Category, not the course link, decides
    // whether an instance is made.
    const VeloTask saved =
        saveEdited(plainTask(QStringLiteral("t1"), TaskCategory::study, kCourse));
    EXPECT_FALSE(saved.assignment());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM assignment_instances")), 0);
    // No instance means no id for one: the id source must not have been asked at all.
    EXPECT_TRUE(ids.issued().isEmpty());
}

TEST_F(AssignmentRepositoryTest, HandMadeAssignmentKeepsItsInstanceEqualToTheTask)
{
    // Without a template the instance has no template id, and its base values are a copy of the
    // task's own values.
    const VeloTask created =
        saveEdited(plainTask(QStringLiteral("t1"), TaskCategory::assignment, kCourse));
    ASSERT_TRUE(created.assignment());
    EXPECT_EQ(created.assignment()->meta().revision(), 1);
    EXPECT_FALSE(created.assignment()->templateId());
    EXPECT_EQ(created.assignment()->baseValues(), AssignmentEngine::taskValues(created));

    // Saving an edit moves the base values along with the task. If they stayed at the old title,
    // the new one would count as an override, although there is no template to depart from.
    const VeloTask edited =
        saveEdited(edit(created, QStringLiteral("title"), QStringLiteral("改名")));
    EXPECT_EQ(edited.assignment()->meta().revision(), 2);
    EXPECT_EQ(edited.assignment()->baseValues().value("title").toString(), QStringLiteral("改名"));
    EXPECT_TRUE(edited.assignment()->overriddenFields().isEmpty());

    // Reads the row back so that the returned task and instance are proven equal to what was
    // stored. The instance needs its own comparison because the task's map does not contain it.
    const QList<VeloTask> stored =
        db.transaction([](Transaction& tx) { return readAssignmentTasks(tx); });
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap(), edited.toMap());
    EXPECT_EQ(stored.first().assignment()->toMap(), edited.assignment()->toMap());
}

TEST_F(AssignmentRepositoryTest, TaskSavesAreRefusedWithTheirTexts)
{
    put(course(QStringLiteral("course-2"), QStringLiteral("PHY101"), QStringLiteral("大学物理")));
    const Course foreign(header(QStringLiteral("course-x"), 1, std::nullopt, kOtherUser),
                         QStringLiteral("sem-1"), QStringLiteral("X1"), QStringLiteral("别人的课"),
                         QString(), QStringLiteral("#000000"));
    // The foreign course really exists, but under another owner. Its refusal below therefore comes
    // from ownership and not from a missing row.
    asOtherOwner([&] { put(foreign); });
    generate(TemplateDraft{});
    const VeloTask week1 = taskOfWeek(1);

    const QString needsCourse =
        QStringLiteral("作业必须关联课程，请先选择课程；不属于课程的事项请改为学习或其他分类。");
    const QString fixedLink = QStringLiteral("课程作业的课程和分类不能更改。");
    const QString unavailable =
        QStringLiteral("课程或学期已归档、删除或不可用，请恢复后再修改作业。");
    // Each entry pairs a task with the text its save must give. The last one edits week 1 twice in
    // memory with no save between, so its revision no longer follows on from the stored row.
    const QList<std::pair<const char*, std::pair<VeloTask, QString>>> cases{
        {"assignment without course",
         {plainTask(QStringLiteral("n1"), TaskCategory::assignment), needsCourse}},
        {"assignment with a blank course",
         {plainTask(QStringLiteral("n2"), TaskCategory::assignment, QStringLiteral(" ")),
          needsCourse}},
        {"generated task turned into study",
         {edit(week1, QStringLiteral("category"), "study"), fixedLink}},
        {"generated task moved to another course",
         {edit(week1, QStringLiteral("course_id"), "course-2"), fixedLink}},
        {"assignment of another owner's course",
         {plainTask(QStringLiteral("n3"), TaskCategory::assignment, QStringLiteral("course-x")),
          unavailable}},
        {"stale revision",
         {edit(edit(week1, QStringLiteral("title"), "一"), QStringLiteral("title"), "二"),
          QStringLiteral("记录已变化，请重新打开后重试。")}},
    };
    // One snapshot serves the whole loop. The cases share week1, so a refused save that still
    // wrote something would also disturb the cases after it.
    const QString before = assignmentRows();
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(saveText(input.first), input.second);
        EXPECT_EQ(assignmentRows(), before);
    }
}

TEST_F(AssignmentRepositoryTest, ArchivedOrDeletedCourseRefusesAssignmentWrites)
{
    generate(TemplateDraft{});
    const VeloTask week1 = taskOfWeek(1);
    const QString unavailable =
        QStringLiteral("课程或学期已归档、删除或不可用，请恢复后再修改作业。");
    const QList<std::pair<const char*, QString>> states{
        {"archived course", QStringLiteral("UPDATE courses SET archived_at=1")},
        {"archived semester", QStringLiteral("UPDATE semesters SET archived_at=1")},
        {"deleted course", QStringLiteral("UPDATE courses SET deleted_at=1")},
        {"deleted semester", QStringLiteral("UPDATE semesters SET deleted_at=1")},
    };
    for (const auto& [name, sql] : states) {
        SCOPED_TRACE(name);
        // Each state is tried inside a transaction that is then rolled back.
        EXPECT_THROW(db.transaction([&](Transaction& tx) {
            tx.execute(sql);
            // Both calls take the open transaction, so they see the uncommitted update made just
            // above.
            EXPECT_EQ(stateErrorText(
                          [&] { saveAssignmentTask(tx, edit(week1, "title", "新"), clock, ids); }),
                      unavailable);
            // The task repository's delete runs the same check on the stored task.
            EXPECT_EQ(stateErrorText([&] { checkAssignmentTaskParent(tx, week1); }), unavailable);
            // Leaving by exception undoes the update, so the next state starts again from a live
            // course and semester and is tested on its own.
            throw std::runtime_error("roll back");
        }),
                     std::runtime_error);
    }
}

TEST_F(AssignmentRepositoryTest, FormerAssignmentIsCheckedAgainstItsOldCourse)
{
    // An assignment row written before instances existed: no instance row.
    insertTask(plainTask(QStringLiteral("old"), TaskCategory::assignment, kCourse));
    archiveCourse();
    // Revision 2 follows the stored revision 1, so the save is not stale. The new value is a plain
    // study task without a course, which alone would need no course check; the refusal has to come
    // from the stored row's category and course.
    EXPECT_EQ(saveText(plainTask(QStringLiteral("old"), TaskCategory::study, std::nullopt, 2)),
              QStringLiteral("课程或学期已归档、删除或不可用，请恢复后再修改作业。"));
}

TEST_F(AssignmentRepositoryTest, ReadsLiveTasksOfEveryCourseWithTheirInstances)
{
    put(course(QStringLiteral("course-2"), QStringLiteral("PHY101"), QStringLiteral("大学物理")));
    const VeloTask own =
        saveEdited(plainTask(QStringLiteral("a"), TaskCategory::assignment, kCourse));
    const VeloTask other = saveEdited(
        plainTask(QStringLiteral("b"), TaskCategory::assignment, QStringLiteral("course-2")));
    saveEdited(plainTask(QStringLiteral("c")));
    saveEdited(plainTask(QStringLiteral("d"), TaskCategory::study, kCourse));
    softDelete(QStringLiteral("d"));
    // An instance deleted on its own stays attached; readers decide what it
    // means.
    db.execute(QStringLiteral("UPDATE assignment_instances SET deleted_at=5 WHERE task_id='b'"));

    QList<VeloTask> all = db.transaction([](Transaction& tx) { return readAssignmentTasks(tx); });
    // Sorting by id fixes the positions checked below without relying on the order in which the
    // rows are read.
    std::sort(all.begin(), all.end(),
              [](const VeloTask& x, const VeloTask& y) { return x.id() < y.id(); });
    // The three are a, b and c: a plain task without a course is returned too, with no instance
    // attached, while the soft-deleted d is left out.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].assignment()->id(), own.assignment()->id());
    ASSERT_TRUE(all[1].assignment());
    EXPECT_EQ(all[1].assignment()->meta().deletedAt(), 5);
    EXPECT_FALSE(all[2].assignment());

    // Limited to one course and with the flag set, the result is a and the soft-deleted d, hence
    // two. Tasks b and c belong elsewhere.
    const QList<VeloTask> course1 =
        db.transaction([](Transaction& tx) { return readAssignmentTasks(tx, kCourse, true); });
    EXPECT_EQ(course1.size(), 2);
    Q_UNUSED(other);
}

TEST_F(AssignmentRepositoryTest, ApplyRefusesAChangeOfAnotherCourse)
{
    put(course(QStringLiteral("course-2"), QStringLiteral("PHY101"), QStringLiteral("大学物理")));
    // Alters one entry of a valid plan after the preview. The other course exists, so the refusal
    // concerns the mismatch within the plan. The rows must stay unchanged, including those for the
    // untouched entries.
    AssignmentPlan plan = preview(TemplateDraft{});
    RowMap row = plan.changes[1].newTask.toMap();
    row.insert(QStringLiteral("course_id"), QStringLiteral("course-2"));
    plan.changes[1].newTask = VeloTask::fromMap(row);
    const QString before = assignmentRows();
    EXPECT_EQ(stateErrorText([&] { assignments.apply(plan); }),
              QStringLiteral("作业与任务的课程归属不匹配。"));
    EXPECT_EQ(assignmentRows(), before);
}

TEST_F(AssignmentRepositoryTest, ApplyValidatesTheTemplateAgain)
{
    // The plan is valid when previewed and gets a broken template afterwards, so apply has to
    // check for itself. Both faults, the empty title and the empty week list, are reported
    // together, joined by a line break.
    AssignmentPlan plan = preview(TemplateDraft{});
    TemplateDraft broken;
    broken.title = QString();
    broken.weeks = {};
    plan.assignmentTemplate = broken.build();
    EXPECT_EQ(stateErrorText([&] { assignments.apply(plan); }),
              QStringLiteral("标题需为 1–120 字，备注最多 2,000 "
                             "字。\n请选择学期范围内的有效作业周。"));
    // Nothing had been stored before, so the expected snapshot is empty.
    EXPECT_EQ(assignmentRows(), QString());
}

TEST_F(AssignmentRepositoryTest, RestoreBringsChosenFieldsBackUnderTheTemplate)
{
    generate(TemplateDraft{});
    // Overrides two fields so that restoring one can be told apart from restoring everything.
    const VeloTask changed =
        saveEdited(edit(taskOfWeek(2), RowMap{{"title", "自定标题"}, {"notes", "自定备注"}}));
    ASSERT_EQ(changed.assignment()->overriddenFields(), QStringList({"title", "notes"}));

    // The title returns to the template's text for week 2, while the notes keep their own value
    // and stay listed as overridden. Task and instance each gain exactly one revision.
    const VeloTask restored = assignments.restoreTask(changed, {QStringLiteral("title")});
    EXPECT_EQ(restored.title(), QStringLiteral("第2周习题"));
    EXPECT_EQ(restored.notes(), QStringLiteral("自定备注"));
    EXPECT_EQ(restored.revision(), changed.revision() + 1);
    ASSERT_TRUE(restored.assignment());
    EXPECT_EQ(restored.assignment()->overriddenFields(), QStringList({"notes"}));
    EXPECT_EQ(restored.assignment()->meta().revision(),
              changed.assignment()->meta().revision() + 1);
    const VeloTask stored = taskOfWeek(2);
    EXPECT_EQ(stored.toMap(), restored.toMap());
    EXPECT_EQ(stored.assignment()->toMap(), restored.assignment()->toMap());

    const QString before = assignmentRows();
    // The title follows the template again, so naming it is refused just like an empty selection.
    EXPECT_EQ(restoreText(restored, {QStringLiteral("title")}),
              QStringLiteral("请选择需要恢复跟随的字段。"));
    EXPECT_EQ(restoreText(restored, {}), QStringLiteral("请选择需要恢复跟随的字段。"));
    // Here the notes are still overridden, but the copy predates the restore. The refusal is about
    // its outdated state, not the chosen field.
    EXPECT_EQ(restoreText(changed, {QStringLiteral("notes")}),
              QStringLiteral("作业已变化，请重新打开。"));
    EXPECT_EQ(restoreText(plainTask(QStringLiteral("t"), TaskCategory::assignment),
                          {QStringLiteral("title")}),
              QStringLiteral("作业没有关联课程。"));
    EXPECT_EQ(assignmentRows(), before);
}

TEST_F(AssignmentRepositoryTest, RestoreNeedsTheTemplateWeekAndAComputableDeadline)
{
    TemplateDraft draft;
    draft.policy = AssignmentCalendarPolicy::teachingDay;
    generate(draft);
    // Editing the deadline makes it an overridden field, so restoring it has to compute the date
    // again from the calendar.
    const VeloTask week3 = saveEdited(edit(taskOfWeek(3), "due_at", kNow + 86'400'000LL));
    // The teaching Friday of week 4 becomes a day off without a make-up day.
    put(day(QStringLiteral("off"), QStringLiteral("2026-10-09"), CalendarEffect::noClass));
    const QString before = assignmentRows();
    EXPECT_EQ(restoreText(week3, {QStringLiteral("due_at")}),
              QStringLiteral("该教学日停课或被替换，且没有明确补课日，请指定本次截止日期。"));
    EXPECT_EQ(assignmentRows(), before);

    // Dropping week 3 from the template cancels its task but keeps the row, which can still be
    // read. Tasks are read again from here on because generating may have changed them.
    TemplateDraft shorter = nextDraft(snapshot());
    shorter.weeks = {1, 2};
    generate(shorter, RemovedAssignments::cancel);
    EXPECT_EQ(restoreText(taskOfWeek(3), {QStringLiteral("due_at")}),
              QStringLiteral("模板已删除、停用或不再包含这一周，无法恢复跟随。"));

    // Week 1's deadline was never overridden, yet the text names the archived course: that check
    // comes before the one on the chosen fields.
    archiveCourse();
    EXPECT_EQ(restoreText(taskOfWeek(1), {QStringLiteral("due_at")}),
              QStringLiteral("请先恢复课程和学期再修改作业。"));
}

} // namespace
} // namespace velorin::test
