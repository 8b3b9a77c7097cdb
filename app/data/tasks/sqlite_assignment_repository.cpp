/*
 * Reads the assignments of a course as one snapshot and writes tasks together with their
 * assignment instances, so that the two rows stay in step. load() combines the academic data,
 * templates, weeks, instances and tasks; apply() and restoreTask() call it again inside their own
 * transaction and work from that fresh state. The free functions run in a transaction the caller
 * holds: readAssignmentTasks() joins tasks to instances in memory, and saveAssignmentTask() first
 * has checkAssignmentTaskParent() confirm that the courses involved may be changed.
 * AssignmentEngine decides what a restored or edited instance looks like, while the code here
 * stores the result through writeVersioned().
 */
#include "data/tasks/sqlite_assignment_repository.h"

#include "domain/tasks/assignment_engine.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/write_versioned.h"
#include "models/common/row_fields.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/sqlite.h"
#include "platform/text.h"

#include <QHash>

#include <algorithm>

namespace velorin {

namespace {

const QString kTasks = QStringLiteral("tasks");
const QString kInstances = QStringLiteral("assignment_instances");
const QString kTemplates = QStringLiteral("assignment_templates");

// Rows marked deleted are returned too, so a caller that cares must look at the record itself.
std::optional<AssignmentInstance> storedInstance(const SqlExecutor& transaction,
                                                 const QString& taskId)
{
    const std::optional<RowMap> row = transaction.queryOne(
        QStringLiteral("SELECT * FROM assignment_instances WHERE task_id=?"), {taskId});
    if (!row)
        return std::nullopt;
    return AssignmentInstance::fromMap(*row);
}

std::optional<VeloTask> storedTask(const SqlExecutor& transaction, const QString& taskId)
{
    const std::optional<RowMap> row =
        transaction.queryOne(QStringLiteral("SELECT * FROM tasks WHERE id=?"), {taskId});
    if (!row)
        return std::nullopt;
    return VeloTask::fromMap(*row);
}

// A missing owner becomes an invalid QVariant, to be compared with IS in SQL rather than with =.
QVariant ownerValue(const std::optional<QString>& owner)
{
    return owner ? QVariant(*owner) : QVariant();
}

} // namespace

SqliteAssignmentRepository::SqliteAssignmentRepository(Database& database)
    : SqliteAssignmentRepository(database, SystemClock::instance(), RandomIdSource::instance())
{
}

// Of the methods here only restoreTask() uses the clock and the id source; it hands both to the
// engine.
SqliteAssignmentRepository::SqliteAssignmentRepository(Database& database, const Clock& clock,
                                                       IdSource& ids)
    : database_(database), clock_(clock), ids_(ids)
{
}

// One deferred transaction spans the several queries of the overload below, so that templates,
// instances and tasks belong to the same state.
AssignmentSnapshot SqliteAssignmentRepository::load(const QString& courseId)
{
    return database_.transaction(
        [&](Transaction& transaction) { return load(transaction, courseId); },
        TransactionMode::Deferred);
}

// Works inside the caller's transaction, which lets apply() and restoreTask() read and write under
// the same one.
AssignmentSnapshot SqliteAssignmentRepository::load(const SqlExecutor& transaction,
                                                    const QString& courseId)
{
    AcademicSnapshot academic = SqliteAcademicRepository::load(transaction);
    const bool found = std::any_of(academic.courses().begin(), academic.courses().end(),
                                   [&](const Course& course) { return course.id() == courseId; });
    if (!found)
        throw StateError(QStringLiteral("课程不存在，请重新打开。"));

    // Reads the weeks of all courses' templates in one query and groups them by template. Only the
    // templates of this course are looked up below; one without weeks gets an empty list.
    QHash<QString, QList<qint64>> weeks;
    for (const RowMap& row : transaction.query(
             QStringLiteral("SELECT template_id, week_number FROM assignment_template_weeks"))) {
        weeks[row.value(QStringLiteral("template_id")).toString()].append(
            row.value(QStringLiteral("week_number")).toLongLong());
    }

    QList<AssignmentTemplate> templates;
    for (const RowMap& row : transaction.query(
             QStringLiteral("SELECT * FROM assignment_templates WHERE course_id=?"), {courseId})) {
        const QString id = row.value(QStringLiteral("id")).toString();
        templates.append(AssignmentTemplate::fromMap(row, weeks.value(id)));
    }

    QList<AssignmentInstance> instances;
    for (const RowMap& row : transaction.query(
             QStringLiteral("SELECT * FROM assignment_instances WHERE course_id=?"), {courseId}))
        instances.append(AssignmentInstance::fromMap(row));

    // Deleted tasks are included, so the snapshot, and the fingerprint apply() compares, can take
    // them into account.
    QList<VeloTask> tasks = readAssignmentTasks(transaction, courseId, true);
    return AssignmentSnapshot(std::move(academic), courseId, std::move(templates),
                              std::move(instances), std::move(tasks));
}

void SqliteAssignmentRepository::apply(const AssignmentPlan& plan)
{
    // An unresolved plan is refused before a transaction is opened.
    if (!plan.valid())
        throw StateError(QStringLiteral("请先解决预览中的问题并选择处理方式。"));

    database_.transaction([&](Transaction& transaction) {
        // The plan was worked out from an earlier read. Loading again inside the transaction and
        // comparing fingerprints refuses a plan whose underlying data has changed since, before
        // anything is written.
        const AssignmentSnapshot snapshot = load(transaction, plan.courseId);
        if (snapshot.fingerprint() != plan.fingerprint)
            throw StateError(QStringLiteral("预览已过期，请重新核对并生成。"));
        // The template is validated against the fresh snapshot, and all problems found are shown
        // together, one per line.
        const QStringList problems = AssignmentEngine::validate(snapshot, plan.assignmentTemplate);
        if (!problems.isEmpty())
            throw StateError(problems.join(u'\n'));

        const AssignmentTemplate& assignmentTemplate = plan.assignmentTemplate;
        // The week rows are replaced as a set, so that a week taken out of the template
        // disappears. Going from weeks 1, 2, 3 to 1, 3 deletes three rows and inserts two.
        if (plan.templateChanged) {
            writeVersioned(transaction, kTemplates, assignmentTemplate.toMap());
            transaction.execute(
                QStringLiteral("DELETE FROM assignment_template_weeks WHERE template_id=?"),
                {assignmentTemplate.id()});
            for (qint64 week : assignmentTemplate.weeks()) {
                transaction.execute(QStringLiteral("INSERT INTO assignment_template_weeks "
                                                   "(template_id, week_number) VALUES (?, ?)"),
                                    {assignmentTemplate.id(), week});
            }
        }

        // The course's owner is the reference: each task and instance in the plan must carry the
        // same one, and two missing owners count as equal.
        const std::optional<QString>& owner = snapshot.course().meta().userId();
        for (const AssignmentChange& change : plan.changes) {
            const AssignmentInstance& instance = change.newInstance;
            const VeloTask& task = change.newTask;
            // Checked per change, after earlier changes in the loop have been written, so a
            // refusal here relies on the transaction undoing those writes.
            if (instance.courseId() != plan.courseId || task.courseId() != plan.courseId ||
                instance.taskId() != task.id() || !needsAssignmentInstance(task.category()) ||
                instance.meta().userId() != owner || task.userId() != owner)
                throw StateError(QStringLiteral("作业与任务的课程归属不匹配。"));
            // An unchanged revision means this side was not touched and is skipped. If the task
            // stays at revision 4 while the instance goes from 2 to 3, only the instance is
            // written. A change made without a new revision would therefore not be stored.
            if (!change.oldTask || change.oldTask->revision() != task.revision())
                writeVersioned(transaction, kTasks, task.toMap());
            if (!change.oldInstance ||
                change.oldInstance->meta().revision() != instance.meta().revision())
                writeVersioned(transaction, kInstances, instance.toMap());
        }
    });
}

VeloTask SqliteAssignmentRepository::restoreTask(const VeloTask& task, const QStringList& fields)
{
    return database_.transaction([&](Transaction& transaction) {
        // The course id is needed to load the snapshot, so a task without one is refused first.
        if (!task.courseId())
            throw StateError(QStringLiteral("作业没有关联课程。"));
        const AssignmentSnapshot snapshot = load(transaction, *task.courseId());
        // The engine builds both new records from the current snapshot, the given task and the
        // named fields. Both are then written unconditionally, without the revision comparison
        // apply() makes.
        const AssignmentChange change =
            AssignmentEngine(clock_, ids_).restore(snapshot, task, fields);
        writeVersioned(transaction, kTasks, change.newTask.toMap());
        writeVersioned(transaction, kInstances, change.newInstance.toMap());
        return change.newTask.withAssignment(change.newInstance);
    });
}

QList<VeloTask> readAssignmentTasks(const SqlExecutor& transaction,
                                    const std::optional<QString>& courseId, bool includeDeleted)
{
    // Instances are read first and keyed by task id, so the whole list takes two queries instead
    // of one more per task.
    QHash<QString, AssignmentInstance> instances;
    const QList<RowMap> instanceRows =
        courseId ? transaction.query(
                       QStringLiteral("SELECT * FROM assignment_instances WHERE course_id=?"),
                       {*courseId})
                 : transaction.query(QStringLiteral("SELECT * FROM assignment_instances"));
    for (const RowMap& row : instanceRows) {
        const AssignmentInstance instance = AssignmentInstance::fromMap(row);
        instances.insert(instance.taskId(), instance);
    }

    // Conditions and parameters grow together so that the placeholders match. With a course and no
    // deleted tasks the filter is "deleted_at IS NULL AND course_id=?"; with neither restriction
    // there is no WHERE at all.
    QStringList conditions;
    QVariantList params;
    if (!includeDeleted)
        conditions.append(QStringLiteral("deleted_at IS NULL"));
    if (courseId) {
        conditions.append(QStringLiteral("course_id=?"));
        params.append(*courseId);
    }
    // The columns a task is made of, read straight into the records (a space holds thousands).
    QString sql = QStringLiteral(
        "SELECT id, title, notes, category, status, due_at, start_at, end_at, created_at, updated_at, "
        "completed_at, user_id, course_id, revision, deleted_at, review_item_id, visible_from, visible_until "
        "FROM tasks");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    Statement rows = transaction.prepare(sql);
    rows.bindAll(params);
    QList<VeloTask> tasks;
    while (rows.step()) {
        // There is no filter on category: a task with no instance in the map is still returned,
        // just without an assignment. With a course given, the map holds only instances whose own
        // course_id is that course.
        const auto found = instances.constFind(fields::text(rows, "id"));
        tasks.append(VeloTask::fromRow(rows, found == instances.constEnd()
                                                 ? std::nullopt
                                                 : std::optional<AssignmentInstance>(*found)));
    }
    return tasks;
}

VeloTask saveAssignmentTask(Transaction& transaction, const VeloTask& task, const Clock& clock,
                            IdSource& ids)
{
    // A course id made only of blanks counts as missing.
    if (needsCourse(task.category()) && (!task.courseId() || trimText(*task.courseId()).isEmpty()))
        throw StateError(QStringLiteral("作业必须关联课程，请先选择课程；不属于课程"
                                        "的事项请改为学习或其他分类。"));
    // Runs before the first write and while the old rows can still be read, since it also checks
    // the courses stored there.
    checkAssignmentTaskParent(transaction, task);

    // An existing instance is carried through the edit even if the new category no longer calls
    // for one. A task with neither an instance nor such a category skips this step and has only
    // its task row written.
    std::optional<AssignmentInstance> instance = storedInstance(transaction, task.id());
    if (instance || needsAssignmentInstance(task.category())) {
        // The stored task must be read before the write below replaces it, because the engine
        // works out the instance from the old and the new version.
        const std::optional<VeloTask> stored = storedTask(transaction, task.id());
        instance = AssignmentEngine(clock, ids).editedInstance(task, stored, instance);
    }
    writeVersioned(transaction, kTasks, task.toMap());
    if (instance)
        writeVersioned(transaction, kInstances, instance->toMap());
    // The returned task carries the instance just stored, so the caller need not read it back.
    return task.withAssignment(instance);
}

void checkAssignmentTaskParent(const SqlExecutor& transaction, const VeloTask& task)
{
    // Collects the distinct courses the edit touches, both those it leaves and the one it enters.
    // Moving an assignment from course A to B collects A and B, and both must be usable, so an
    // assignment cannot be moved out of an archived course.
    QStringList courses;
    const auto collect = [&](const QString& courseId) {
        if (!courses.contains(courseId))
            courses.append(courseId);
    };

    const bool hasInstance = task.assignment().has_value();
    // The task's new course matters only if it has an assignment or its category needs one; a
    // plain task that merely names a course adds nothing here.
    if (task.courseId() && (hasInstance || needsAssignmentInstance(task.category())))
        collect(*task.courseId());
    for (const RowMap& row : transaction.query(
             QStringLiteral("SELECT course_id FROM assignment_instances WHERE task_id=?"),
             {task.id()}))
        collect(row.value(QStringLiteral("course_id")).toString());
    // The stored task is consulted as well, because its old course may differ from the new one and
    // may have no instance row pointing to it.
    const std::optional<RowMap> stored = transaction.queryOne(
        QStringLiteral("SELECT course_id, category FROM tasks WHERE id=?"), {task.id()});
    const std::optional<TaskCategory> storedCategory =
        stored ? taskCategoryFromName(stored->value(QStringLiteral("category")).toString()) : std::nullopt;
    if (storedCategory && needsAssignmentInstance(*storedCategory)) {
        const QVariant course = stored->value(QStringLiteral("course_id"));
        if (course.isValid() && !course.isNull())
            collect(course.toString());
    }

    // With IS, a missing owner matches a NULL user_id, which = would never do.
    const QVariant owner = ownerValue(task.userId());
    // An empty list passes: a task with no assignment tie, old or new, is not restricted.
    for (const QString& courseId : courses) {
        // The course and its semester must both exist, belong to the task's owner and be neither
        // deleted nor archived. If one condition fails the join gives no row, the value is invalid
        // and the edit is refused.
        const QVariant found = transaction.scalar(
            QStringLiteral("SELECT 1 FROM courses c JOIN semesters s ON s.id = c.semester_id "
                           "WHERE c.id=? AND c.user_id IS ? AND s.user_id IS ? "
                           "AND c.deleted_at IS NULL AND s.deleted_at IS NULL "
                           "AND c.archived_at IS NULL AND s.archived_at IS NULL"),
            {courseId, owner, owner});
        if (!found.isValid())
            throw StateError(
                QStringLiteral("课程或学期已归档、删除或不可用，请恢复后再修改作业。"));
    }
}

} // namespace velorin
