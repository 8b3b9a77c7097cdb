/*
 * Computes reminder candidates from class sessions, personal schedules and tasks. After the
 * settings are validated, one CandidateList passes through the enabled sources, which filter their
 * rows and supply an event time and texts. The list applies the lead time, drops what is no longer
 * in the future and derives a key and a fingerprint. Sorting comes last and empties the list into
 * the result. The reconcile code later finds a queued notification through the key and detects
 * changed content through the fingerprint.
 */
#include "domain/reminders/reminder_engine.h"

#include "domain/academic/school_time.h"
#include "models/academic/academic_snapshot.h"
#include "models/common/row_fields.h"
#include "models/personal/personal_schedule_snapshot.h"
#include "platform/device_zone.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace velorin {

namespace {

// Instants here are in milliseconds while lead times are in minutes.
constexpr qint64 kMinute = 60'000;

// A patch time that is not an integer instant: not one of our sentences, so the controller
// shows its own.
class MalformedPatchTime final : public std::range_error {
public:
    MalformedPatchTime() : std::range_error("override patch time is malformed") {}
};

qint64 patchedStart(const JsonObject& patch, qint64 base)
{
    // Only a missing key falls back to the base time. A key that is present with a null or text
    // value throws, and as nothing in this file catches it, the whole build fails.
    const JsonValue* value = patch.find(QStringLiteral("start_at"));
    if (!value)
        return base;
    if (!value->isInteger() || value->toInteger() < -fields::kInstantLimit ||
        value->toInteger() > fields::kInstantLimit)
        throw MalformedPatchTime();
    return value->toInteger();
}

QString zonedText(qint64 instant, const QString& zone)
{
    const ZonedReading reading = SchoolTime::local(instant, zone);
    return ReminderEngine::wallText(reading.year, reading.month, reading.day, reading.hour, reading.minute);
}

// Collects candidates with the lead times of the settings against one instant.
class CandidateList {
public:
    CandidateList(const ReminderSettings& settings, qint64 now) : settings_(settings), now_(now) {}

    void add(ReminderGroup group, const QString& id, const QString& title, const QString& body, qint64 eventTime,
             const std::optional<QString>& sourceKey = std::nullopt)
    {
        qint64 fireAt = eventTime - settings_.leadMinutes(group) * kMinute;
        // Rounds up to a whole second: 10250 leaves 250, so 750 is added to give 11000. The extra
        // + 1000 keeps the remainder positive before 1970: -250 gives 750, so 250 is added and the
        // result is 0.
        const qint64 remainder = ((fireAt % 1000) + 1000) % 1000;
        if (remainder != 0)
            fireAt += 1000 - remainder;
        // The test uses the rounded fire time, not the event time. With a lead of 15 minutes, an
        // event 10 minutes away gets no late reminder.
        if (fireAt <= now_)
            return;
        // The key stays the same when texts or times change, so the reminder keeps its identity
        // between builds. Tasks pass their own key because one task can have two reminders.
        const QString key = sourceKey.value_or(name(group) + QLatin1Char(':') + id);
        // Covers the texts and both times, so a renamed course or a new lead time gives another
        // fingerprint under the same key, which makes a queued copy count as outdated.
        const QString fingerprint = stableDigest(JsonValue(JsonArray{key, title, body, fireAt, eventTime}));
        list_.append(ReminderCandidate(key, title, body, fingerprint, group, fireAt));
    }

