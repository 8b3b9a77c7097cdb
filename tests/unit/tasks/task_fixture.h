#pragma once

#include "support/academic/academic_controller_fixture.h"

#include "models/tasks/assignment_instance.h"
#include "models/tasks/velo_task.h"

namespace velorin::test {

// Start of the manual session s1 (2026-09-16 14:00 Shanghai time) and its end.
inline constexpr qint64 kSessionStart = 1789538400000LL;
inline constexpr qint64 kSessionEnd = kSessionStart + 60 * kMinute;
inline constexpr qint64 kDay = 24 * kHour;

// A plain to-do of kUser created a day before kNow.
inline VeloTask plainTodo(const QString& id, std::optional<QString> courseId = std::nullopt,
                          TaskCategory category = TaskCategory::study, qint64 revision = 1)
{
    return VeloTask(id, QStringLiteral("读书"), QString(), category, TaskStatus::todo, std::nullopt,
                    std::nullopt, std::nullopt, kNow - kDay, kNow - kDay + revision - 1, std::nullopt,
                    kUser, std::move(courseId), revision);
}

inline AssignmentInstance instanceOf(const QString& id, const QString& courseId, const QString& taskId,
                                     std::optional<qint64> deletedAt = std::nullopt,
                                     std::optional<QString> owner = kUser, qint64 revision = 1)
{
    return AssignmentInstance(header(id, revision, deletedAt, std::move(owner)), courseId, taskId,
                              std::nullopt, std::nullopt, std::nullopt, JsonObject(), {});
}

// A course assignment of c1 without instance.
inline VeloTask assignmentTask(const QString& id, const QString& courseId = QStringLiteral("c1"),
                               std::optional<AssignmentInstance> instance = std::nullopt)
{
    const VeloTask task = plainTodo(id, courseId, TaskCategory::assignment);
    return instance ? task.withAssignment(std::move(instance)) : task;
}

// The review action of review item rv1 (knowledge point k1 of session s1 of c1), visible for
// the week after kNow.
inline VeloTask reviewTask(const QString& id, const QString& reviewId = QStringLiteral("rv1"),
                           const QString& courseId = QStringLiteral("c1"), qint64 revision = 1)
{
    return VeloTask(id, QStringLiteral("复习：极限"), QString(), TaskCategory::study, TaskStatus::todo,
                    std::nullopt, std::nullopt, std::nullopt, kNow - kDay, kNow - kDay + revision - 1,
                    std::nullopt, kUser, courseId, revision, std::nullopt, std::nullopt, reviewId,
                    kNow, kNow + 7 * kDay);
}

inline ReviewItem reviewItem(const QString& id, const QString& contentId, qint64 revision = 1,
                             std::optional<qint64> deletedAt = std::nullopt,
                             std::optional<QString> next = QStringLiteral("2026-09-20"),
                             std::optional<QString> owner = kUser)
{
    return ReviewItem(header(id, revision, deletedAt, std::move(owner)), contentId,
                      ReviewStatus::inProgress, std::nullopt, std::move(next));
}

inline Semester deletedTerm(const QString& id)
{
    return Semester(header(id, 1, kNow - kDay), QStringLiteral("旧学期"), QStringLiteral("2026-02-23"),
                    QStringLiteral("2026-06-28"), QStringLiteral("2026-02-23"),
                    QStringLiteral("Asia/Shanghai"), 18);
}

// A small space of kUser: semester sem-1 with course c1 (session s1, knowledge point k1 and its
// review item rv1) and the archived course c-arch; archived semester sem-arch with course c-old;
// course c-gone of a soft-deleted semester; course c-other of another owner.
class TaskSpaceTest : public AcademicControllerTest {
protected:
    void seedSpace()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c-arch", "PHY101", "大学物理", "sem-1", 1, kNow - kDay));
        put(term("sem-arch", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", kNow - kDay, "2026 春"));
        put(course("c-old", "CHEM101", "化学", "sem-arch"));
        put(deletedTerm("sem-gone"));
        put(course("c-gone", "BIO101", "生物", "sem-gone"));
        put(manualSession("s1", "c1", 1));
        put(knowledgePoint("k1", "s1"));
        put(reviewItem("rv1", "k1"));
        asOtherOwner([&] {
            put(Semester(header("sem-x", 1, std::nullopt, kOtherUser), QStringLiteral("他人学期"),
                         QStringLiteral("2026-09-14"), QStringLiteral("2027-01-10"),
                         QStringLiteral("2026-09-14"), QStringLiteral("Asia/Shanghai"), 16));
            put(Course(header("c-other", 1, std::nullopt, kOtherUser), QStringLiteral("sem-x"),
                       QStringLiteral("ART101"), QStringLiteral("美术"), QStringLiteral("李老师"),
                       QStringLiteral("#5c9273")));
        });
    }

    void putTask(const VeloTask& task)
    {
        insertRow(QStringLiteral("tasks"), task.toMap());
        if (task.assignment())
            insertRow(QStringLiteral("assignment_instances"), task.assignment()->toMap());
    }
    void putInstance(const AssignmentInstance& instance)
    {
        insertRow(QStringLiteral("assignment_instances"), instance.toMap());
    }
};

} // namespace velorin::test
