#include "domain/tasks/assignment_engine.h"

#include "domain/academic/academic_validation.h"
#include "domain/academic/calendar_engine.h"
#include "domain/agenda/schedule_query.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kTitle = QStringLiteral("title");
const QString kNotes = QStringLiteral("notes");
const QString kDueAt = QStringLiteral("due_at");
const QString kWeekPlaceholder = QStringLiteral("{week}");

constexpr qsizetype kTitleLimit = 120;
constexpr qsizetype kNotesLimit = 2000;

QString weekText(qint64 week)
{
    return QStringLiteral("第 ") + QString::number(week) + QStringLiteral(" 周");
}

bool isArchived(const AssignmentSnapshot& snapshot)
{
    return snapshot.course().archivedAt().has_value() ||
           snapshot.semester().archivedAt().has_value();
}

// The template's row map with its sorted weeks: what tells a changed template
// from its stored copy.
QString templateDigest(const AssignmentTemplate& assignmentTemplate)
{
    JsonObject map = jsonFromRowMap(assignmentTemplate.toMap());
    QList<qint64> weeks = assignmentTemplate.weeks();
    std::sort(weeks.begin(), weeks.end());
    JsonArray list;
    for (qint64 week : weeks)
        list.emplace_back(week);
    map.insert(QStringLiteral("weeks"), JsonValue(std::move(list)));
    return stableDigest(JsonValue(std::move(map)));
}

QList<CalendarException> liveExceptions(const AssignmentSnapshot& snapshot,
                                        const Semester& semester)
{
    QList<CalendarException> result;
    for (const CalendarException& exception : snapshot.academic().exceptions()) {
        if (exception.semesterId() == semester.id() && exception.meta().isLive())
            result.append(exception);
    }
    return result;
}

const SemesterPeriod* findPeriod(const AssignmentSnapshot& snapshot, const Semester& semester,
                                 std::optional<qint64> number)
{
    if (!number)
        return nullptr;
    for (const SemesterPeriod& period : snapshot.academic().periods()) {
        if (period.meta().isLive() && period.semesterId() == semester.id() &&
            period.number() == *number)
            return &period;
    }
    return nullptr;
}

// The teaching-day form of a deadline date: the one date of the deadline week
// with the weekday, moved to its make-up day when the calendar names one.
QString teachingDayDate(const Semester& semester, const QList<CalendarException>& exceptions,
                        qint64 dueWeek, qint64 weekday)
{
    const qint64 first = AcademicValidation::dayNumber(semester.startDate());
    const qint64 last = AcademicValidation::dayNumber(semester.endDate());
    QStringList candidates;
    for (qint64 day = first; day <= last; ++day) {
        if (isoWeekday(day) != weekday)
            continue;
        const QString date = dateText(civilFromDays(day));
        if (CalendarEngine::week(semester, date, exceptions) == dueWeek)
            candidates.append(date);
    }
    if (candidates.size() != 1)
        throw FormatError(QStringLiteral("教学周与星期不能确定唯一来源日，请指定本次截止日期。"));
    const QString date = candidates.first();

    const CalendarException* makeUp = nullptr;
    qsizetype makeUps = 0;
    for (const CalendarException& exception : exceptions) {
        if (exception.effect() == CalendarEffect::useDay && exception.sourceDate() == date) {
            makeUp = &exception;
            ++makeUps;
        }
    }
    if (makeUps > 1)
        throw FormatError(QStringLiteral("来源日对应多个补课日，请指定本次截止日期。"));
    if (makeUp)
        return makeUp->actualDate();

    for (const CalendarException& exception : exceptions) {
        if (exception.actualDate() != date)
            continue;
        if (exception.effect() == CalendarEffect::noClass ||
            exception.effect() == CalendarEffect::useDay)
            throw FormatError(
                QStringLiteral("该教学日停课或被替换，且没有明确补课日，请指定本次截止日期。"));
        break;
    }
    return date;
}

} // namespace

