/*
 * Holds what backs an assistant's task proposal and the checks that it still fits the data. For a
 * task tied to a class, the timing decides the wording, the field that receives the time and the
 * arithmetic, and a stored fingerprint is compared with the current schedule. For an edit, a
 * change map is merged into a copy of the task, and the result is kept beside the original with
 * the keys that really changed.
 */
#include "domain/ai/ai_evidence_context.h"

#include "models/academic/academic_snapshot.h"
#include "platform/errors.h"

namespace velorin {

QString value(AiCourseTiming timing)
{
    return timing == AiCourseTiming::beforeStart ? QStringLiteral("before_start")
                                                 : QStringLiteral("after_end");
}

std::optional<AiCourseTiming> aiCourseTimingFromValue(const QString& text)
{
    // Searching through value() keeps both directions in step, but a new timing must be added to
    // this list to be recognised.
    for (AiCourseTiming timing : {AiCourseTiming::beforeStart, AiCourseTiming::afterEnd}) {
        if (value(timing) == text)
            return timing;
    }
    return std::nullopt;
}

QString anchor(AiCourseTiming timing)
{
    return timing == AiCourseTiming::beforeStart ? QStringLiteral("上课") : QStringLiteral("下课");
}

QString phrase(AiCourseTiming timing)
{
    return timing == AiCourseTiming::beforeStart ? QStringLiteral("上课前") : QStringLiteral("下课后");
}

QString fieldLabel(AiCourseTiming timing)
{
    return timing == AiCourseTiming::beforeStart ? QStringLiteral("截止") : QStringLiteral("开始");
}

qint64 taskTime(AiCourseTiming timing, qint64 sessionStart, qint64 sessionEnd, qint64 offsetMinutes)
{
    // With a class from 10:00 to 11:40 and an offset of 30, the result is 09:30 before the start
    // or 12:10 after the end.
    const qint64 offset = offsetMinutes * 60'000;
    return timing == AiCourseTiming::beforeStart ? sessionStart - offset : sessionEnd + offset;
}

qint64 AiCourseContext::taskTime() const
{
    // The qualifier is needed because the member of the same name hides the free function.
    return velorin::taskTime(timing, sessionStart, sessionEnd, offsetMinutes);
}

bool AiCourseContext::matches(const AcademicSnapshot& snapshot) const
{
    return snapshot.scheduleFingerprint(semesterId) == scheduleFingerprint;
}

const QList<AiTaskEdit::EditableKey>& AiTaskEdit::editableKeys()
{
    static const QList<EditableKey> keys{
        {QStringLiteral("title"), QStringLiteral("名称")},
        {QStringLiteral("notes"), QStringLiteral("备注")},
        {QStringLiteral("status"), QStringLiteral("状态")},
        {QStringLiteral("start_at"), QStringLiteral("开始")},
        {QStringLiteral("end_at"), QStringLiteral("结束")},
        {QStringLiteral("due_at"), QStringLiteral("截止")},
    };
    return keys;
}

namespace {

std::optional<QString> labelOf(const QString& key)
{
    for (const AiTaskEdit::EditableKey& entry : AiTaskEdit::editableKeys()) {
        if (entry.key == key)
            return entry.label;
    }
    return std::nullopt;
}

} // namespace

AiTaskEdit::AiTaskEdit(VeloTask original, VeloTask task, QStringList changedKeys)
    : original_(std::move(original)), task_(std::move(task)), changedKeys_(std::move(changedKeys))
{
}

AiTaskEdit AiTaskEdit::prepare(const VeloTask& task, const RowMap& changes, qint64 now)
{
    // All keys are checked before anything is merged, so one unsupported key rejects the whole
    // edit.
    for (const auto& [key, value] : changes) {
        if (!labelOf(key))
            throw StateError(QStringLiteral("不支持修改这些任务字段。"));
    }
    const RowMap previewed = task.toMap();
    RowMap merged = previewed;
    QStringList changed;
    for (const auto& [key, value] : changes) {
        merged.insert(key, value);
        // Comparing with the untouched map leaves out changes that restate the current value,
        // which also spares them the past-time check.
        if (!sameSqlValue(value, previewed.value(key)))
            changed.append(key);
    }
    AiTaskEdit edit(task, VeloTask::fromMap(merged, task.assignment()), std::move(changed));
    if (const std::optional<QString> error = edit.timeError(now))
        throw StateError(*error);
    return edit;
}

std::optional<QString> AiTaskEdit::timeError(qint64 now) const
{
    const std::optional<qint64>& start = task_.startAt();
    // This looks at the merged task, not just the changes: moving only the start of a 14:00 to
    // 15:00 task to 16:00 fails, as does clearing the start while an end remains.
    if (const std::optional<qint64>& end = task_.endAt(); end && (!start || *end <= *start))
        return QStringLiteral("修改后结束时间必须晚于开始时间。请同时明确开始和结束；不会自动平移未提及的时间。");
    const RowMap edited = task_.toMap();
    for (const QString& key : changedKeys_) {
        // Only changed times must lie in the future, so an overdue task can still be renamed.
        if (!key.endsWith(QStringLiteral("_at")))
            continue;
        const QVariant time = edited.value(key);
        // A null time means the field was cleared and passes. The label always exists because
        // prepare() has already refused unknown keys.
        if (time.isValid() && !time.isNull() && time.toLongLong() <= now)
            return QStringLiteral("新的") + *labelOf(key) + QStringLiteral("时间已经过去，请重新描述。");
    }
    return std::nullopt;
}

bool sameAiTask(const VeloTask& a, const VeloTask& b)
{
    if (a.toMap() != b.toMap() || a.assignment().has_value() != b.assignment().has_value())
        return false;
    // The check above has made sure that both or neither have an assignment, so b's can be read
    // here.
    return !a.assignment()
           || (a.assignment()->id() == b.assignment()->id()
               && a.assignment()->meta().revision() == b.assignment()->meta().revision());
}

} // namespace velorin
