/*
 * Builds records from short specs and runs the schedule query on them through a real academic
 * controller. The helpers turn wall times into instants in the school zone, and snapshot places
 * the resulting sessions and exams among a fixed set of terms and courses. AgendaTest loads its
 * controller from an empty database first, then show puts a test's snapshot in its place. days
 * passes that snapshot to ScheduleQuery, together with the tasks and personal schedules a test has
 * put in the fixture. keys and taskIds reduce results to plain lists that can be compared.
 */
#pragma once

#include "application/academic/academic_controller.h"
#include "domain/agenda/schedule_query.h"
#include "domain/academic/school_time.h"
#include "data/space_database.h"
#include "data/academic/sqlite_academic_repository.h"
#include "models/academic/academic_snapshot.h"
#include "models/personal/personal_schedule.h"
#include "platform/sqlite.h"
#include "support/async.h"
#include "support/fake_attachment_store.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/fixed_device_zone.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

// Records and a loaded academic controller for the agenda tests. One term "sem-1" in
// Asia/Shanghai with the courses 高等数学 (c-math) and 大学物理 (c-phys); beside it an archived course,
// a course of an archived term, a course whose term is missing and a course of a second live
// term, so every rule about which sessions and exams may be listed has a record to act on.
namespace velorin::test::agenda {

inline const QString kOwner = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kZone = QStringLiteral("Asia/Shanghai");
inline constexpr qint64 kMinute = 60'000;

// The instant of a wall time, by default in the school zone.
inline qint64 at(const QString& date, const QString& time, const QString& zone = kZone)
{
    // For example, 08:00 on 2026-09-14 in Asia/Shanghai, which is UTC+8, is 00:00 UTC of that day.
    return SchoolTime::resolve(date, time, zone);
}

// Every record gets the same stamps and owner, so headers differ only by id and deletion. A value
// in deletedAt makes the record a deleted one.
inline RecordMeta header(const QString& id, std::optional<qint64> deletedAt = std::nullopt)
{
    return RecordMeta(id, 1'000, 1'000, 1, kOwner, deletedAt);
}

// The dates are the same for every term, so terms differ only by id and archiving.
inline Semester semester(const QString& id, std::optional<qint64> archivedAt = std::nullopt)
{
    return Semester(header(id), id, QStringLiteral("2026-09-14"), QStringLiteral("2027-01-10"),
                    QStringLiteral("2026-09-14"), kZone, 16, archivedAt);
}

inline Course course(const QString& id, const QString& semesterId, const QString& code,
                     const QString& name, std::optional<qint64> archivedAt = std::nullopt)
{
    return Course(header(id), semesterId, code, name, QStringLiteral("王老师"),
                  QStringLiteral("#5c9273"), archivedAt);
}

// The defaults describe a complete, active session of a live course, so a test sets only the
// fields its rule depends on.
struct SessionSpec {
    QString course = QStringLiteral("c-math");
    QString date = QStringLiteral("2026-09-14");
    QString start = QStringLiteral("08:00");
    QString end = QStringLiteral("09:35");
    QString status = QStringLiteral("active");
    QString location = QStringLiteral("A101");
    // Neither number is derived from the date; a test that moves a session to another week has to
    // set this too if it matters.
    qint64 week = 1;
    qint64 lesson = 1;
    JsonObject patch;
    std::optional<qint64> deletedAt;
};

// A rule session ("W<week>L<lesson>").
inline CourseSession session(const QString& id, const SessionSpec& spec = {})
{
    // Both times are resolved on the same date, so a session cannot run past midnight: 23:00 to
    // 01:00 would end 22 hours before it starts.
    return CourseSession(header(id, spec.deletedAt), spec.course, QStringLiteral("rule-1"),
                         spec.date, spec.week, spec.lesson, at(spec.date, spec.start),
                         at(spec.date, spec.end), spec.location, SessionType::lecture, spec.status,
                         1, QStringLiteral("calendar"), spec.patch);
}

// By default on the same day as the default session but after it, 14:00 to 16:00 against 08:00 to
// 09:35, so the two do not overlap.
struct ExamSpec {
    QString course = QStringLiteral("c-math");
    QString date = QStringLiteral("2026-09-14");
    QString start = QStringLiteral("14:00");
    QString end = QStringLiteral("16:00");
    QString title = QStringLiteral("第一次测验");
    ExamType type = ExamType::quiz;
    QString location = QStringLiteral("B201");
    QString notes;
    std::optional<qint64> deletedAt;
};

inline Exam exam(const QString& id, const ExamSpec& spec = {})
{
    // As with sessions, start and end share one date.
    return Exam(header(id, spec.deletedAt), spec.course, spec.title, spec.location, spec.notes,
                spec.type, at(spec.date, spec.start), at(spec.date, spec.end));
}

// Times are instants here, not wall times, so a test passes the result of at(). By default a task
// has no due time, start, end or course.
struct TaskSpec {
    QString title = QStringLiteral("任务");
    QString notes;
    TaskCategory category = TaskCategory::personal;
    TaskStatus status = TaskStatus::todo;
    std::optional<qint64> due;
    std::optional<qint64> start;
    std::optional<qint64> end;
    std::optional<QString> course;
    std::optional<qint64> deletedAt;
};

inline VeloTask task(const QString& id, const TaskSpec& spec)
{
    // The value of 2'000 follows from the status: a done task gets it, later than its stamps of
    // 1'000, and any other task gets none.
    return VeloTask(id, spec.title, spec.notes, spec.category, spec.status, spec.due, spec.start,
                    spec.end, 1'000, 1'000,
                    spec.status == TaskStatus::done ? std::optional<qint64>(2'000) : std::nullopt,
                    kOwner, spec.course, 1, spec.deletedAt);
}

struct PersonalSpec {
    QString title = QStringLiteral("读书");
    QString notes;
    QString status = QStringLiteral("active");
    JsonObject patch;
    std::optional<qint64> deletedAt;
};

// Takes instants, so unlike a session or an exam it can cross midnight.
inline PersonalSchedule personal(const QString& id, qint64 start, qint64 end,
                                 const PersonalSpec& spec = {})
{
    return PersonalSchedule(header(id, spec.deletedAt), spec.title, spec.notes, kZone, spec.status,
                            start, end, std::nullopt, std::nullopt, std::nullopt, spec.patch);
}

// The terms and courses described above, with the given sessions and exams.
inline AcademicSnapshot snapshot(QList<CourseSession> sessions, QList<Exam> exams = {})
{
    // Only sem-old carries an archive time. There is no sem-gone here, although a course below
    // refers to it.
    const QList<Semester> semesters{semester(QStringLiteral("sem-1")),
                                    semester(QStringLiteral("sem-2")),
                                    semester(QStringLiteral("sem-old"), 5'000)};
    // c-arch is archived itself, while c-old is not: only a look at its term can tell that it is
    // out of use. c-lost names a term that is not in the list above, so a lookup of its term finds
    // nothing.
    const QList<Course> courses{course(QStringLiteral("c-math"), QStringLiteral("sem-1"),
                                       QStringLiteral("MATH101"), QStringLiteral("高等数学")),
                                course(QStringLiteral("c-phys"), QStringLiteral("sem-1"),
                                       QStringLiteral("PHYS102"), QStringLiteral("大学物理")),
                                course(QStringLiteral("c-arch"), QStringLiteral("sem-1"),
                                       QStringLiteral("ARCH1"), QStringLiteral("已归档课程"),
                                       5'000),
                                course(QStringLiteral("c-old"), QStringLiteral("sem-old"),
                                       QStringLiteral("OLD1"), QStringLiteral("旧学期课程")),
                                course(QStringLiteral("c-lost"), QStringLiteral("sem-gone"),
                                       QStringLiteral("LOST1"), QStringLiteral("无学期课程")),
                                course(QStringLiteral("c-next"), QStringLiteral("sem-2"),
                                       QStringLiteral("NEXT1"), QStringLiteral("第二学期课程"))};
    // The lists are told apart by position alone: sessions come seventh and exams eleventh, with
    // empty lists between them.
    return AcademicSnapshot(semesters, {}, courses, {}, {}, {}, std::move(sessions), {}, {}, {},
                            std::move(exams));
}

// An academic controller whose snapshot a test sets directly.
class ShownAcademicController final : public AcademicController {
public:
    using AcademicController::AcademicController;
    void show(AcademicSnapshot snapshot) { replaceSnapshot(std::move(snapshot)); }
};

// A controller loaded from an empty space database, then shown the test's snapshot.
class AgendaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the load, which reads through a repository that was constructed with db
        // while it was still unopened.
        db = initializeDatabase(dir.file(QStringLiteral("velorin_data.db")));
        controller =
            std::make_unique<ShownAcademicController>(repository, store, kOwner, clock, ids);
        await(controller->load());
        // days reads the loaded snapshot, so a test must not go on without one.
        ASSERT_TRUE(controller->loaded());
    }

    // Builds the whole snapshot anew, so a second call replaces the earlier sessions and exams and
    // does not add to them.
    void show(QList<CourseSession> sessions, QList<Exam> exams = {})
    {
        controller->show(snapshot(std::move(sessions), std::move(exams)));
    }

    // Reads tasks and schedules at the time of the call, so a test fills them first.
    QList<ScheduleDay> days(const ScheduleQuery::DayRequest& request)
    {
        return ScheduleQuery::days(controller->loadedSnapshot(), tasks, schedules, request, device);
    }

    // The order matters: members are destroyed in reverse, so the database goes before its folder,
    // and the controller before the repository, store, clock and id source it was given.
    TempDir dir;
    Database db;
    FakeClock clock{1'000'000};
    FakeIdSource ids{QStringLiteral("new-")};
    SqliteAcademicRepository repository{db, clock};
    FakeAttachmentStore store;
    std::unique_ptr<ShownAcademicController> controller;
    // The same zone as the school's, so a day begins at the same instant in both.
    FixedDeviceZone device{"Asia/Shanghai"};
    QList<VeloTask> tasks;
    QList<PersonalSchedule> schedules;
};

// Keeps order and duplicates, so one comparison also checks the sorting and that no entry is
// listed twice.
inline QStringList keys(const QList<ScheduleEntry>& entries)
{
    QStringList list;
    for (const ScheduleEntry& entry : entries)
        list.append(entry.key());
    return list;
}

inline QStringList taskIds(const QList<VeloTask>& tasks)
{
    QStringList list;
    for (const VeloTask& task : tasks)
        list.append(task.id());
    return list;
}

} // namespace velorin::test::agenda
