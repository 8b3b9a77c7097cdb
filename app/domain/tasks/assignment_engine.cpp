/*
 * Turns a course's assignment template into planned changes to tasks and their instances, week by
 * week, and also handles edits to a single task and its return to following the template. The
 * planning path checks the template against the snapshot first and walks the weeks only when no
 * error was found. An instance remembers the template's values as base values and lists the fields
 * the user has set; later runs use that list to decide what they may overwrite. Results are
 * returned as new records beside the old ones, and the snapshot is only read.
 */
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

// These three names serve as columns of the task row, as keys of the base values and as entries in
// the list of overridden fields, so the spelling has to agree in all three places.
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

// Either one being archived is enough. validate reports this as a message, while restore throws.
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
    // Sorting a copy makes the order of the weeks irrelevant: 3, 1 and 1, 3 give the same list, so
    // reordering alone does not count as a changed template.
    QList<qint64> weeks = assignmentTemplate.weeks();
    std::sort(weeks.begin(), weeks.end());
    JsonArray list;
    for (qint64 week : weeks)
        list.emplace_back(week);
    map.insert(QStringLiteral("weeks"), JsonValue(std::move(list)));
    return stableDigest(JsonValue(std::move(map)));
}

// teachingDayDate does not look at the semester or at deletion itself, so exceptions that do not
// apply have to be dropped here.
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

// The result points into the snapshot's periods and must not outlive them. No number, an unknown
// number and a deleted period all give null, so callers treat them alike.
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
    // The week number is asked of CalendarEngine together with the exceptions, so this search, and
    // not the plain arithmetic in deadline, decides the date. The first and the last day of the
    // semester are both included.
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
    // No match and several matches are both refused, because picking one would be a guess. During
    // planning the FormatError ends in baseDeadline, which asks for a date by hand unless the week
    // already has a fixed one.
    if (candidates.size() != 1)
        throw FormatError(QStringLiteral("教学周与星期不能确定唯一来源日，请指定本次截止日期。"));
    const QString date = candidates.first();

    // A useDay exception with this source date names the day that takes over its lessons. It is
    // looked up before the exceptions on the date itself, so a cancelled Friday that is made up on
    // one Sunday gives that Sunday and never reaches the refusal below.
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

    // Without a make-up day, the date has to keep its own lessons. The first exception found on
    // the date decides: no class or another day's lessons are refused, and a different effect
    // leaves the date as it is.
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

// Deleted templates are found as well; identityError is the place that refuses them.
const AssignmentTemplate* storedTemplate(const AssignmentSnapshot& snapshot, const QString& id)
{
    for (const AssignmentTemplate& candidate : snapshot.templates()) {
        if (candidate.id() == id)
            return &candidate;
    }
    return nullptr;
}

// A template is written with the revision after the stored one exactly when it changed; anything
// else means the editor worked on an outdated copy.
std::optional<QString> identityError(const AssignmentTemplate* stored,
                                     const AssignmentTemplate& assignmentTemplate,
                                     bool templateChanged)
{
    const qint64 revision = assignmentTemplate.meta().revision();
    // A template without a stored copy can only be a new one, so it must be live and carry
    // revision 1.
    if (!stored) {
        if (revision != 1 || !assignmentTemplate.meta().isLive())
            return QStringLiteral("新模板信息无效。");
        return std::nullopt;
    }
    // With stored revision 4, a changed template must arrive as 5 and an unchanged one as 4. A
    // template that was deleted or belongs to another course is refused whatever its revision.
    const qint64 storedRevision = stored->meta().revision();
    if (!stored->meta().isLive() || stored->courseId() != assignmentTemplate.courseId() ||
        (templateChanged && revision != storedRevision + 1) ||
        (!templateChanged && revision != storedRevision))
        return QStringLiteral("模板已变化，请重新打开。");
    return std::nullopt;
}

// A record as planned, and whether it differs from the stored one.
template <typename Record> struct Planned {
    Record record;
    // generate drops a week when neither its task nor its instance has this set.
    bool changed;
};

