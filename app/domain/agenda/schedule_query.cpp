#include "domain/agenda/schedule_query.h"

#include "domain/academic/academic_lookup.h"
#include "domain/academic/academic_validation.h"
#include "domain/academic/school_time.h"
#include "domain/tasks/task_lifecycle.h"
#include "models/academic/course.h"
#include "models/academic/course_session.h"
#include "models/academic/exam.h"
#include "models/personal/personal_schedule.h"
#include "platform/civil_date.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <algorithm>
#include <vector>

namespace velorin {

namespace {

const QString kActive = QStringLiteral("active");
const QString kBlank = QStringLiteral(" ");

qint64 dayNumber(const QString& date) { return AcademicValidation::dayNumber(date); }

// The instant of 00:00 of the day: device-local without a school zone.
qint64 startOfDay(const CivilDate& day, const std::optional<Zone>& school, const DeviceZone& device)
{
    if (!school)
        // QDate counts no year 0: astronomical year 0 is its year -1.
        return device.startOfDay(
            QDate(int(day.year <= 0 ? day.year - 1 : day.year), day.month, day.day));
    return school->startOfDay(int(day.year), day.month, day.day);
}

bool openTask(const VeloTask& task, bool includeCancelled)
{
    return task.status() == TaskStatus::todo || task.status() == TaskStatus::doing
           || (includeCancelled && task.status() == TaskStatus::cancelled);
}

// Lookups by id among the snapshot's live courses and semesters, built once per call instead of
// a scan of the snapshot per session.
class Catalog {
public:
    explicit Catalog(const AcademicSnapshot& snapshot)
    {
        // Backwards, so that the first of equal ids wins, as a scan from the front finds it.
        const QList<Course>& courses = snapshot.courses();
        courses_.reserve(courses.size());
        for (auto it = courses.crbegin(); it != courses.crend(); ++it)
            courses_.insert(it->id(), &*it);
        const QList<Semester>& semesters = snapshot.semesters();
        semesters_.reserve(semesters.size());
        for (auto it = semesters.crbegin(); it != semesters.crend(); ++it)
            semesters_.insert(it->id(), &*it);
    }

    const Course* course(const QString& id) const { return courses_.value(id, nullptr); }

