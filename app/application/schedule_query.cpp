/*
 * Gathers sessions, exams, tasks and personal schedules into one kind of timetable entry, and
 * answers what lies on each day and what clashes with a given exam or personal schedule. Every row
 * is wrapped with a key, a start and an optional end, so one window test, one sort and one overlap
 * search can serve the four kinds. A request for days fixes the day bounds first, collects the
 * whole window once, finds overlaps on that unfiltered list, and only then applies the view
 * filters and deals the rest out to the days. Time ranges are half-open: the start belongs to
 * them, the end does not.
 */
#include "application/schedule_query.h"

#include "application/academic_controller.h"
#include "application/academic_validation.h"
#include "application/school_time.h"
#include "platform/civil_date.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <algorithm>
#include <vector>

namespace velorin {

namespace {

const QString kActive = QStringLiteral("active");
// Put between the fields of a searched text, so that a needle without a space cannot match across
// two of them: "Lab" followed by "orals" must not answer to "labor".
const QString kBlank = QStringLiteral(" ");

qint64 dayNumber(const QString& date) { return AcademicValidation::dayNumber(date); }

// Placeholder until the task lifecycle rules are merged: every task counts as available.
struct TaskLifecycle {
    static bool sourceAvailable(const AcademicController&, const VeloTask&) { return true; }
};

// ScheduleEntry::active passes false here, so a cancelled task that was let into the list on
// request is still inactive and takes no part in the overlap search.
bool openTask(const VeloTask& task, bool includeCancelled)
{
    return task.status() == TaskStatus::todo || task.status() == TaskStatus::doing
           || (includeCancelled && task.status() == TaskStatus::cancelled);
}

// Lookups by id among the snapshot's live courses and semesters, built once per call instead of
// a scan of the snapshot per session.
class Catalog {
public:
    // The maps keep pointers to rows of the snapshot, so the catalog must not outlive the snapshot
    // or be used after its lists change.
    explicit Catalog(const AcademicSnapshot& snapshot)
    {
        // Backwards, so that the first of equal ids wins, as a scan from the front finds it.
        const QList<Course>& courses = snapshot.courses();
        courses_.reserve(courses.size());
        // insert overwrites the value of a known key: with ids A, B, A the front A is written last
        // and stays.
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
        // Without allSemesters a missing semester id lists nothing; it does not mean "any
        // semester".
        if (!allSemesters && (!semesterId || found->semesterId() != *semesterId))
            return nullptr;
        // A course whose semester is not found is treated like one in an archived semester.
        const Semester* term = semesters_.value(found->semesterId(), nullptr);
        if (!term || term->archivedAt())
            return nullptr;
        return found;
    }

private:
    QHash<QString, const Course*> courses_;
    QHash<QString, const Semester*> semesters_;
};

} // namespace

ScheduleEntry ScheduleEntry::ofSession(CourseSession session, Course course)
{
    auto data = std::make_shared<Data>();
    // The prefix keeps the kinds apart: a session and an exam that both have id 7 become
    // "session:7" and "exam:7". The conflict queries rebuild these keys to leave out their own
    // row, so both places must agree.
    data->key = QStringLiteral("session:") + session.id();
    data->start = session.start();
    data->end = session.end();
    // Moved last, because the key and times above are read from the session and a moved-from
    // object need not hold them any more.
    data->session = std::move(session);
    data->course = std::move(course);
    return ScheduleEntry(std::move(data));
}

ScheduleEntry ScheduleEntry::ofExam(Exam exam, Course course)
{
    auto data = std::make_shared<Data>();
    data->key = QStringLiteral("exam:") + exam.id();
    data->start = exam.startAt();
    data->end = exam.endAt();
    data->exam = std::move(exam);
    data->course = std::move(course);
    return ScheduleEntry(std::move(data));
}

ScheduleEntry ScheduleEntry::ofTask(VeloTask task)
{
    auto data = std::make_shared<Data>();
    data->key = QStringLiteral("task:") + task.id();
    // A task without a start gets 0, which cannot be told from a real instant later; windowEntries
    // therefore drops such tasks before it builds an entry.
    data->start = task.startAt().value_or(0);
    data->end = task.endAt();
    data->task = std::move(task);
    return ScheduleEntry(std::move(data));
}

ScheduleEntry ScheduleEntry::ofPersonal(PersonalSchedule personal)
{
    auto data = std::make_shared<Data>();
    data->key = QStringLiteral("personal:") + personal.id();
    data->start = personal.start();
    data->end = personal.end();
    data->personal = std::move(personal);
    return ScheduleEntry(std::move(data));
}

// Exams and sessions both carry a course, so the kind is told by the row itself, not by the
// course. The last branch may read the task unchecked because each factory fills exactly one of
// the four rows. An exam "Midterm" of "Physics" reads "Physics · Midterm".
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

// Sessions and exams answer from the course they carry, a task from its own link, which may be
// empty. A personal schedule has neither and gives no id.
std::optional<QString> ScheduleEntry::courseId() const
{
    if (data_->course)
        return data_->course->id();
    if (data_->task)
        return data_->task->courseId();
    return std::nullopt;
}

// Decides who can take part in a conflict. Exams have no check of their own here and count as
// active.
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

// The start of a day is asked of the zone for that very date. Adding 24 hours to the previous
// start would drift where clocks change, since such a day can last 23 or 25 hours.
qint64 ScheduleQuery::boundary(const QString& date, const std::optional<QString>& zone,
                               const DeviceZone& device)
{
    const CivilDate day = civilFromDays(dayNumber(date));
    if (!zone)
        // QDate counts no year 0: astronomical year 0 is its year -1.
        return device.startOfDay(
            QDate(int(day.year <= 0 ? day.year - 1 : day.year), day.month, day.day));
    return SchoolTime::location(*zone).startOfDay(int(day.year), day.month, day.day);
}

// Counting in day numbers makes month ends and leap years come out right without special cases: 28
// February 2024 plus 2 is 1 March. Negative counts go back.
QString ScheduleQuery::shift(const QString& date, qint64 days)
{
    return dateText(civilFromDays(dayNumber(date) + days));
}

// ISO weekdays run from 1 for Monday to 7 for Sunday, so a Monday moves by 0, a Wednesday by -2
// and a Sunday by -6.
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
    // Qt counts Monday as 1 and Sunday as 7, the ISO numbering that monday() relies on too.
    reading.weekday = date.dayOfWeek();
    // The offset in force at this instant, so it can differ between summer and winter readings of
    // one zone.
    reading.offsetSeconds = value.offsetFromUtc();
    return reading;
}