// The weeks of one acceptable template against the snapshot: each week's task and instance
// brought in line, or counted when it is done, deleted or leaves the template. Writes into
// the plan.
class TemplateWeeks {
public:
    TemplateWeeks(const AssignmentSnapshot& snapshot, const AssignmentTemplate& assignmentTemplate,
                  const QMap<qint64, qint64>& explicitDeadlines,
                  std::optional<RemovedAssignments> removalChoice, const Clock& clock,
                  IdSource& ids, AssignmentPlan& plan)
        : snapshot_(snapshot), template_(assignmentTemplate), explicitDeadlines_(explicitDeadlines),
          removalChoice_(removalChoice), clock_(clock), ids_(ids), plan_(plan), now_(clock.now()),
          owner_(snapshot.course().meta().userId())
    {
    }

    void visit();

private:
    void generate(qint64 week, const AssignmentInstance* instance, const VeloTask* task);
    void release(qint64 week, const AssignmentInstance* instance, const VeloTask* task);
    std::optional<JsonValue> baseDeadline(qint64 week, const AssignmentInstance* instance,
                                          bool dueFixed);
    Planned<VeloTask> taskOf(qint64 week, const VeloTask* task, const JsonObject& base,
                             const QStringList& overridden) const;
    Planned<AssignmentInstance> instanceOf(qint64 week, const AssignmentInstance* instance,
                                           const QString& taskId, const JsonObject& base,
                                           const QStringList& overridden) const;
    RecordMeta newMeta() const;

    // The references are borrowed from the prepare call, whose plan is filled in place, so this
    // object must not outlive that call.
    const AssignmentSnapshot& snapshot_;
    const AssignmentTemplate& template_;
    const QMap<qint64, qint64>& explicitDeadlines_;
    const std::optional<RemovedAssignments> removalChoice_;
    const Clock& clock_;
    IdSource& ids_;
    AssignmentPlan& plan_;
    // Read once, so that the tasks and the revised instances of one run carry the same time.
    const qint64 now_;
    const std::optional<QString>& owner_;
};

// The template's weeks and the weeks that have an instance of it, in ascending order.
void TemplateWeeks::visit()
{
    // A disabled or deleted template has no target weeks, so its weeks with open tasks take the
    // release path.
    QSet<qint64> targets;
    if (template_.enabled() && template_.meta().isLive()) {
        for (qint64 week : template_.weeks())
            targets.insert(week);
    }
    // Instances without a source week cannot be matched to a week and are left out. QHash::insert
    // replaces an entry with the same key, so the map holds one instance per week.
    QHash<qint64, const AssignmentInstance*> instancesByWeek;
    for (const AssignmentInstance& instance : snapshot_.instances()) {
        if (instance.templateId() == template_.id() && instance.sourceWeek())
            instancesByWeek.insert(*instance.sourceWeek(), &instance);
    }
    QHash<QString, const VeloTask*> tasksById;
    for (const VeloTask& task : snapshot_.tasks())
        tasksById.insert(task.id(), &task);

    // Template weeks 1, 2, 3 and instances in weeks 2 and 5 give 1, 2, 3, 5: weeks 1 and 3 are
    // new, 2 is updated and 5 is released. QSet has no order of its own, so the sort is what puts
    // changes and errors in week order.
    QSet<qint64> visitSet = targets;
    for (auto it = instancesByWeek.cbegin(); it != instancesByWeek.cend(); ++it)
        visitSet.insert(it.key());
    QList<qint64> weeks(visitSet.begin(), visitSet.end());
    std::sort(weeks.begin(), weeks.end());

    for (qint64 week : weeks) {
        const AssignmentInstance* instance = instancesByWeek.value(week, nullptr);
        const VeloTask* task = instance ? tasksById.value(instance->taskId(), nullptr) : nullptr;
        // A missing task blocks only its own week. Past this check, instance and task are either
        // both set or both null.
        if (instance && !task) {
            plan_.errors.append(weekText(week) + QStringLiteral("关联任务缺失，请重新读取。"));
            continue;
        }
        // Deleted and done weeks are never touched.
        if ((instance && !instance->meta().isLive()) || (task && task->deletedAt())) {
            ++plan_.deletedCount;
            continue;
        }
        // Tested after deletion, so a task that is both done and deleted is counted once, as
        // deleted.
        if (task && task->status() == TaskStatus::done) {
            ++plan_.completedCount;
            continue;
        }
        if (targets.contains(week))
            generate(week, instance, task);
        else
            release(week, instance, task);
    }
}