    // The course of a session or exam when it may be listed: it exists, it and its semester are
    // not archived, and it belongs to the semester asked for (any, with allSemesters).
    const Course* listed(const QString& courseId, const std::optional<QString>& semesterId,
                         bool allSemesters) const
    {
        const Course* found = course(courseId);
        if (!found || found->archivedAt())
            return nullptr;
        if (!allSemesters && (!semesterId || found->semesterId() != *semesterId))
            return nullptr;
        const Semester* term = semesters_.value(found->semesterId(), nullptr);
        if (!term || term->archivedAt())
            return nullptr;
        return found;
    }

private:
    QHash<QString, const Course*> courses_;
    QHash<QString, const Semester*> semesters_;
};

// A row shown straight from the list that holds it. A copy of the list shares its storage, so
// the row stays alive and in place (nothing changes the list through this copy) for two counts
// instead of a copy of every field of the row.
template <typename Row> class SharedRow {
public:
    SharedRow(const QList<Row>& list, const Row& row) : list_(list), row_(&row)
    {
        Q_ASSERT(row_ >= list_.constData() && row_ < list_.constData() + list_.size());
    }

private:
    QList<Row> list_;
    const Row* row_;
};

struct SessionData final : ScheduleEntry::Data {
    SessionData(const QList<CourseSession>& sessions, const CourseSession& s,
                      const QList<Course>& courses, const Course& c)
        : record(sessions, s), owner(courses, c)
    {
        key = QStringLiteral("session:") + s.id();
        start = s.start();
        end = s.end();
        session = &s;
        course = &c;
    }
    SharedRow<CourseSession> record;
    SharedRow<Course> owner;
};

struct TaskData final : ScheduleEntry::Data {
    TaskData(const QList<VeloTask>& tasks, const VeloTask& t) : record(tasks, t)
    {
        key = QStringLiteral("task:") + t.id();
        start = t.startAt().value_or(0);
        end = t.endAt();
        task = &t;
    }
    SharedRow<VeloTask> record;
};

struct ExamData final : ScheduleEntry::Data {
    ExamData(const QList<Exam>& exams, const Exam& e, const QList<Course>& courses,
                   const Course& c)
        : record(exams, e), owner(courses, c)
    {
        key = QStringLiteral("exam:") + e.id();
        start = e.startAt();
        end = e.endAt();
        exam = &e;
        course = &c;
    }
    SharedRow<Exam> record;
    SharedRow<Course> owner;
};

struct PersonalData final : ScheduleEntry::Data {
    PersonalData(const QList<PersonalSchedule>& schedules, const PersonalSchedule& p)
        : record(schedules, p)
    {
        key = QStringLiteral("personal:") + p.id();
        start = p.start();
        end = p.end();
        personal = &p;
    }
    SharedRow<PersonalSchedule> record;
};

} // namespace

// A single record is shown from a list of its own, so that all entries share one form.
ScheduleEntry ScheduleEntry::ofSession(const CourseSession& session, const Course& course)
{
    const QList<CourseSession> sessions{session};
    const QList<Course> courses{course};
    return ScheduleEntry(std::make_shared<const SessionData>(sessions, sessions.constFirst(),
                                                             courses, courses.constFirst()));
}

ScheduleEntry ScheduleEntry::ofExam(const Exam& exam, const Course& course)
{
    const QList<Exam> exams{exam};
    const QList<Course> courses{course};
    return ScheduleEntry(std::make_shared<const ExamData>(exams, exams.constFirst(), courses,
                                                          courses.constFirst()));
}

ScheduleEntry ScheduleEntry::ofTask(const VeloTask& task)
{
    const QList<VeloTask> tasks{task};
    return ScheduleEntry(std::make_shared<const TaskData>(tasks, tasks.constFirst()));
}

ScheduleEntry ScheduleEntry::ofPersonal(const PersonalSchedule& personal)
{
    const QList<PersonalSchedule> schedules{personal};
    return ScheduleEntry(std::make_shared<const PersonalData>(schedules, schedules.constFirst()));
}

QString ScheduleEntry::title() const
{
    if (data_->exam)
        return data_->course->name() + QStringLiteral(" · ") + data_->exam->title();
    if (data_->personal)
        return data_->personal->title();
    if (data_->session)
        return data_->course->name();
    return data_->task->title();
}

std::optional<QString> ScheduleEntry::courseId() const
{
    if (data_->course)
        return data_->course->id();
    if (data_->task)
        return data_->task->courseId();
    return std::nullopt;
}

bool ScheduleEntry::active() const
{
    if (data_->session)
        return data_->session->active();
    if (data_->task)
        return openTask(*data_->task, false);
    if (data_->personal)
        return data_->personal->active();
    return true;
}

qint64 ScheduleQuery::boundary(const QString& date, const std::optional<QString>& zone,
                               const DeviceZone& device)
{
    return startOfDay(civilFromDays(dayNumber(date)),
                      zone ? std::optional<Zone>(SchoolTime::location(*zone)) : std::nullopt,
                      device);
}

QString ScheduleQuery::shift(const QString& date, qint64 days)
{
    return dateText(civilFromDays(dayNumber(date) + days));
}

QString ScheduleQuery::monday(const QString& date)
{
    return shift(date, 1 - isoWeekday(dayNumber(date)));
}

ZonedReading ScheduleQuery::local(qint64 instant, const std::optional<QString>& zone,
                                  const DeviceZone& device)
{
    if (zone)
        return SchoolTime::local(instant, *zone);
    const QDateTime value = device.local(instant);
    const QDate date = value.date();
    const QTime time = value.time();
    ZonedReading reading;
    reading.instant = instant;
    reading.year = date.year();
    reading.month = date.month();
    reading.day = date.day();
    reading.hour = time.hour();
    reading.minute = time.minute();
    reading.second = time.second();
    reading.millisecond = time.msec();
    reading.weekday = date.dayOfWeek();
    reading.offsetSeconds = value.offsetFromUtc();
    return reading;
}

bool ScheduleQuery::intersects(qint64 start, std::optional<qint64> end, qint64 from, qint64 to)
{
    if (!end)
        return from <= start && start < to;
    return start < to && *end > from;
}

namespace {

struct EntryOptions {
    bool allSemesters = false;
    bool includeCancelledCourses = false;
    bool includeCancelledTasks = false;
    bool includeCancelledPersonalSchedules = false;
};

// Every entry of the window [from, to), by start, then key. The window test comes first for
// every row: it is the cheapest condition and drops most of them.
QList<ScheduleEntry> windowEntries(const AcademicSnapshot& academics, const Catalog& catalog,
                                   const QList<VeloTask>& tasks,
                                   const std::optional<QString>& semesterId, qint64 from, qint64 to,
                                   const QList<PersonalSchedule>& personal, EntryOptions options)
{
    const AcademicSnapshot& snapshot = academics;
    QList<ScheduleEntry> list;

    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.meta().isLive()
            || !ScheduleQuery::intersects(session.start(), session.end(), from, to))
            continue;
        if (!options.includeCancelledCourses && session.status() != kActive)
            continue;
        if (const Course* course =
                catalog.listed(session.courseId(), semesterId, options.allSemesters))
            list.append(ScheduleEntry(std::make_shared<const SessionData>(
                snapshot.sessions(), session, snapshot.courses(), *course)));
    }

