#pragma once

#include "models/tasks/velo_task.h"
#include "platform/zone_database.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <set>

namespace velorin {

class AcademicSnapshot;
class Course;
class CourseSession;
class DeviceZone;
class Exam;
class PersonalSchedule;

// One item of the merged agenda: a class session or an exam (each with its course), a timed
// task or a personal schedule. Keeps the records it shows alive by sharing the lists they came
// from, so it stays valid when the controllers move on.
class ScheduleEntry {
public:
    static ScheduleEntry ofSession(const CourseSession& session, const Course& course);
    static ScheduleEntry ofExam(const Exam& exam, const Course& course);
    // The task must have a start.
    static ScheduleEntry ofTask(const VeloTask& task);
    static ScheduleEntry ofPersonal(const PersonalSchedule& personal);

    // The record of the entry's kind, and the course of a session or exam; null otherwise.
    const CourseSession* session() const { return data_->session; }
    const VeloTask* task() const { return data_->task; }
    const Exam* exam() const { return data_->exam; }
    const Course* course() const { return data_->course; }
    const PersonalSchedule* personal() const { return data_->personal; }

    // "session:", "exam:", "personal:" or "task:" followed by the record id.
    const QString& key() const { return data_->key; }
    // Effective times; no end makes a point entry (a task without an end).
    qint64 start() const { return data_->start; }
    std::optional<qint64> end() const { return data_->end; }
    // An exam reads "course · exam title", a session its course name.
    QString title() const;
    // The course of a session or exam, else the task's course; none for personal schedules.
    std::optional<QString> courseId() const;
    // Active session or personal schedule, open (todo or doing) task; an exam always.
    bool active() const;

    // The kinds of data derive from this header, which points at their own copies.
    struct Data {
        virtual ~Data() = default;
        QString key;
        qint64 start = 0;
        std::optional<qint64> end;
        const CourseSession* session = nullptr;
        const VeloTask* task = nullptr;
        const Exam* exam = nullptr;
        const Course* course = nullptr;
        const PersonalSchedule* personal = nullptr;
    };

    // An entry over data that points at records kept alive by the data itself.
    explicit ScheduleEntry(std::shared_ptr<const Data> data) : data_(std::move(data)) { }

private:
    std::shared_ptr<const Data> data_;
};

} // namespace velorin

// Copies of an entry share its data: moving it in memory is a plain copy of the pointer.
Q_DECLARE_TYPEINFO(velorin::ScheduleEntry, Q_RELOCATABLE_TYPE);

namespace velorin {

// For each entry key, the titles of the entries it overlaps, each once, in the order found.
using ScheduleConflicts = QHash<QString, QStringList>;

// One calendar day of the agenda.
struct ScheduleDay {
    QString date;
    // Filtered entries touching the day, by start, then key.
    QList<ScheduleEntry> entries;
    // Filtered tasks due on the day, by due time, then id.
    QList<VeloTask> tasks;
    ScheduleConflicts conflicts;
};

// The merged agenda of class sessions, exams, timed tasks and personal schedules, its conflict
// checks, and the date functions that move between "YYYY-MM-DD" day texts and instants. Pure:
// every call computes its answer afresh from the state it is given.
class ScheduleQuery {
public:
    // The filter bar of the day and week view.
    struct DayRequest {
        // First day: the chosen day, or the Monday of the week.
        QString startDate;
        // 1 for the day view, 7 for the week view.
        qint64 dayCount = 1;
        // The semester whose sessions and exams are shown; none shows neither.
        std::optional<QString> semesterId;
        // Zone of the day boundaries (the semester's); none is the device zone.
        std::optional<QString> zone;
        // Empty means every category.
        std::set<TaskCategory> categories;
        std::optional<QString> courseId;
        // Only entries without a course: no sessions, exams or personal schedules.
        bool unlinkedOnly = false;
        // Trimmed and compared in lower case; empty matches everything.
        QString query;
        bool showSessions = true;
        bool showExams = true;
        bool showPersonal = true;
        bool showTasks = true;
        bool includeCancelledCourses = false;
        bool includeCancelledPersonalSchedules = false;
        bool includeCancelledTasks = false;
    };

    // The instant of 00:00 of the date: device-local without a zone, else in that school zone
    // (no refusal: a skipped midnight gives the first instant of the day, a repeated one the
    // earlier). FormatError for a malformed date or an unknown zone.
    static qint64 boundary(const QString& date, const std::optional<QString>& zone,
                           const DeviceZone& device);
    // The date n calendar days later (n may be negative).
    static QString shift(const QString& date, qint64 days);
    // The Monday of the ISO week that holds the date.
    static QString monday(const QString& date);
    // The instant as device-local wall time without a zone, else as SchoolTime::local.
    static ZonedReading local(qint64 instant, const std::optional<QString>& zone,
                              const DeviceZone& device);
    // Whether an item lies in [from, to): a point (no end) when from <= start < to, a span when
    // start < to and end > from.
    static bool intersects(qint64 start, std::optional<qint64> end, qint64 from, qint64 to);

    // One day per requested day. Tasks are all loaded tasks, personal the live personal
    // schedules. Conflicts are found among all active timed entries of the window, shown or
    // not.
    static QList<ScheduleDay> days(const AcademicSnapshot& academics,
                                   const QList<VeloTask>& tasks,
                                   const QList<PersonalSchedule>& personal,
                                   const DayRequest& request, const DeviceZone& device);
    // What an exam being saved overlaps: sessions and exams of its course's semester, open
    // tasks with an end, active personal schedules.
    static QList<ScheduleEntry> examConflicts(const AcademicSnapshot& academics,
                                              const QList<VeloTask>& tasks, const Exam& exam,
                                              const QList<PersonalSchedule>& personal);
    // What a personal schedule being saved overlaps, sessions and exams of every semester
    // included.
    static QList<ScheduleEntry> personalConflicts(const AcademicSnapshot& academics,
                                                  const QList<VeloTask>& tasks,
                                                  const PersonalSchedule& schedule,
                                                  const QList<PersonalSchedule>& personal);
};

} // namespace velorin