QString label(RemovedAssignments choice)
{
    switch (choice) {
    case RemovedAssignments::keepSingle:
        return QStringLiteral("保留为单次作业");
    case RemovedAssignments::cancel:
        return QStringLiteral("取消作业，保留记录");
    }
    return {};
}

QString subtitle(RemovedAssignments choice)
{
    switch (choice) {
    case RemovedAssignments::keepSingle:
        return QStringLiteral("保留当前内容，之后不再随模板变化");
    case RemovedAssignments::cancel:
        return QString();
    }
    return {};
}

const QStringList& AssignmentEngine::followedFields()
{
    static const QStringList fields{kTitle, kNotes, kDueAt};
    return fields;
}

QStringList AssignmentEngine::validate(const AssignmentSnapshot& snapshot,
                                       const AssignmentTemplate& assignmentTemplate)
{
    QStringList messages;
    const Course& course = snapshot.course();
    const Semester& semester = snapshot.semester();

    if (assignmentTemplate.courseId() != snapshot.courseId() ||
        assignmentTemplate.meta().userId() != course.meta().userId() ||
        course.meta().userId() != semester.meta().userId())
        messages.append(QStringLiteral("作业模板的课程归属不匹配。"));
    if (isArchived(snapshot))
        messages.append(QStringLiteral("请先恢复课程和学期再修改作业。"));
    if (!assignmentTemplate.meta().isLive())
        return messages;

    const QString& title = assignmentTemplate.titlePattern();
    const QString& notes = assignmentTemplate.notesPattern();
    if (trimText(title).isEmpty() || title.size() > kTitleLimit || notes.size() > kNotesLimit)
        messages.append(QStringLiteral("标题需为 1–120 字，备注最多 2,000 字。"));

    // Each pattern on its own: a "{wee" ending the title and a "k}" starting the
    // notes are two stray braces, not a placeholder.
    const auto hasStrayBrace = [](QString pattern) {
        pattern.remove(kWeekPlaceholder);
        return pattern.contains(u'{') || pattern.contains(u'}');
    };
    if (hasStrayBrace(title) || hasStrayBrace(notes))
        messages.append(QStringLiteral("模板只支持 {week} 占位符，请移除其他花括号表达式。"));

    const QList<qint64>& weeks = assignmentTemplate.weeks();
    if (weeks.isEmpty() || std::any_of(weeks.begin(), weeks.end(), [&](qint64 week) {
            return week < 1 || week > semester.weekCount();
        }))
        messages.append(QStringLiteral("请选择学期范围内的有效作业周。"));

    if (assignmentTemplate.dueWeekOffset() < -60 || assignmentTemplate.dueWeekOffset() > 60 ||
        assignmentTemplate.dueWeekday() < 1 || assignmentTemplate.dueWeekday() > 7)
        messages.append(QStringLiteral("截止周偏移需为 -60–60，星期需为 1–7。"));

    const std::optional<QString>& edge = assignmentTemplate.periodEdge();
    if (!assignmentTemplate.dueTime()) {
        const bool edgeValid =
            edge && (*edge == QLatin1String("start") || *edge == QLatin1String("end"));
        if (!edgeValid || !findPeriod(snapshot, semester, assignmentTemplate.duePeriod()))
            messages.append(QStringLiteral("请选择本学期已有节次及开始/结束时刻。"));
    } else if (assignmentTemplate.duePeriod() || edge ||
               !AcademicValidation::minutes(*assignmentTemplate.dueTime())) {
        messages.append(QStringLiteral("固定截止时间请填写 HH:mm。"));
    }
    return messages;
}

QString AssignmentEngine::render(const QString& pattern, qint64 week)
{
    QString text = pattern;
    return text.replace(kWeekPlaceholder, QString::number(week));
}