    for (const Exam& exam : snapshot.exams()) {
        if (!exam.meta().isLive()
            || !ScheduleQuery::intersects(exam.startAt(), exam.endAt(), from, to))
            continue;
        if (const Course* course =
                catalog.listed(exam.courseId(), semesterId, options.allSemesters))
            list.append(ScheduleEntry(std::make_shared<const ExamData>(
                snapshot.exams(), exam, snapshot.courses(), *course)));
    }

    for (const VeloTask& task : tasks) {
        if (task.deletedAt() || !task.startAt() || !openTask(task, options.includeCancelledTasks))
            continue;
        if (!ScheduleQuery::intersects(*task.startAt(), task.endAt(), from, to))
            continue;
        if (TaskLifecycle::sourceAvailable(academics, task))
            list.append(ScheduleEntry(std::make_shared<const TaskData>(tasks, task)));
    }

    for (const PersonalSchedule& schedule : personal) {
        if (!schedule.meta().isLive()
            || !ScheduleQuery::intersects(schedule.start(), schedule.end(), from, to))
            continue;
        if (options.includeCancelledPersonalSchedules || schedule.status() == kActive)
            list.append(
                ScheduleEntry(std::make_shared<const PersonalData>(personal, schedule)));
    }

    std::sort(list.begin(), list.end(), [](const ScheduleEntry& a, const ScheduleEntry& b) {
        if (a.start() != b.start())
            return a.start() < b.start();
        return utf16Less(a.key(), b.key());
    });
    return list;
}

// The entries of a window that overlap [from, to) with positive length, except one key.
QList<ScheduleEntry> overlapping(const AcademicSnapshot& academics, const QList<VeloTask>& tasks,
                                 const std::optional<QString>& semesterId, qint64 from, qint64 to,
                                 const QList<PersonalSchedule>& personal, EntryOptions options,
                                 const QString& except)
{
    QList<ScheduleEntry> result;
    for (const ScheduleEntry& entry :
         windowEntries(academics, Catalog(academics), tasks, semesterId, from, to,
                       personal, options)) {
        if (entry.end() && entry.key() != except)
            result.append(entry);
    }
    return result;
}