// An entry without an end is a single moment and belongs to the range that holds it. With an end,
// merely touching does not count: 9 to 10 misses a window from 10 to 11, because the end 10 is not
// greater than 10.
bool ScheduleQuery::intersects(qint64 start, std::optional<qint64> end, qint64 from, qint64 to)
{
    if (!end)
        return from <= start && start < to;
    return start < to && *end > from;
}

} // namespace velorin

namespace velorin {

namespace {

// Everything is off by default, so a caller names only what it wants to widen; an empty set means
// one semester and nothing cancelled.
struct EntryOptions {
    bool allSemesters = false;
    bool includeCancelledCourses = false;
    bool includeCancelledTasks = false;
    bool includeCancelledPersonalSchedules = false;
};

// Every entry of the window [from, to), by start, then key. The window test comes first for
// every row: it is the cheapest condition and drops most of them.
QList<ScheduleEntry> windowEntries(const AcademicController& controller, const Catalog& catalog,
                                   const QList<VeloTask>& tasks,
                                   const std::optional<QString>& semesterId, qint64 from, qint64 to,
                                   const QList<PersonalSchedule>& personal, EntryOptions options)
{
    const AcademicSnapshot& snapshot = controller.snapshot();
    QList<ScheduleEntry> list;

    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.meta().isLive()
            || !ScheduleQuery::intersects(session.start(), session.end(), from, to))
            continue;
        if (!options.includeCancelledCourses && session.status() != kActive)
            continue;
        if (const Course* course =
                catalog.listed(session.courseId(), semesterId, options.allSemesters))
            list.append(ScheduleEntry::ofSession(session, *course));
    }

    // Exams have no status test: a live exam in the window is listed whenever its course may be
    // listed.
    for (const Exam& exam : snapshot.exams()) {
        if (!exam.meta().isLive()
            || !ScheduleQuery::intersects(exam.startAt(), exam.endAt(), from, to))
            continue;
        if (const Course* course =
                catalog.listed(exam.courseId(), semesterId, options.allSemesters))
            list.append(ScheduleEntry::ofExam(exam, *course));
    }