qint64 AssignmentEngine::deadline(const AssignmentSnapshot& snapshot,
                                  const AssignmentTemplate& assignmentTemplate, qint64 week)
{
    const Semester& semester = snapshot.semester();
    const qint64 dueWeek = week + assignmentTemplate.dueWeekOffset();
    if (dueWeek < 1 || dueWeek > semester.weekCount())
        throw FormatError(QStringLiteral("截止周超出学期，请为这份作业指定日期或调整模板。"));

    QString date = ScheduleQuery::shift(semester.week1Monday(),
                                        (dueWeek - 1) * 7 + (assignmentTemplate.dueWeekday() - 1));
    if (assignmentTemplate.calendarPolicy() == AssignmentCalendarPolicy::teachingDay)
        date = teachingDayDate(semester, liveExceptions(snapshot, semester), dueWeek,
                               assignmentTemplate.dueWeekday());

    if (date < semester.startDate() || date > semester.endDate())
        throw FormatError(QStringLiteral("计算的截止日期不在学期范围内，请指定本次截止日期。"));

    QString time;
    if (assignmentTemplate.dueTime()) {
        time = *assignmentTemplate.dueTime();
    } else {
        const SemesterPeriod* period =
            findPeriod(snapshot, semester, assignmentTemplate.duePeriod());
        if (!period)
            throw FormatError(QStringLiteral("截止节次已不存在，请调整模板。"));
        time = assignmentTemplate.periodEdge() == QStringLiteral("start") ? period->startTime()
                                                                          : period->endTime();
    }
    return SchoolTime::resolve(date, time, semester.timezone());
}