// A week the template names: its task and instance take the template's values, except in the
// fields the user has changed on the task.
void TemplateWeeks::generate(qint64 week, const AssignmentInstance* instance, const VeloTask* task)
{
    // validate measured the raw patterns; here the final text is measured, trimmed as it goes into
    // the base values. The placeholder takes six characters, so a 120-character title with one
    // placeholder comes to 116 in week 12.
    const QString title = trimText(AssignmentEngine::render(template_.titlePattern(), week));
    const QString notes = trimText(AssignmentEngine::render(template_.notesPattern(), week));
    if (title.isEmpty() || title.size() > kTitleLimit || notes.size() > kNotesLimit) {
        plan_.errors.append(weekText(week) + QStringLiteral("生成的标题或备注超出长度限制。"));
        return;
    }
    // A date passed in for this week counts as fixed just like one the user set earlier, so a
    // failing calculation does not ask for it again.
    const bool explicitDue = explicitDeadlines_.contains(week);
    QStringList overridden = instance ? instance->overriddenFields() : QStringList();
    const std::optional<JsonValue> baseDue =
        baseDeadline(week, instance, explicitDue || overridden.contains(kDueAt));
    // No value means the week has just been listed in missingDeadlines, and nothing is planned for
    // it. A null JSON value is different: it is a base without a deadline, and the week goes on.
    if (!baseDue)
        return;
    // The base describes the template even for overridden fields. The user's own value lives in
    // the task row, not here.
    const JsonObject base{
        {kTitle, JsonValue(title)}, {kNotes, JsonValue(notes)}, {kDueAt, *baseDue}};
    // Marking the field makes later runs keep the date set by hand instead of calculating it anew.
    if (explicitDue && !overridden.contains(kDueAt))
        overridden.append(kDueAt);

    // The task has to come first, because a new task gets its id there and the instance refers to
    // it. Either record alone is reason enough for a change: a new base title can reach the
    // instance while the user's own title stays on the task.
    Planned<VeloTask> newTask = taskOf(week, task, base, overridden);
    Planned<AssignmentInstance> newInstance =
        instanceOf(week, instance, newTask.record.id(), base, overridden);
    if (!newInstance.changed && !newTask.changed)
        return;
    const QString message = weekText(week) + QStringLiteral("：") +
                            (task ? QStringLiteral("更新") : QStringLiteral("新增")) +
                            (overridden.isEmpty() ? QString() : QStringLiteral("，保留单次设置"));
    plan_.changes.append(AssignmentChange{
        instance ? std::optional<AssignmentInstance>(*instance) : std::nullopt,
        std::move(newInstance.record), task ? std::optional<VeloTask>(*task) : std::nullopt,
        std::move(newTask.record), message});
}

// The template's deadline for the week. When the calendar gives none, the week waits for one
// by hand, unless the user has fixed it already: then the stored base value stays.
std::optional<JsonValue>
TemplateWeeks::baseDeadline(qint64 week, const AssignmentInstance* instance, bool dueFixed)
{
    // Only FormatError means that no date can be worked out; other exceptions pass through. Its
    // text is kept under the week as the reason why a date is needed.
    try {
        return JsonValue(AssignmentEngine::deadline(snapshot_, template_, week));
    } catch (const FormatError& error) {
        if (!dueFixed) {
            plan_.missingDeadlines.insert(week, error.text());
            return std::nullopt;
        }
        // The deadline is fixed, so the failure is not reported. A new week has no earlier base to
        // fall back on and gets an empty one.
        return instance ? instance->baseValues().value(kDueAt) : JsonValue();
    }
}

// The week's task with the template's values in the followed fields the user has not changed,
// and the deadline fixed by hand if there is one.
Planned<VeloTask> TemplateWeeks::taskOf(qint64 week, const VeloTask* task, const JsonObject& base,
                                        const QStringList& overridden) const
{
    const RowMap taskRow = task ? task->toMap() : RowMap();
    QHash<QString, QVariant> values;
    // An existing task keeps its current value in overridden fields and takes the base in the
    // others. A new task has no value to keep, so it starts from the base throughout.
    for (const QString& field : AssignmentEngine::followedFields()) {
        values.insert(field, task && overridden.contains(field)
                                 ? taskRow.value(field)
                                 : variantFromJson(base.value(field)));
    }
    // Written last, so a date given now wins over the template's date and over one set by hand
    // before.
    if (explicitDeadlines_.contains(week))
        values.insert(kDueAt, explicitDeadlines_.value(week));

    if (!task) {
        // An invalid QVariant stands for no deadline. Without the validity test, toLongLong would
        // turn it into 0, a real number.
        const QVariant due = values.value(kDueAt);
        return {VeloTask(ids_.newId(), values.value(kTitle).toString(),
                         values.value(kNotes).toString(), TaskCategory::assignment,
                         TaskStatus::todo,
                         due.isValid() ? std::optional<qint64>(due.toLongLong()) : std::nullopt,
                         std::nullopt, std::nullopt, now_, now_, std::nullopt, owner_,
                         snapshot_.courseId(), 1),
                true};
    }
    // Starting from the stored row keeps the columns the template does not control, such as the
    // status. Revision and time move only when a followed field differs, so running the same plan
    // twice does not revise the task again.
    RowMap row = taskRow;
    bool changed = false;
    for (const QString& field : AssignmentEngine::followedFields()) {
        if (!sameSqlValue(row.value(field), values.value(field))) {
            row.insert(field, values.value(field));
            changed = true;
        }
    }
    if (!changed)
        return {*task, false};
    row.insert(QStringLiteral("revision"), task->revision() + 1);
    row.insert(QStringLiteral("updated_at"), now_);
    return {VeloTask::fromMap(row), true};
}