    // The semester asked for does not limit tasks. A start is required here; a task with only a
    // due time reaches a day through the separate due list in days(), and one with both can appear
    // in both places.
    for (const VeloTask& task : tasks) {
        if (task.deletedAt() || !task.startAt() || !openTask(task, options.includeCancelledTasks))
            continue;
        if (!ScheduleQuery::intersects(*task.startAt(), task.endAt(), from, to))
            continue;
        if (TaskLifecycle::sourceAvailable(controller, task))
            list.append(ScheduleEntry::ofTask(task));
    }

    for (const PersonalSchedule& schedule : personal) {
        if (!schedule.meta().isLive())
            continue;
        if (!options.includeCancelledPersonalSchedules && schedule.status() != kActive)
            continue;
        if (ScheduleQuery::intersects(schedule.start(), schedule.end(), from, to))
            list.append(ScheduleEntry::ofPersonal(schedule));
    }

    // std::sort keeps no order among equals, so the key settles equal starts and the result stays
    // the same from call to call. Overlaps depends on the order by start.
    std::sort(list.begin(), list.end(), [](const ScheduleEntry& a, const ScheduleEntry& b) {
        if (a.start() != b.start())
            return a.start() < b.start();
        return utf16Less(a.key(), b.key());
    });
    return list;
}

// The entries of a window that overlap [from, to) with positive length, except one key.
QList<ScheduleEntry> overlapping(const AcademicController& controller, const QList<VeloTask>& tasks,
                                 const std::optional<QString>& semesterId, qint64 from, qint64 to,
                                 const QList<PersonalSchedule>& personal, EntryOptions options,
                                 const QString& except)
{
    QList<ScheduleEntry> result;
    for (const ScheduleEntry& entry :
         windowEntries(controller, Catalog(controller.snapshot()), tasks, semesterId, from, to,
                       personal, options)) {
        // An entry without an end has no length to overlap with. The exception is by key, not by
        // time, so the stored row of the item being checked is left out even if its times differ
        // from the ones passed in.
        if (entry.end() && entry.key() != except)
            result.append(entry);
    }
    return result;
}

// The overlapping pairs among the active timed entries of a sorted list, found once and shared
// by every day of the window.
class Overlaps {
public:
    // The list must already be sorted by start, and it must outlive this object unchanged, since
    // only a reference and positions into it are kept.
    explicit Overlaps(const QList<ScheduleEntry>& entries) : entries_(entries)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ScheduleEntry& entry = entries.at(i);
            if (entry.end() && entry.active())
                timed_.push_back({i, entry.start(), *entry.end(), -1});
        }
        // Sorted by start, so each inner scan stops at the first entry that starts at or after
        // the end of the outer one: the work follows the number of pairs, not its square.
        for (std::size_t i = 0; i < timed_.size(); ++i) {
            // With 9 to 11, 10 to 12 and 11 to 13 this gives the pairs (0, 1) and (1, 2): the scan
            // from the first stops at the third, because 11 is not less than 11.
            for (std::size_t j = i + 1; j < timed_.size() && timed_[j].start < timed_[i].end; ++j)
                pairs_.emplace_back(i, j);
        }
    }

    // For each entry overlapping another during [dayStart, dayEnd): the other titles, each
    // once.
    ScheduleConflicts during(qint64 dayStart, qint64 dayEnd)
    {
        if (pairs_.empty())
            return {};
        // Titles are compared by number: each distinct title gets one on first use.
        found_.assign(timed_.size(), {});
        for (const auto& [a, b] : pairs_) {
            // What counts is the stretch both entries share, not the entries themselves: a trip
            // from Monday to Wednesday and a lecture on Tuesday conflict on Tuesday only.
            const qint64 overlapStart = std::max(timed_[a].start, timed_[b].start);
            const qint64 overlapEnd = std::min(timed_[a].end, timed_[b].end);
            if (overlapStart < dayEnd && overlapEnd > dayStart) {
                note(a, titleNumber(b));
                note(b, titleNumber(a));
            }
        }
        ScheduleConflicts conflicts;
        for (std::size_t i = 0; i < timed_.size(); ++i) {
            if (found_[i].empty())
                continue;
            QStringList titles;
            titles.reserve(qsizetype(found_[i].size()));
            // Pairs were found in order of start, so the titles come out in that order too, each
            // at its first occurrence.
            for (int number : found_[i])
                titles.append(titles_.at(number));
            conflicts.insert(entries_.at(timed_[i].index).key(), titles);
        }
        return conflicts;
    }