AssignmentPlan AssignmentEngine::prepare(const AssignmentSnapshot& snapshot,
                                         const AssignmentTemplate& assignmentTemplate,
                                         const QMap<qint64, qint64>& explicitDeadlines,
                                         std::optional<RemovedAssignments> removalChoice) const
{
    const AssignmentTemplate* stored = nullptr;
    for (const AssignmentTemplate& candidate : snapshot.templates()) {
        if (candidate.id() == assignmentTemplate.id()) {
            stored = &candidate;
            break;
        }
    }

    QStringList errors = validate(snapshot, assignmentTemplate);
    const qint64 revision = assignmentTemplate.meta().revision();
    bool templateChanged = true;
    if (stored) {
        templateChanged = templateDigest(*stored) != templateDigest(assignmentTemplate);
        const qint64 storedRevision = stored->meta().revision();
        if (!stored->meta().isLive() || stored->courseId() != assignmentTemplate.courseId() ||
            (templateChanged && revision != storedRevision + 1) ||
            (!templateChanged && revision != storedRevision))
            errors.append(QStringLiteral("模板已变化，请重新打开。"));
    } else if (revision != 1 || !assignmentTemplate.meta().isLive()) {
        errors.append(QStringLiteral("新模板信息无效。"));
    }

    QList<AssignmentChange> changes;
    QMap<qint64, QString> missingDeadlines;
    qint64 openRemovedCount = 0;
    qint64 completedCount = 0;
    qint64 deletedCount = 0;

    if (errors.isEmpty()) {
        const qint64 now = clock_.now();
        const Course& course = snapshot.course();
        const std::optional<QString>& owner = course.meta().userId();

        QSet<qint64> targets;
        if (assignmentTemplate.enabled() && assignmentTemplate.meta().isLive()) {
            for (qint64 week : assignmentTemplate.weeks())
                targets.insert(week);
        }
        QHash<qint64, const AssignmentInstance*> instancesByWeek;
        for (const AssignmentInstance& instance : snapshot.instances()) {
            if (instance.templateId() == assignmentTemplate.id() && instance.sourceWeek())
                instancesByWeek.insert(*instance.sourceWeek(), &instance);
        }
        QHash<QString, const VeloTask*> tasksById;
        for (const VeloTask& task : snapshot.tasks())
            tasksById.insert(task.id(), &task);

        QSet<qint64> visitSet = targets;
        for (auto it = instancesByWeek.cbegin(); it != instancesByWeek.cend(); ++it)
            visitSet.insert(it.key());
        QList<qint64> visit(visitSet.begin(), visitSet.end());
        std::sort(visit.begin(), visit.end());

        for (qint64 week : visit) {
            const AssignmentInstance* instance = instancesByWeek.value(week, nullptr);
            const VeloTask* task =
                instance ? tasksById.value(instance->taskId(), nullptr) : nullptr;
            if (instance && !task) {
                errors.append(weekText(week) + QStringLiteral("关联任务缺失，请重新读取。"));
                continue;
            }
            if ((instance && !instance->meta().isLive()) || (task && task->deletedAt())) {
                ++deletedCount;
                continue;
            }
            if (task && task->status() == TaskStatus::done) {
                ++completedCount;
                continue;
            }

            if (targets.contains(week)) {
                const QString title = trimText(render(assignmentTemplate.titlePattern(), week));
                const QString notes = trimText(render(assignmentTemplate.notesPattern(), week));
                if (title.isEmpty() || title.size() > kTitleLimit || notes.size() > kNotesLimit) {
                    errors.append(weekText(week) +
                                  QStringLiteral("生成的标题或备注超出长度限制。"));
                    continue;
                }
                const bool explicitDue = explicitDeadlines.contains(week);
                const QStringList storedOverridden =
                    instance ? instance->overriddenFields() : QStringList();

                JsonValue baseDue;
                try {
                    baseDue = JsonValue(deadline(snapshot, assignmentTemplate, week));
                } catch (const FormatError& error) {
                    if (!explicitDue && !storedOverridden.contains(kDueAt)) {
                        missingDeadlines.insert(week, error.text());
                        continue;
                    }
                    baseDue = instance ? instance->baseValues().value(kDueAt) : JsonValue();
                }
                const JsonObject base{
                    {kTitle, JsonValue(title)}, {kNotes, JsonValue(notes)}, {kDueAt, baseDue}};

                QStringList overridden = storedOverridden;
                if (explicitDue && !overridden.contains(kDueAt))
                    overridden.append(kDueAt);

                const RowMap taskRow = task ? task->toMap() : RowMap();
                QHash<QString, QVariant> values;
                for (const QString& field : followedFields()) {
                    values.insert(field, task && overridden.contains(field)
                                             ? taskRow.value(field)
                                             : variantFromJson(base.value(field)));
                }
                if (explicitDue)
                    values.insert(kDueAt, explicitDeadlines.value(week));

                std::optional<VeloTask> newTask;
                bool taskChanged = false;
                if (!task) {
                    const QVariant due = values.value(kDueAt);
                    newTask = VeloTask(
                        ids_.newId(), values.value(kTitle).toString(),
                        values.value(kNotes).toString(), TaskCategory::assignment, TaskStatus::todo,
                        due.isValid() ? std::optional<qint64>(due.toLongLong()) : std::nullopt,
                        std::nullopt, std::nullopt, now, now, std::nullopt, owner,
                        snapshot.courseId(), 1);
                    taskChanged = true;
                } else {
                    RowMap row = taskRow;
                    for (const QString& field : followedFields()) {
                        if (!sameSqlValue(row.value(field), values.value(field))) {
                            row.insert(field, values.value(field));
                            taskChanged = true;
                        }
                    }
                    if (taskChanged) {
                        row.insert(QStringLiteral("revision"), task->revision() + 1);
                        row.insert(QStringLiteral("updated_at"), now);
                        newTask = VeloTask::fromMap(row);
                    } else {
                        newTask = *task;
                    }
                }

                AssignmentInstance candidate(
                    instance ? instance->meta() : newMeta(owner), snapshot.courseId(),
                    newTask->id(), assignmentTemplate.id(), week,
                    assignmentTemplate.meta().revision(), base, overridden);
                const bool instanceChanged = !instance || candidate.toMap() != instance->toMap();
                if (instance && instanceChanged) {
                    candidate =
                        AssignmentInstance(instance->meta().revised(now), candidate.courseId(),
                                           candidate.taskId(), candidate.templateId(),
                                           candidate.sourceWeek(), candidate.baseTemplateRevision(),
                                           candidate.baseValues(), candidate.overriddenFields());
                }
                if (!instanceChanged && !taskChanged)
                    continue;
                const QString message =
                    weekText(week) + QStringLiteral("：") +
                    (task ? QStringLiteral("更新") : QStringLiteral("新增")) +
                    (overridden.isEmpty() ? QString() : QStringLiteral("，保留单次设置"));
                changes.append(AssignmentChange{
                    instance ? std::optional<AssignmentInstance>(*instance) : std::nullopt,
                    std::move(candidate), task ? std::optional<VeloTask>(*task) : std::nullopt,
                    std::move(*newTask), message});
                continue;
            }

            // The week leaves the template: only open tasks need a decision.
            if (!task ||
                (task->status() != TaskStatus::todo && task->status() != TaskStatus::doing))
                continue;
            ++openRemovedCount;
            if (!removalChoice)
                continue;
            if (*removalChoice == RemovedAssignments::keepSingle) {
                AssignmentInstance detached(instance->meta().revised(now), snapshot.courseId(),
                                            task->id(), std::nullopt, std::nullopt, std::nullopt,
                                            taskValues(*task), {});
                changes.append(
                    AssignmentChange{*instance, std::move(detached), *task, *task,
                                     weekText(week) + QStringLiteral("：保留为单次作业")});
            } else {
                changes.append(AssignmentChange{
                    *instance, *instance, *task, task->withStatus(TaskStatus::cancelled, now),
                    weekText(week) + QStringLiteral("：取消，保留记录")});
            }
        }
    }

    AssignmentPlan plan{snapshot.courseId(), snapshot.fingerprint(), assignmentTemplate};
    plan.templateChanged = templateChanged;
    plan.needsRemovalChoice = openRemovedCount >= 1 && !removalChoice;
    plan.changes = std::move(changes);
    plan.errors = std::move(errors);
    plan.missingDeadlines = std::move(missingDeadlines);
    plan.openRemovedCount = openRemovedCount;
    plan.completedCount = completedCount;
    plan.deletedCount = deletedCount;
    return plan;
}