// The overlapping pairs among the active timed entries of a sorted list, found once for the
// whole window and filed under the days their overlaps touch.
class Overlaps {
public:
    // Day d runs from bounds[d] to bounds[d + 1].
    Overlaps(const QList<ScheduleEntry>& entries, const std::vector<qint64>& bounds)
        : entries_(entries), days_(bounds.size() - 1)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ScheduleEntry& entry = entries.at(i);
            if (entry.end() && entry.active())
                timed_.push_back({i, entry.start(), *entry.end()});
        }
        // Sorted by start, so each inner scan stops at the first entry that starts at or after
        // the end of the outer one: the work follows the number of pairs, not its square.
        for (std::size_t i = 0; i < timed_.size(); ++i) {
            for (std::size_t j = i + 1; j < timed_.size() && timed_[j].start < timed_[i].end; ++j) {
                const qint64 overlapStart = std::max(timed_[i].start, timed_[j].start);
                const qint64 overlapEnd = std::min(timed_[i].end, timed_[j].end);
                const auto after = std::upper_bound(bounds.begin(), bounds.end(), overlapStart);
                std::size_t day =
                    after == bounds.begin() ? 0 : std::size_t(after - bounds.begin()) - 1;
                for (; day < days_.size() && bounds[day] < overlapEnd; ++day)
                    days_[day].push_back({i, j});
            }
        }
    }

    // For each entry overlapping another during the day: the other titles, each once, in the
    // order of the pairs.
    ScheduleConflicts during(std::size_t day)
    {
        const std::vector<Pair>& pairs = days_[day];
        if (pairs.empty())
            return {};
        // Each touched entry keeps a chain of its partners in the shared note list.
        notes_.clear();
        touched_.clear();
        for (const Pair& pair : pairs) {
            note(pair.first, pair.second);
            note(pair.second, pair.first);
        }
        ScheduleConflicts conflicts;
        conflicts.reserve(qsizetype(touched_.size()));
        for (std::size_t entry : touched_) {
            Timed& item = timed_[entry];
            QStringList titles;
            titles.reserve(item.count);
            for (int n = item.head; n >= 0; n = notes_[std::size_t(n)].next)
                titles.append(titles_.at(notes_[std::size_t(n)].title));
            conflicts.insert(entries_.at(item.index).key(), std::move(titles));
            item.head = -1;
        }
        return conflicts;
    }

private:
    struct Timed {
        qsizetype index;
        qint64 start;
        qint64 end;
        // The chain of this day's partners with distinct titles.
        int head = -1;
        int tail = -1;
        int count = 0;
        int title = -1;
    };
    struct Pair {
        std::size_t first;
        std::size_t second;
    };
    struct Note {
        int title;
        int next;
    };

    // Equal titles share one number, given on first use, so that the checks for repeated titles
    // compare numbers instead of texts.
    int titleNumber(std::size_t i)
    {
        Timed& item = timed_[i];
        if (item.title < 0) {
            const QString text = entries_.at(item.index).title();
            const auto known = numbers_.constFind(text);
            if (known != numbers_.constEnd()) {
                item.title = *known;
            } else {
                item.title = int(titles_.size());
                numbers_.insert(text, item.title);
                titles_.append(text);
            }
        }
        return item.title;
    }

    // Adds the partner's title unless it is there already.
    void note(std::size_t entry, std::size_t partner)
    {
        Timed& item = timed_[entry];
        const int title = titleNumber(partner);
        if (item.head < 0) {
            touched_.push_back(entry);
            item.count = 0;
        } else {
            for (int n = item.head; n >= 0; n = notes_[std::size_t(n)].next) {
                if (notes_[std::size_t(n)].title == title)
                    return;
            }
        }
        const int added = int(notes_.size());
        notes_.push_back({title, -1});
        if (item.head < 0)
            item.head = added;
        else
            notes_[std::size_t(item.tail)].next = added;
        item.tail = added;
        ++item.count;
    }

    const QList<ScheduleEntry>& entries_;
    std::vector<Timed> timed_;
    QStringList titles_;
    QHash<QString, int> numbers_;
    std::vector<std::vector<Pair>> days_;
    std::vector<Note> notes_;
    std::vector<std::size_t> touched_;
};