private:
    struct Timed {
        qsizetype index;
        qint64 start;
        qint64 end;
        // Position in titles_, or -1 until titleNumber first needs it.
        int title;
    };

    // Building a title can join strings, so it is done only for entries that conflict on a
    // requested day, and once for each. Entries with equal titles share a number, which lets
    // note() drop repeats by comparing integers.
    int titleNumber(std::size_t i)
    {
        if (timed_[i].title < 0) {
            const QString title = entries_.at(timed_[i].index).title();
            const auto known = numbers_.constFind(title);
            if (known != numbers_.constEnd()) {
                timed_[i].title = *known;
            } else {
                // The size before the append is the index the new title will get, so this must
                // come before the append.
                timed_[i].title = int(titles_.size());
                numbers_.insert(title, timed_[i].title);
                titles_.append(title);
            }
        }
        return timed_[i].title;
    }

    void note(std::size_t i, int title)
    {
        std::vector<int>& list = found_[i];
        if (std::find(list.begin(), list.end(), title) == list.end())
            list.push_back(title);
    }

    const QList<ScheduleEntry>& entries_;
    std::vector<Timed> timed_;
    // Positions in timed_, not in entries_, with the earlier entry first.
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
    QStringList titles_;
    QHash<QString, int> numbers_;
    std::vector<std::vector<int>> found_;
};

} // namespace