// The week's instance; a stored one is revised only when it changes.
Planned<AssignmentInstance> TemplateWeeks::instanceOf(qint64 week,
                                                      const AssignmentInstance* instance,
                                                      const QString& taskId, const JsonObject& base,
                                                      const QStringList& overridden) const
{
    // The candidate borrows the stored header, so the comparison below is not upset by a new
    // revision or time. Only when something else differs is the record built again with a revised
    // header.
    AssignmentInstance candidate(instance ? instance->meta() : newMeta(), snapshot_.courseId(),
                                 taskId, template_.id(), week, template_.meta().revision(), base,
                                 overridden);
    if (!instance)
        return {std::move(candidate), true};
    if (candidate.toMap() == instance->toMap())
        return {std::move(candidate), false};
    return {AssignmentInstance(instance->meta().revised(now_), candidate.courseId(),
                               candidate.taskId(), candidate.templateId(), candidate.sourceWeek(),
                               candidate.baseTemplateRevision(), candidate.baseValues(),
                               candidate.overriddenFields()),
            true};
}

// A new record's header reads the clock again, as the engine's other new records do.
RecordMeta TemplateWeeks::newMeta() const
{
    const qint64 now = clock_.now();
    return RecordMeta(ids_.newId(), now, now, 1, owner_);
}