// The requested days: day d runs from bounds[d] to bounds[d + 1], and together the days make the
// window. They are counted in whole calendar days, as shift does.
struct DayWindow {
    DayWindow(const ScheduleQuery::DayRequest& request, const DeviceZone& device)
    {
        const qint64 first = dayNumber(request.startDate);
        const std::optional<Zone> school =
            request.zone ? std::optional<Zone>(SchoolTime::location(*request.zone)) : std::nullopt;
        dates.reserve(request.dayCount);
        bounds.reserve(std::size_t(request.dayCount) + 1);
        for (qint64 d = 0; d <= request.dayCount; ++d) {
            const CivilDate date = civilFromDays(first + d);
            bounds.push_back(startOfDay(date, school, device));
            if (d < request.dayCount)
                dates.append(dateText(date));
        }
    }

    qint64 from() const { return bounds.front(); }
    qint64 to() const { return bounds.back(); }

    QStringList dates;
    std::vector<qint64> bounds;
};

// The view filters of a request: kinds shown, course, categories and the search text.
class ViewFilter {
public:
    ViewFilter(const ScheduleQuery::DayRequest& request, const Catalog& catalog)
        : request_(request), catalog_(catalog), needle_(trimText(request.query).toLower())
    {
    }

    bool task(const VeloTask& task) const
    {
        if (!request_.categories.empty() && !request_.categories.count(task.category()))
            return false;
        return matches(task.courseId(), [&]() -> QString {
            const Course* course = task.courseId() ? catalog_.course(*task.courseId()) : nullptr;
            return task.title() + kBlank + task.notes() + kBlank + (course ? course->name() : QString());
        });
    }

    bool entry(const ScheduleEntry& entry) const
    {
        if (const VeloTask* task = entry.task())
            return request_.showTasks && this->task(*task);
        if (const Exam* exam = entry.exam())
            return request_.showExams && !request_.unlinkedOnly
                   && matches(entry.courseId(), [&]() -> QString {
                          return entry.title() + kBlank + entry.course()->code() + kBlank + exam->location()
                                 + kBlank + exam->notes() + kBlank + label(exam->type());
                      });
        if (const PersonalSchedule* schedule = entry.personal())
            return request_.showPersonal && !request_.unlinkedOnly && !request_.courseId
                   && matches(std::nullopt,
                              [&]() -> QString { return entry.title() + kBlank + schedule->notes(); });
        const CourseSession& session = *entry.session();
        return request_.showSessions && !request_.unlinkedOnly
               && matches(entry.courseId(), [&]() -> QString {
                      return entry.title() + kBlank + entry.course()->code() + kBlank + session.location()
                             + kBlank + session.reference();
                  });
    }

private:
    template <typename Text> bool matches(const std::optional<QString>& courseId, const Text& text) const
    {
        if (request_.unlinkedOnly && courseId)
            return false;
        if (request_.courseId && courseId != request_.courseId)
            return false;
        // An empty needle matches everything, so the text is not even built. The text callbacks
        // return a QString: a string-builder expression would outlive its parts.
        return needle_.isEmpty() || text().toLower().contains(needle_);
    }

    const ScheduleQuery::DayRequest& request_;
    const Catalog& catalog_;
    const QString needle_;
};

// The shown tasks due inside the window, by due time, then id: only these can land on one of
// its days, and each day's tasks are then one run of the list.
QList<const VeloTask*> dueTasks(const AcademicSnapshot& academics, const QList<VeloTask>& tasks,
                                const ScheduleQuery::DayRequest& request, const ViewFilter& filter,
                                qint64 from, qint64 to)
{
    QList<const VeloTask*> due;
    if (!request.showTasks)
        return due;
    for (const VeloTask& task : tasks) {
        if (!task.dueAt() || *task.dueAt() < from || *task.dueAt() >= to || task.deletedAt()
            || !openTask(task, request.includeCancelledTasks))
            continue;
        if (filter.task(task) && TaskLifecycle::sourceAvailable(academics, task))
            due.append(&task);
    }
    std::sort(due.begin(), due.end(), [](const VeloTask* a, const VeloTask* b) {
        if (*a->dueAt() != *b->dueAt())
            return *a->dueAt() < *b->dueAt();
        return utf16Less(a->id(), b->id());
    });
    return due;
}

} // namespace

