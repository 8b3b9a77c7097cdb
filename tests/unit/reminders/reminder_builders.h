/*
 * Builds ready-made domain values in memory, so a test states the few fields it cares about and
 * gets fixed ones for the rest. Wall-clock text is turned into millisecond instants first, and
 * those instants go into the exam, event and task values. The academic snapshot is assembled as a
 * seed and then run through the calendar engine, while the other builders construct their value
 * directly. Nothing here writes to a database; callers store the results themselves.
 */
#pragma once

#include "domain/academic/calendar_engine.h"
#include "domain/academic/school_time.h"
#include "models/personal/personal_schedule_snapshot.h"
#include "models/reminders/reminder_settings.h"
#include "models/tasks/velo_task.h"
#include "support/academic/academic_builders.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"

// Data of one school term for the reminder tests: the academic builders' term "sem-1" (from
// Monday 2026-09-14, Asia/Shanghai) with course c1 "高等数学" on Mondays, periods 1-2 in room
// A101, generated for weeks 1-16 by the calendar engine; personal events and tasks around it.
namespace velorin::test {

inline const QString kShanghai = QStringLiteral("Asia/Shanghai");

inline qint64 wall(const QString& date, const QString& time, const QString& zone = kShanghai)
{
    return SchoolTime::resolve(date, time, zone);
}

// The generated term, plus an exam of c1 (exams have no reminders).
inline AcademicSnapshot generatedTerm(QList<qint64> weekList = weeks(1, 16))
{
    const AcademicSnapshot seed(
        {term()}, fourPeriods(), {course(QStringLiteral("c1"), QStringLiteral("MATH101"), QStringLiteral("高等数学"))},
        {}, {rule(QStringLiteral("r1"), QStringLiteral("c1"), 1, std::move(weekList))}, {}, {}, {}, {}, {},
        {Exam(header(QStringLiteral("e1")), QStringLiteral("c1"), QStringLiteral("期中考试"), QStringLiteral("B201"),
              QString(), ExamType::midterm, wall("2026-11-02", "14:00"), wall("2026-11-02", "16:00"))});
    // A new clock and a new id source for each call make the engine's output repeatable from test
    // to test.
    FakeClock clock(kNow);
    FakeIdSource ids(QStringLiteral("s-"));
    return CalendarEngine(clock, ids).prepare(seed, QStringLiteral("sem-1")).snapshot();
}

inline PersonalSchedule personalEvent(const QString& id, qint64 start, const QString& title = QStringLiteral("读书"),
                                      JsonObject patch = {}, const QString& status = QStringLiteral("active"),
                                      std::optional<qint64> deletedAt = std::nullopt)
{
    // The event ends 3'600'000 ms after its start, so it lasts one hour, and its zone is Shanghai
    // whatever zone start came from.
    return PersonalSchedule(RecordMeta(id, 1000, 1000, 1, kUser, deletedAt), title, QString(), kShanghai, status, start,
                            start + 3'600'000, std::nullopt, std::nullopt, std::nullopt, std::move(patch));
}

inline PersonalScheduleRule weeklyRun(const QString& id = QStringLiteral("pr-1"))
{
    return PersonalScheduleRule(RecordMeta(id, 1000, 1000, 1, kUser, std::nullopt), id, QStringLiteral("晨跑"),
                                QString(), QStringLiteral("2026-09-01"), QStringLiteral("2026-09-30"),
                                QStringLiteral("07:00"), QStringLiteral("08:00"), kShanghai, 2, 0, true);
}

// With these defaults a test can name just what matters, as in {.due = x}; designated initializers
// must follow the declaration order.
struct TaskTimes {
    std::optional<qint64> start;
    std::optional<qint64> due;
    TaskStatus status = TaskStatus::todo;
    std::optional<qint64> deletedAt;
    std::optional<QString> reviewItemId;
    std::optional<qint64> visibleFrom;
    std::optional<qint64> visibleUntil;
};

inline VeloTask taskWith(const QString& id, const TaskTimes& times, const QString& title = QStringLiteral("交报告"))
{
    // The constructor takes due before start, the reverse of TaskTimes. The optional 1000 is
    // passed with status done and is empty for other statuses.
    return VeloTask(id, title, QString(), TaskCategory::study, times.status, times.due, times.start, std::nullopt, 1000,
                    1000, times.status == TaskStatus::done ? std::optional<qint64>(1000) : std::nullopt, kUser,
                    std::nullopt, 1, times.deletedAt, std::nullopt, times.reviewItemId, times.visibleFrom,
                    times.visibleUntil);
}

// Lead times are minutes before the event, the settings carry revision 1, and all three groups are
// switched on.
inline ReminderSettings allOn(qint64 course = 15, qint64 personal = 5, qint64 task = 5)
{
    return ReminderSettings(1, course, personal, task, true, true, true);
}

} // namespace velorin::test