    QList<ReminderCandidate> sorted()
    {
        // The key breaks ties because std::sort does not keep the order of equal elements; without
        // it, candidates with the same fire time could change places between builds.
        std::sort(list_.begin(), list_.end(), [](const ReminderCandidate& a, const ReminderCandidate& b) {
            if (a.fireAt() != b.fireAt())
                return a.fireAt() < b.fireAt();
            return utf16Less(a.key(), b.key());
        });
        // Moves the list out, so this must be the last call on the object.
        return std::move(list_);
    }

private:
    // Held by reference: the settings must outlive this list.
    const ReminderSettings& settings_;
    qint64 now_;
    QList<ReminderCandidate> list_;
};

void addSessions(CandidateList& list, const AcademicSnapshot& academic)
{
    QHash<QString, const Semester*> semesters;
    for (const Semester& semester : academic.semesters())
        semesters.insert(semester.id(), &semester);
    QHash<QString, const Course*> courses;
    for (const Course& course : academic.courses())
        courses.insert(course.id(), &course);

    for (const CourseSession& session : academic.sessions()) {
        if (session.status() != QLatin1String("active") || !session.meta().isLive())
            continue;
        // value() returns a null pointer for an unknown id, so a session whose course is missing
        // is skipped like one whose course is archived. The semester lookup works the same way, so
        // archiving a semester silences its sessions.
        const Course* course = courses.value(session.courseId());
        if (!course || !course->meta().isLive() || course->archivedAt())
            continue;
        const Semester* semester = semesters.value(course->semesterId());
        if (!semester || !semester->meta().isLive() || semester->archivedAt())
            continue;
        // A moved session is reminded at its patched time. The text shows that time in the
        // semester's zone, not the device's, and names the zone.
        const qint64 start = patchedStart(session.patch(), session.baseStart());
        const QString location = session.location();
        QString body = zonedText(start, semester->timezone()) + QStringLiteral(" · ") + semester->timezone();
        if (!location.isEmpty())
            body += QLatin1Char('\n') + location;
        list.add(ReminderGroup::course, session.id(), course->name() + QStringLiteral(" · 上课提醒"), body, start);
    }
}

void addSchedules(CandidateList& list, const PersonalScheduleSnapshot& personal)
{
    for (const PersonalSchedule& schedule : personal.schedules()) {
        if (!schedule.active())
            continue;
        // The patched start serves both the fire time and the text, so the two cannot disagree.
        const qint64 start = patchedStart(schedule.overridePatch(), schedule.baseStart());
        const QString zone = schedule.timezone();
        list.add(ReminderGroup::personal, schedule.id(), schedule.title() + QStringLiteral(" · 个人安排"),
                 zonedText(start, zone) + QStringLiteral(" · ") + zone, start);
    }
}

} // namespace

QString ReminderEngine::wallText(int year, int month, int day, int hour, int minute)
{
    // Zero padding keeps the width fixed: 2025, 3, 7, 8, 5 becomes "2025-03-07 08:05".
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

QList<ReminderCandidate> ReminderEngine::build(const AcademicSnapshot& academic, qint64 now,
                                               const PersonalScheduleSnapshot& personal,
                                               const ReminderSettings& settings, const QList<VeloTask>& tasks) const
{
    // Runs before any source is read, so bad settings fail even when there is nothing to remind
    // of.
    settings.validate();
    CandidateList list(settings, now);
    if (settings.courseEnabled())
        addSessions(list, academic);
    if (settings.personalEnabled())
        addSchedules(list, personal);
    if (settings.taskEnabled()) {
        for (const VeloTask& task : tasks) {
            if ((task.status() != TaskStatus::todo && task.status() != TaskStatus::doing) || task.deletedAt())
                continue;
            // A review action's window that has not opened yet does not block its reminders.
            if (task.isReviewAction() && (!task.visibleFrom() || !task.visibleUntil() || now >= *task.visibleUntil()))
                continue;
            // The kind is part of the key, giving "task:start:" or "task:due:" plus the id, so the
            // two reminders of a task are registered separately. Their times are written in the
            // device zone, unlike those of sessions and schedules.
            const auto taskReminder = [&](qint64 at, const char* kind, const QString& label) {
                const QDateTime local = deviceZone_.local(at);
                const QString when = wallText(local.date().year(), local.date().month(), local.date().day(),
                                              local.time().hour(), local.time().minute());
                list.add(ReminderGroup::task, task.id(),
                         task.title() + QStringLiteral(" · ") + label + QStringLiteral("提醒"),
                         label + QStringLiteral("：") + when + QStringLiteral("（本机时区）"), at,
                         QStringLiteral("task:") + QLatin1String(kind) + QLatin1Char(':') + task.id());
            };
            // When start and due coincide, one reminder with a joint label goes out under the
            // start key instead of two at the same moment.
            const bool same = task.startAt() && task.dueAt() && *task.startAt() == *task.dueAt();
            if (task.startAt())
                taskReminder(*task.startAt(), "start", same ? QStringLiteral("开始与截止") : QStringLiteral("开始"));
            if (task.dueAt() && !same)
                taskReminder(*task.dueAt(), "due", QStringLiteral("截止"));
        }
    }
    return list.sorted();
}

} // namespace velorin