QList<ScheduleDay> ScheduleQuery::days(const AcademicSnapshot& academics,
                                       const QList<VeloTask>& tasks,
                                       const QList<PersonalSchedule>& personal,
                                       const DayRequest& request, const DeviceZone& device)
{
    if (request.dayCount <= 0)
        return {};
    const DayWindow window(request, device);
    const Catalog catalog(academics);
    const QList<ScheduleEntry> full = windowEntries(
        academics, catalog, tasks, request.semesterId, window.from(), window.to(), personal,
        {.includeCancelledCourses = request.includeCancelledCourses,
         .includeCancelledTasks = request.includeCancelledTasks,
         .includeCancelledPersonalSchedules = request.includeCancelledPersonalSchedules});
    // Before any view filter: hidden kinds and filtered-out entries still conflict.
    Overlaps overlaps(full, window.bounds);

    const ViewFilter filter(request, catalog);
    QList<ScheduleEntry> shown;
    shown.reserve(full.size());
    for (const ScheduleEntry& entry : full) {
        if (filter.entry(entry))
            shown.append(entry);
    }
    const QList<const VeloTask*> due = dueTasks(academics, tasks, request, filter, window.from(), window.to());

    QList<ScheduleDay> result;
    result.reserve(request.dayCount);
    for (qint64 d = 0; d < request.dayCount; ++d) {
        const qint64 dayStart = window.bounds[std::size_t(d)];
        const qint64 dayEnd = window.bounds[std::size_t(d) + 1];
        ScheduleDay day;
        day.date = window.dates.at(d);
        day.conflicts = overlaps.during(std::size_t(d));
        const auto onDay = [&](const ScheduleEntry& entry) {
            return intersects(entry.start(), entry.end(), dayStart, dayEnd);
        };
        day.entries.reserve(std::count_if(shown.cbegin(), shown.cend(), onDay));
        for (const ScheduleEntry& entry : std::as_const(shown)) {
            if (onDay(entry))
                day.entries.append(entry);
        }
        const auto dueFrom =
            std::lower_bound(due.cbegin(), due.cend(), dayStart,
                             [](const VeloTask* task, qint64 at) { return *task->dueAt() < at; });
        const auto dueTo =
            std::lower_bound(dueFrom, due.cend(), dayEnd,
                             [](const VeloTask* task, qint64 at) { return *task->dueAt() < at; });
        day.tasks.reserve(dueTo - dueFrom);
        for (auto task = dueFrom; task != dueTo; ++task)
            day.tasks.append(**task);
        result.append(std::move(day));
    }
    return result;
}

QList<ScheduleEntry> ScheduleQuery::examConflicts(const AcademicSnapshot& academics,
                                                  const QList<VeloTask>& tasks, const Exam& exam,
                                                  const QList<PersonalSchedule>& personal)
{
    // The exam's own term; none when its course is gone, which leaves out sessions and exams.
    std::optional<QString> semesterId;
    if (const std::optional<Course> course = AcademicLookup(academics).course(exam.courseId()))
        semesterId = course->semesterId();
    return overlapping(academics, tasks, semesterId, exam.startAt(), exam.endAt(), personal, {},
                       QStringLiteral("exam:") + exam.id());
}

QList<ScheduleEntry> ScheduleQuery::personalConflicts(const AcademicSnapshot& academics,
                                                      const QList<VeloTask>& tasks,
                                                      const PersonalSchedule& schedule,
                                                      const QList<PersonalSchedule>& personal)
{
    return overlapping(academics, tasks, std::nullopt, schedule.start(), schedule.end(), personal,
                       {.allSemesters = true}, QStringLiteral("personal:") + schedule.id());
}

} // namespace velorin