AssignmentChange AssignmentEngine::restore(const AssignmentSnapshot& snapshot, const VeloTask& task,
                                           const QStringList& fields) const
{
    if (isArchived(snapshot))
        throw StateError(QStringLiteral("请先恢复课程和学期再修改作业。"));

    const VeloTask* stored = nullptr;
    for (const VeloTask& candidate : snapshot.tasks()) {
        if (candidate.id() == task.id()) {
            stored = &candidate;
            break;
        }
    }
    const AssignmentInstance* instance = nullptr;
    for (const AssignmentInstance& candidate : snapshot.instances()) {
        if (candidate.taskId() == task.id()) {
            instance = &candidate;
            break;
        }
    }
    const std::optional<AssignmentInstance>& held = task.assignment();
    if (!stored || stored->deletedAt() || stored->revision() != task.revision() || !instance ||
        !instance->meta().isLive() || !instance->templateId() || !held ||
        held->meta().revision() != instance->meta().revision())
        throw StateError(QStringLiteral("作业已变化，请重新打开。"));

    const AssignmentTemplate* assignmentTemplate = nullptr;
    for (const AssignmentTemplate& candidate : snapshot.templates()) {
        if (candidate.id() == *instance->templateId()) {
            assignmentTemplate = &candidate;
            break;
        }
    }
    const qint64 sourceWeek = instance->sourceWeek().value_or(0);
    if (!assignmentTemplate || !assignmentTemplate->meta().isLive() ||
        !assignmentTemplate->enabled() || !assignmentTemplate->weeks().contains(sourceWeek))
        throw StateError(QStringLiteral("模板已删除、停用或不再包含这一周，无法恢复跟随。"));

    if (fields.isEmpty() || std::any_of(fields.begin(), fields.end(), [&](const QString& field) {
            return !instance->overriddenFields().contains(field) ||
                   !followedFields().contains(field);
        }))
        throw StateError(QStringLiteral("请选择需要恢复跟随的字段。"));

    JsonObject base = instance->baseValues();
    if (fields.contains(kTitle))
        base.insert(kTitle, trimText(render(assignmentTemplate->titlePattern(), sourceWeek)));
    if (fields.contains(kNotes))
        base.insert(kNotes, trimText(render(assignmentTemplate->notesPattern(), sourceWeek)));
    if (fields.contains(kDueAt))
        base.insert(kDueAt, JsonValue(deadline(snapshot, *assignmentTemplate, sourceWeek)));

    const qint64 now = clock_.now();
    RowMap row = stored->toMap();
    for (const QString& field : followedFields()) {
        if (fields.contains(field))
            row.insert(field, variantFromJson(base.value(field)));
    }
    row.insert(QStringLiteral("revision"), stored->revision() + 1);
    row.insert(QStringLiteral("updated_at"), now);
    VeloTask newTask = VeloTask::fromMap(row);

    QStringList overridden = instance->overriddenFields();
    for (const QString& field : fields)
        overridden.removeAll(field);
    AssignmentInstance newInstance(instance->meta().revised(now), instance->courseId(),
                                   stored->id(), instance->templateId(), instance->sourceWeek(),
                                   instance->baseTemplateRevision(), std::move(base),
                                   std::move(overridden));
    return AssignmentChange{*instance, std::move(newInstance), *stored, std::move(newTask),
                            QStringLiteral("恢复所选字段跟随模板")};
}