QList<ScheduleDay> ScheduleQuery::days(const AcademicController& controller,
                                       const QList<VeloTask>& tasks,
                                       const QList<PersonalSchedule>& personal,
                                       const DayRequest& request, const DeviceZone& device)
{
    // Also protects the code below, which needs a positive count for its reservations.
    if (request.dayCount <= 0)
        return {};

    // Day d runs from bounds[d] to bounds[d + 1]; together the days make the window.
    QStringList dates;
    std::vector<qint64> bounds;
    dates.reserve(request.dayCount);
    bounds.reserve(std::size_t(request.dayCount) + 1);
    // Runs one step past the last day to get its end: three days from 1 May give three dates but
    // four bounds, the last being the start of 4 May.
    for (qint64 d = 0; d <= request.dayCount; ++d) {
        const QString date = shift(request.startDate, d);
        bounds.push_back(boundary(date, request.zone, device));
        if (d < request.dayCount)
            dates.append(date);
    }
    const qint64 from = bounds.front();
    const qint64 to = bounds.back();

    const Catalog catalog(controller.snapshot());
    const QList<ScheduleEntry> full = windowEntries(
        controller, catalog, tasks, request.semesterId, from, to, personal,
        {.includeCancelledCourses = request.includeCancelledCourses,
         .includeCancelledTasks = request.includeCancelledTasks,
         .includeCancelledPersonalSchedules = request.includeCancelledPersonalSchedules});
    // Before any view filter: hidden kinds and filtered-out entries still conflict.
    Overlaps overlaps(full);

    // A query of nothing but spaces becomes empty here and so filters nothing.
    const QString needle = trimText(request.query).toLower();
    // Shared by all kinds of entries. The link tests come before the text, which is costlier to
    // build. With unlinkedOnly and a course id both set nothing passes: a linked row fails the
    // first test, an unlinked one the second.
    const auto matches = [&](const std::optional<QString>& courseId, const auto& text) {
        if (request.unlinkedOnly && courseId)
            return false;
        if (request.courseId && courseId != request.courseId)
            return false;
        // An empty needle matches everything, so the text is not even built. The text callbacks
        // return a QString: a string-builder expression would outlive its parts.
        return needle.isEmpty() || text().toLower().contains(needle);
    };
    const auto taskMatches = [&](const VeloTask& task) {
        // No categories chosen means all of them, not none.
        if (!request.categories.empty() && !request.categories.count(task.category()))
            return false;
        return matches(task.courseId(), [&]() -> QString {
            // Uses course() and not listed(), so a task can still be found by the name of its
            // archived course.
            const Course* course = task.courseId() ? catalog.course(*task.courseId()) : nullptr;
            return task.title() + kBlank + task.notes() + kBlank
                   + (course ? course->name() : QString());
        });
    };
    // The row tests go kind by kind, and what is left must be a session, which is why it is read
    // unchecked at the end. Sessions and exams belong to a course and personal schedules are left
    // out as well under unlinkedOnly, so that option shows tasks alone.
    const auto visible = [&](const ScheduleEntry& entry) {
        if (const std::optional<VeloTask>& task = entry.task())
            return request.showTasks && taskMatches(*task);
        if (const std::optional<Exam>& exam = entry.exam())
            return request.showExams && !request.unlinkedOnly
                   && matches(entry.courseId(), [&]() -> QString {
                          return entry.title() + kBlank + entry.course()->code() + kBlank
                                 + exam->location() + kBlank + exam->notes() + kBlank
                                 + label(exam->type());
                      });
        if (const std::optional<PersonalSchedule>& schedule = entry.personal())
            return request.showPersonal && !request.unlinkedOnly && !request.courseId
                   && matches(std::nullopt, [&]() -> QString {
                          return entry.title() + kBlank + schedule->notes();
                      });
        const CourseSession& session = *entry.session();
        return request.showSessions && !request.unlinkedOnly
               && matches(entry.courseId(), [&]() -> QString {
                      return entry.title() + kBlank + entry.course()->code() + kBlank
                             + session.location() + kBlank + session.reference();
                  });
    };
    // Copied into a second list because overlaps still refers to full by position; removing rows
    // from full would make those positions wrong. The sorted order carries over.
    QList<ScheduleEntry> shown;
    for (const ScheduleEntry& entry : full) {
        if (visible(entry))
            shown.append(entry);
    }

    // Only tasks due inside the window can land on one of its days.
    QList<const VeloTask*> due;
    if (request.showTasks) {
        for (const VeloTask& task : tasks) {
            if (!task.dueAt() || *task.dueAt() < from || *task.dueAt() >= to || task.deletedAt()
                || !openTask(task, request.includeCancelledTasks))
                continue;
            if (taskMatches(task) && TaskLifecycle::sourceAvailable(controller, task))
                due.append(&task);
        }
        // The id settles equal due times, as the key does for entries.
        std::sort(due.begin(), due.end(), [](const VeloTask* a, const VeloTask* b) {
            if (*a->dueAt() != *b->dueAt())
                return *a->dueAt() < *b->dueAt();
            return utf16Less(a->id(), b->id());
        });
    }

    QList<ScheduleDay> result;
    result.reserve(request.dayCount);
    for (qint64 d = 0; d < request.dayCount; ++d) {
        const qint64 dayStart = bounds[std::size_t(d)];
        const qint64 dayEnd = bounds[std::size_t(d) + 1];
        ScheduleDay day;
        day.date = dates.at(d);
        // Keyed by entry, and taken from the unfiltered list, so it can hold keys that have no
        // entry in this day and titles of hidden ones.
        day.conflicts = overlaps.during(dayStart, dayEnd);
        for (const ScheduleEntry& entry : std::as_const(shown)) {
            // An entry that crosses midnight, say 23:00 to 01:00, is listed on both days.
            if (intersects(entry.start(), entry.end(), dayStart, dayEnd))
                day.entries.append(entry);
        }
        for (const VeloTask* task : std::as_const(due)) {
            // A due time falls on exactly one day; one at midnight belongs to the day that begins
            // then.
            if (*task->dueAt() >= dayStart && *task->dueAt() < dayEnd)
                day.tasks.append(*task);
        }
        result.append(std::move(day));
    }
    return result;
}

QList<ScheduleEntry> ScheduleQuery::examConflicts(const AcademicController& controller,
                                                  const QList<VeloTask>& tasks, const Exam& exam,
                                                  const QList<PersonalSchedule>& personal)
{
    // The exam's own term; none when its course is gone, which leaves out sessions and exams.
    std::optional<QString> semesterId;
    if (const std::optional<Course> course = controller.course(exam.courseId()))
        semesterId = course->semesterId();
    // The default options leave cancelled sessions, tasks and personal schedules out of the
    // clashes.
    return overlapping(controller, tasks, semesterId, exam.startAt(), exam.endAt(), personal, {},
                       QStringLiteral("exam:") + exam.id());
}

QList<ScheduleEntry> ScheduleQuery::personalConflicts(const AcademicController& controller,
                                                      const QList<VeloTask>& tasks,
                                                      const PersonalSchedule& schedule,
                                                      const QList<PersonalSchedule>& personal)
{
    // A personal schedule belongs to no semester, so it is checked against the courses of all that
    // are not archived; the missing semester id is then never looked at.
    return overlapping(controller, tasks, std::nullopt, schedule.start(), schedule.end(), personal,
                       {.allSemesters = true}, QStringLiteral("personal:") + schedule.id());
}

} // namespace velorin
