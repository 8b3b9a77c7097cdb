#pragma once

#include "domain/tasks/assignment_engine.h"
#include "data/tasks/sqlite_assignment_repository.h"
#include "support/academic/academic_database.h"

#include <QDateTime>
#include <QTimeZone>

// Course "course-1" ("高等数学") in the 16-week term of the academic builders
// (week-1 Monday 2026-09-14, Asia/Shanghai), with the assignment repository and
// engine over a real database.
namespace velorin::test {

inline const QString kCourse = QStringLiteral("course-1");
inline const QString kTemplate = QStringLiteral("tpl-1");

// The instant of a Shanghai wall time (UTC+8 all year), worked out apart from
// the school zone code.
inline qint64 shanghai(const QString& date, const QString& time)
{
    return QDateTime(QDate::fromString(date, Qt::ISODate),
                     QTime::fromString(time, QStringLiteral("HH:mm")), QTimeZone(8 * 3600))
        .toMSecsSinceEpoch();
}

// A weekly template: due on Friday of the following teaching week at 23:59.
struct TemplateDraft {
    QList<qint64> weeks{1, 2, 3};
    qint64 revision = 1;
    QString title = QStringLiteral("第{week}周习题");
    QString notes = QStringLiteral("完成第{week}周练习");
    qint64 offset = 1;
    qint64 weekday = 5;
    std::optional<QString> time = QStringLiteral("23:59");
    std::optional<QString> edge;
    std::optional<qint64> period;
    AssignmentCalendarPolicy policy = AssignmentCalendarPolicy::fixed;
    bool enabled = true;
    std::optional<qint64> deletedAt;
    std::optional<QString> owner = kUser;
    QString courseId = kCourse;

    AssignmentTemplate build() const
    {
        return AssignmentTemplate(
            RecordMeta(kTemplate, 1'000, 1'000 + revision, revision, owner, deletedAt), courseId,
            title, notes, weeks, offset, weekday, time, edge, period, policy, enabled);
    }
};

// The draft of the stored template, one revision on, as the template editor
// hands it over.
inline TemplateDraft nextDraft(const AssignmentSnapshot& snapshot)
{
    const AssignmentTemplate& stored = snapshot.templates().first();
    TemplateDraft draft;
    draft.weeks = stored.weeks();
    draft.revision = stored.meta().revision() + 1;
    draft.title = stored.titlePattern();
    draft.notes = stored.notesPattern();
    draft.offset = stored.dueWeekOffset();
    draft.weekday = stored.dueWeekday();
    draft.time = stored.dueTime();
    draft.edge = stored.periodEdge();
    draft.period = stored.duePeriod();
    draft.policy = stored.calendarPolicy();
    draft.enabled = stored.enabled();
    return draft;
}

inline QStringList messages(const AssignmentPlan& plan)
{
    QStringList lines;
    for (const AssignmentChange& change : plan.changes)
        lines.append(change.message);
    return lines;
}

class AssignmentDatabaseTest : public AcademicDatabaseTest {
protected:
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course(kCourse, QStringLiteral("MATH101"), QStringLiteral("高等数学")));
    }

    AssignmentSnapshot snapshot() { return assignments.load(kCourse); }

    AssignmentPlan preview(const TemplateDraft& draft,
                           const QMap<qint64, qint64>& explicitDeadlines = {},
                           std::optional<RemovedAssignments> choice = std::nullopt)
    {
        return engine.prepare(snapshot(), draft.build(), explicitDeadlines, choice);
    }
    // Previews and applies; the plan must be valid.
    AssignmentPlan generate(const TemplateDraft& draft,
                            std::optional<RemovedAssignments> choice = std::nullopt)
    {
        AssignmentPlan plan = preview(draft, {}, choice);
        EXPECT_TRUE(plan.valid()) << plan.errors.join(u'|').toStdString();
        assignments.apply(plan);
        clock.advance(kMinute);
        return plan;
    }

    // The course's live task of a template week, with its instance.
    VeloTask taskOfWeek(qint64 week)
    {
        const AssignmentSnapshot current = snapshot();
        for (const AssignmentInstance& instance : current.instances()) {
            if (instance.templateId() == kTemplate && instance.sourceWeek() == week) {
                for (const VeloTask& task : current.tasks()) {
                    if (task.id() == instance.taskId())
                        return task;
                }
            }
        }
        ADD_FAILURE() << "no task for week " << week;
        return current.tasks().first();
    }

    // A task save as the task repository runs it: one transaction, revision + 1.
    VeloTask saveEdited(const VeloTask& edited)
    {
        return db.transaction(
            [&](Transaction& tx) { return saveAssignmentTask(tx, edited, clock, ids); });
    }
    VeloTask edit(const VeloTask& task, const QString& field, const QVariant& value)
    {
        return edit(task, RowMap{{field, value}});
    }
    VeloTask edit(const VeloTask& task, const RowMap& changes)
    {
        RowMap row = task.toMap();
        for (const auto& [field, value] : changes)
            row.insert(field, value);
        row.insert(QStringLiteral("revision"), task.revision() + 1);
        row.insert(QStringLiteral("updated_at"), clock.now());
        return VeloTask::fromMap(row, task.assignment());
    }
    // The soft deletion of the task repository: the task and its instance.
    void softDelete(const QString& taskId)
    {
        db.execute(
            QStringLiteral("UPDATE tasks SET deleted_at=?, updated_at=?, revision=revision+1 "
                           "WHERE id=? AND deleted_at IS NULL"),
            {clock.now(), clock.now(), taskId});
        db.execute(QStringLiteral("UPDATE assignment_instances SET deleted_at=?, updated_at=?, "
                                  "revision=revision+1 WHERE task_id=? AND deleted_at IS NULL"),
                   {clock.now(), clock.now(), taskId});
    }

    // Every row the assignment writes touch, to show that a refused write changed nothing.
    QString assignmentRows()
    {
        return tableRows(db, {"tasks", "assignment_templates", "assignment_template_weeks",
                              "assignment_instances"});
    }

    SqliteAssignmentRepository assignments{db, clock, ids};
    AssignmentEngine engine{clock, ids};
};

} // namespace velorin::test