AssignmentInstance
AssignmentEngine::editedInstance(const VeloTask& task, const std::optional<VeloTask>& storedTask,
                                 const std::optional<AssignmentInstance>& instance) const
{
    if (instance && (task.courseId() != instance->courseId() ||
                     task.category() != TaskCategory::assignment || !instance->meta().isLive()))
        throw StateError(QStringLiteral("课程作业的课程和分类不能更改。"));
    if (!task.courseId())
        throw ArgumentError("editedInstance: an assignment task without a course");

    const bool linked = instance && instance->templateId().has_value();
    QStringList overridden = instance ? instance->overriddenFields() : QStringList();
    if (linked && storedTask) {
        const RowMap before = storedTask->toMap();
        const RowMap after = task.toMap();
        for (const QString& field : followedFields()) {
            if (!sameSqlValue(before.value(field), after.value(field)) &&
                !overridden.contains(field))
                overridden.append(field);
        }
    }
    const RecordMeta meta =
        instance ? instance->meta().revised(clock_.now()) : newMeta(task.userId());
    return AssignmentInstance(meta, *task.courseId(), task.id(),
                              instance ? instance->templateId() : std::nullopt,
                              instance ? instance->sourceWeek() : std::nullopt,
                              instance ? instance->baseTemplateRevision() : std::nullopt,
                              linked ? instance->baseValues() : taskValues(task), overridden);
}

JsonObject AssignmentEngine::taskValues(const VeloTask& task)
{
    return JsonObject{{kTitle, JsonValue(task.title())},
                      {kNotes, JsonValue(task.notes())},
                      {kDueAt, task.dueAt() ? JsonValue(*task.dueAt()) : JsonValue()}};
}

RecordMeta AssignmentEngine::newMeta(const std::optional<QString>& owner) const
{
    const qint64 now = clock_.now();
    return RecordMeta(ids_.newId(), now, now, 1, owner);
}

} // namespace velorin
