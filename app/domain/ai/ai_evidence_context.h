#pragma once

#include "models/tasks/velo_task.h"
#include "platform/row_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class AcademicSnapshot;

// Where an assistant task is placed relative to a class session.
enum class AiCourseTiming { beforeStart, afterEnd };

// "before_start" / "after_end": the value in the assistant's proposal.
QString value(AiCourseTiming timing);
std::optional<AiCourseTiming> aiCourseTimingFromValue(const QString& text);
// "上课" / "下课".
QString anchor(AiCourseTiming timing);
// "上课前" / "下课后".
QString phrase(AiCourseTiming timing);
// The task field that receives the time: "截止" / "开始".
QString fieldLabel(AiCourseTiming timing);
// Session start minus the offset, or session end plus the offset (ms).
qint64 taskTime(AiCourseTiming timing, qint64 sessionStart, qint64 sessionEnd, qint64 offsetMinutes);

// The evidence behind a new task whose time was computed from a real class session.
struct AiCourseContext {
    QString semesterId;
    QString courseId;
    // The semester's schedule fingerprint when the candidate sessions were resolved.
    QString scheduleFingerprint;
    QString courseLabel;
    qint64 sessionStart = 0;
    qint64 sessionEnd = 0;
    AiCourseTiming timing = AiCourseTiming::beforeStart;
    qint64 offsetMinutes = 0; // 0 to 10080

    qint64 taskTime() const;
    // The semester's schedule is still exactly what the proposal was resolved against.
    bool matches(const AcademicSnapshot& snapshot) const;
};

// A not yet saved task proposal of the assistant; times are device-local instants (ms).
struct AiTaskDraft {
    QString title;
    QString notes;
    TaskCategory category = TaskCategory::study;
    std::optional<qint64> startLocal;
    std::optional<qint64> endLocal;
    std::optional<qint64> dueLocal;
    std::optional<AiCourseContext> courseContext;
};

// An assistant's edit of an existing ordinary task, built from a change map.
class AiTaskEdit {
public:
    struct EditableKey {
        QString key;
        QString label;
    };
    // "title", "notes", "status", "start_at", "end_at", "due_at" with their labels, in this order.
    static const QList<EditableKey>& editableKeys();

    // Merges the change map (row-map keys and value types) into the task's row map. StateError
    // for a key outside the editable ones, for an end not after its start and for a changed time
    // at or before now.
    static AiTaskEdit prepare(const VeloTask& task, const RowMap& changes, qint64 now);

    // The first time rule the edited task breaks, or none.
    std::optional<QString> timeError(qint64 now) const;

    const VeloTask& original() const { return original_; }
    const VeloTask& task() const { return task_; }
    // Change keys whose value differs from the previewed task's, in the change map's order.
    const QStringList& changedKeys() const { return changedKeys_; }

private:
    AiTaskEdit(VeloTask original, VeloTask task, QStringList changedKeys);

    VeloTask original_;
    VeloTask task_;
    QStringList changedKeys_;
};

// Equal row maps, and either no assignment instance on both or instances with the same id and
// revision.
bool sameAiTask(const VeloTask& a, const VeloTask& b);

} // namespace velorin