// The week leaves the template: only open tasks need a decision, and the user makes it.
void TemplateWeeks::release(qint64 week, const AssignmentInstance* instance, const VeloTask* task)
{
    // visit has made sure that a task comes with its instance, so once the task is known to exist,
    // instance can be dereferenced below.
    if (!task || (task->status() != TaskStatus::todo && task->status() != TaskStatus::doing))
        return;
    // Counted before the choice is looked at: prepare needs the number to report that a choice is
    // missing. Until one is given, these weeks get no change.
    ++plan_.openRemovedCount;
    if (!removalChoice_)
        return;
    if (*removalChoice_ == RemovedAssignments::keepSingle) {
        // Without template, week and revision, visit no longer matches this instance, so later
        // runs leave the task alone. Its current values become the base, no field counts as
        // overridden, and the task itself is not revised.
        AssignmentInstance detached(instance->meta().revised(now_), snapshot_.courseId(),
                                    task->id(), std::nullopt, std::nullopt, std::nullopt,
                                    AssignmentEngine::taskValues(*task), {});
        plan_.changes.append(AssignmentChange{*instance, std::move(detached), *task, *task,
                                              weekText(week) + QStringLiteral("：保留为单次作业")});
    } else {
        // Only the task changes here. The instance keeps its link, so later runs still visit the
        // week, but a cancelled task is no longer open and release passes over it.
        plan_.changes.append(AssignmentChange{*instance, *instance, *task,
                                              task->withStatus(TaskStatus::cancelled, now_),
                                              weekText(week) + QStringLiteral("：取消，保留记录")});
    }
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
    // Reached only by a value outside the enumerators. Leaving out a default label lets a compiler
    // warn about a new enumerator without a case.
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

// Messages are collected instead of stopping at the first one, so they can be shown together. An
// empty list means the template is acceptable.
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
    // The content of a deleted template no longer matters, so deletion stays possible even when
    // its weeks or periods have become invalid. Ownership and archive state are checked all the
    // same.
    if (!assignmentTemplate.meta().isLive())
        return messages;

    const QString& title = assignmentTemplate.titlePattern();
    const QString& notes = assignmentTemplate.notesPattern();
    if (trimText(title).isEmpty() || title.size() > kTitleLimit || notes.size() > kNotesLimit)
        messages.append(QStringLiteral("标题需为 1–120 字，备注最多 2,000 字。"));

    // Each pattern on its own: a "{wee" ending the title and a "k}" starting the
    // notes are two stray braces, not a placeholder. Full-width braces are ordinary text.
    const auto hasStrayBrace = [](QString pattern) {
        // With the complete placeholders taken out, a brace that is left belongs to something
        // else: "Essay {week}" passes, while "{weeks}" keeps both braces and is refused. The
        // pattern is passed by value because remove alters it.
        pattern.remove(kWeekPlaceholder);
        return pattern.contains(u'{') || pattern.contains(u'}');
    };
    if (hasStrayBrace(title) || hasStrayBrace(notes))
        messages.append(QStringLiteral("模板只支持 {week} 占位符，请移除其他花括号表达式。"));

    const QList<qint64>& weeks = assignmentTemplate.weeks();
    // Weeks run from 1 to weekCount, both included. A disabled template must name valid weeks too,
    // since only a deleted one has returned by now.
    if (weeks.isEmpty() || std::any_of(weeks.begin(), weeks.end(), [&](qint64 week) {
            return week < 1 || week > semester.weekCount();
        }))
        messages.append(QStringLiteral("请选择学期范围内的有效作业周。"));

    // Only the size of the offset is limited here. Whether week plus offset still lies in the
    // semester differs from week to week and is left to deadline.
    if (assignmentTemplate.dueWeekOffset() < -60 || assignmentTemplate.dueWeekOffset() > 60 ||
        assignmentTemplate.dueWeekday() < 1 || assignmentTemplate.dueWeekday() > 7)
        messages.append(QStringLiteral("截止周偏移需为 -60–60，星期需为 1–7。"));

    // The time has two forms that exclude each other. Without a fixed time there must be an edge
    // and a live period of this semester; with one, period and edge must both be empty.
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
    // QString::replace works in place, hence the copy. It replaces each occurrence, so
    // "{week}-{week}" becomes "3-3" in week 3.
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

    // Week 3 with offset 1 and weekday 5 gives dueWeek 4 and a shift of 3 * 7 + 4 = 25 days from
    // the first Monday, the Friday of week 4.
    QString date = ScheduleQuery::shift(semester.week1Monday(),
                                        (dueWeek - 1) * 7 + (assignmentTemplate.dueWeekday() - 1));
    if (assignmentTemplate.calendarPolicy() == AssignmentCalendarPolicy::teachingDay)
        date = teachingDayDate(semester, liveExceptions(snapshot, semester), dueWeek,
                               assignmentTemplate.dueWeekday());

    // Checked after both ways of finding the date, since a make-up day or a week cut short by the
    // semester's edge can fall outside. The comparison is on text, so it needs dates in a form
    // whose text order is their time order.
    if (date < semester.startDate() || date > semester.endDate())
        throw FormatError(QStringLiteral("计算的截止日期不在学期范围内，请指定本次截止日期。"));

    QString time;
    if (assignmentTemplate.dueTime()) {
        time = *assignmentTemplate.dueTime();
    } else {
        // Looked up here as well as in validate, because restore calls deadline without validating
        // the template first.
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
    AssignmentPlan plan{snapshot.courseId(), snapshot.fingerprint(), assignmentTemplate};
    const AssignmentTemplate* stored = storedTemplate(snapshot, assignmentTemplate.id());
    // Has to be settled before identityError, which picks the expected revision by it. A template
    // without a stored copy counts as changed.
    plan.templateChanged = !stored || templateDigest(*stored) != templateDigest(assignmentTemplate);
    plan.errors = validate(snapshot, assignmentTemplate);
    if (const std::optional<QString> error =
            identityError(stored, assignmentTemplate, plan.templateChanged))
        plan.errors.append(*error);
    // One message is enough to skip the walk, and the plan then holds no changes. Errors added
    // during the walk concern single weeks, so a plan can hold changes and errors together.
    if (plan.errors.isEmpty()) {
        TemplateWeeks weeks(snapshot, assignmentTemplate, explicitDeadlines, removalChoice, clock_,
                            ids_, plan);
        weeks.visit();
    }
    // Evaluated after the walk, which does the counting.
    plan.needsRemovalChoice = plan.openRemovedCount >= 1 && !removalChoice;
    return plan;
}

// Works on one task and throws where prepare would collect messages. A caller must expect
// StateError for a refused request and FormatError when the deadline is to be restored but cannot
// be calculated.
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
    // The caller's copy must match the snapshot in two revisions, the task's and its instance's,
    // so a change made since it was opened is not overwritten. An instance without a template has
    // nothing to go back to.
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
    // A missing week becomes 0, which is below the range validate accepts, so the check on the
    // template's weeks refuses it.
    const qint64 sourceWeek = instance->sourceWeek().value_or(0);
    if (!assignmentTemplate || !assignmentTemplate->meta().isLive() ||
        !assignmentTemplate->enabled() || !assignmentTemplate->weeks().contains(sourceWeek))
        throw StateError(QStringLiteral("模板已删除、停用或不再包含这一周，无法恢复跟随。"));

    // One field that is not overridden refuses the whole request, as does an empty list, so
    // nothing is restored in part.
    if (fields.isEmpty() || std::any_of(fields.begin(), fields.end(), [&](const QString& field) {
            return !instance->overriddenFields().contains(field) ||
                   !followedFields().contains(field);
        }))
        throw StateError(QStringLiteral("请选择需要恢复跟随的字段。"));

    // Only the chosen fields are calculated again. The other base values and the instance's
    // template revision stay as they were.
    JsonObject base = instance->baseValues();
    if (fields.contains(kTitle))
        base.insert(kTitle, trimText(render(assignmentTemplate->titlePattern(), sourceWeek)));
    if (fields.contains(kNotes))
        base.insert(kNotes, trimText(render(assignmentTemplate->notesPattern(), sourceWeek)));
    if (fields.contains(kDueAt))
        base.insert(kDueAt, JsonValue(deadline(snapshot, *assignmentTemplate, sourceWeek)));

    const qint64 now = clock_.now();
    // Built from the stored task and not from the one passed in, so unsaved edits to other fields
    // do not slip into the result.
    RowMap row = stored->toMap();
    for (const QString& field : followedFields()) {
        if (fields.contains(field))
            row.insert(field, variantFromJson(base.value(field)));
    }
    row.insert(QStringLiteral("revision"), stored->revision() + 1);
    row.insert(QStringLiteral("updated_at"), now);
    VeloTask newTask = VeloTask::fromMap(row);

    // Taking the names off this list is what makes the fields follow again: the next run finds
    // them unmarked and uses the template's values.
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
    if (instance && (task.courseId() != instance->courseId() || !needsAssignmentInstance(task.category()) ||
                     !instance->meta().isLive()))
        throw StateError(QStringLiteral("课程作业的课程和分类不能更改。"));
    // With an instance, a missing course has already failed the comparison above, so this catches
    // a task that is to get its first instance.
    if (!task.courseId())
        throw ArgumentError("editedInstance: an assignment task without a course");

    const bool linked = instance && instance->templateId().has_value();
    QStringList overridden = instance ? instance->overriddenFields() : QStringList();
    // Overrides are recorded only against a template and a known earlier state. A mark stays once
    // it is set: a title changed from A to B and back to A still counts as the user's own.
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
    // A linked instance keeps the template's base values, so the user's edit does not replace
    // them. An unlinked one has no template and takes the task's current values as its base.
    return AssignmentInstance(meta, *task.courseId(), task.id(),
                              instance ? instance->templateId() : std::nullopt,
                              instance ? instance->sourceWeek() : std::nullopt,
                              instance ? instance->baseTemplateRevision() : std::nullopt,
                              linked ? instance->baseValues() : taskValues(task), overridden);
}

// A task without a deadline still gets the key, with an empty value, so all three followed fields
// are present in the result.
JsonObject AssignmentEngine::taskValues(const VeloTask& task)
{
    return JsonObject{{kTitle, JsonValue(task.title())},
                      {kNotes, JsonValue(task.notes())},
                      {kDueAt, task.dueAt() ? JsonValue(*task.dueAt()) : JsonValue()}};
}

RecordMeta AssignmentEngine::newMeta(const std::optional<QString>& owner) const
{
    // One reading serves both times, so a new record starts with them equal.
    const qint64 now = clock_.now();
    return RecordMeta(ids_.newId(), now, now, 1, owner);
}

} // namespace velorin
