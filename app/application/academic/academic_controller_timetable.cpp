// The timetable operations of the academic controller: previews of rule, calendar and session
// changes as schedule plans, and the guarded apply of a confirmed plan.

#include "application/academic/academic_controller.h"

#include "domain/academic/school_time.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"

#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kRestoreFirst = QStringLiteral("请先恢复学期和课程。");

// Gives the calendar date an instant has in the given zone, which can differ from its UTC date:
// 20:00 UTC is already the next day in a zone eight hours ahead.
QString zoneDate(qint64 instant, const QString& zone)
{
    const ZonedReading reading = SchoolTime::local(instant, zone);
    return dateText(reading.year, reading.month, reading.day);
}

// Replaces the session in place and keeps the order. An unknown id changes nothing, so callers
// first make sure that the session is in the snapshot.
QList<CourseSession> withSession(const QList<CourseSession>& sessions, const CourseSession& session)
{
    QList<CourseSession> result = sessions;
    for (CourseSession& item : result) {
        if (item.id() == session.id())
            item = session;
    }
    return result;
}

} // namespace

QList<CourseSession> AcademicController::sessions() const
{
    QList<CourseSession> live;
    for (const CourseSession& session : snapshot_.sessions()) {
        if (session.meta().isLive())
            live.append(session);
    }
    return live;
}

QList<CalendarException> AcademicController::calendarExceptions() const
{
    QList<CalendarException> live;
    for (const CalendarException& row : snapshot_.exceptions()) {
        if (row.meta().isLive())
            live.append(row);
    }
    return live;
}

// Finds deleted rules as well, so callers that need a live one must test isLive themselves.
std::optional<CourseRule> AcademicController::rule(const QString& id) const
{
    for (const CourseRule& rule : snapshot_.rules()) {
        if (rule.id() == id)
            return rule;
    }
    return std::nullopt;
}

std::optional<Course> AcademicController::sessionCourse(const CourseSession& session) const
{
    return course(session.courseId());
}

std::optional<Semester> AcademicController::sessionSemester(const CourseSession& session) const
{
    // Sessions do not name their semester directly, so it is reached through the course; if the
    // course is missing, the semester is empty too.
    const std::optional<Course> owner = sessionCourse(session);
    return owner ? semester(owner->semesterId()) : std::nullopt;
}

// A plan stores this value when it is made, and applySchedule compares it with a fresh one to
// notice changes in between.
QString AcademicController::fingerprint(const QString& semesterId) const
{
    return snapshot_.scheduleFingerprint(semesterId);
}

// Runs the calendar engine on the current snapshot with the proposed change in options. The result
// is only a plan: nothing is stored and snapshot_ stays as it is until applySchedule.
std::optional<SchedulePlan> AcademicController::prepare(const QString& semesterId,
                                                        CalendarEngine::Options options)
{
    if (!writable())
        return std::nullopt;
    // An old message is cleared first, so one seen afterwards belongs to this attempt.
    clearMessage();
    try {
        return CalendarEngine(clock_, ids_).prepare(snapshot_, semesterId, options);
    } catch (const FormatError& error) {
        // The engine reports bad input as FormatError, which becomes a message and an empty result
        // here.
        refuse(error.text());
        return std::nullopt;
    }
}

std::optional<SchedulePlan> AcademicController::regenerate(const QString& semesterId)
{
    // Empty options propose no change, so the plan rests on the snapshot as it stands.
    return prepare(semesterId, {});
}

std::optional<SchedulePlan> AcademicController::prepareRule(const RuleEdit& edit)
{
    const std::optional<Course> owner = course(edit.courseId);
    if (!owner || isArchived(*owner)) {
        refuse(QStringLiteral("请先恢复学期和课程再排课。"));
        return std::nullopt;
    }
    if (edit.existing) {
        const std::optional<CourseRule> stored = rule(edit.existing->id());
        // The lookup also returns deleted rules, hence the isLive test. The course must match as
        // well, so an edit cannot move a rule to another course.
        if (!stored || stored->meta().revision() != edit.existing->meta().revision()
            || !stored->meta().isLive() || edit.existing->courseId() != edit.courseId) {
            refuse(QStringLiteral("排课已变化，请重新打开。"));
            return std::nullopt;
        }
    }
    const RecordMeta header = edit.existing ? edit.existing->meta().revised(clock_.now())
                                            : newMeta(&owner->meta());
    // A new rule takes its own id as key, and later edits carry that key over, so it stays the
    // same through all revisions.
    const QString key = edit.existing ? edit.existing->ruleKey() : header.id();
    const CourseRule draft(header, edit.courseId, key, trimText(edit.location), edit.weekday,
                           edit.start, edit.end, edit.weeks, edit.type, edit.enabled);
    return prepare(owner->semesterId(), {.rule = draft});
}

std::optional<SchedulePlan> AcademicController::prepareDeleteRule(const CourseRule& given)
{
    // The caller's rule serves only to name the id and revision; the draft below is built from the
    // stored one.
    const std::optional<CourseRule> stored = rule(given.id());
    if (!stored || !stored->meta().isLive() || stored->meta().revision() != given.meta().revision()) {
        refuse(QStringLiteral("排课已变化或已删除，请重新打开。"));
        return std::nullopt;
    }
    const std::optional<Course> owner = course(stored->courseId());
    if (!owner || isArchived(*owner)) {
        refuse(QStringLiteral("请先恢复学期和课程再删除排课规则。"));
        return std::nullopt;
    }
    const qint64 now = clock_.now();
    // Deletion is planned like an edit, with a draft that is marked as deleted and switched off
    // and otherwise keeps the stored values.
    const CourseRule draft(stored->meta().revised(now).withDeletedAt(now), stored->courseId(),
                           stored->ruleKey(), stored->location(), stored->weekday(),
                           stored->startPeriod(), stored->endPeriod(), stored->weeks(),
                           stored->type(), false);
    return prepare(owner->semesterId(), {.rule = draft});
}

std::optional<SchedulePlan> AcademicController::regenerateRule(const CourseRule& given)
{
    if (!writable())
        return std::nullopt;
    const std::optional<CourseRule> stored = rule(given.id());
    const std::optional<Course> owner = course(given.courseId());
    // The rule must be switched on as well as live and unchanged, since regenerating is refused
    // for a disabled rule.
    if (!stored || stored->meta().revision() != given.meta().revision()
        || !stored->meta().isLive() || !stored->enabled()) {
        refuse(QStringLiteral("规则已变化、停用或删除，请重新打开并启用规则。"));
        return std::nullopt;
    }
    if (!owner || isArchived(*owner)) {
        refuse(kRestoreFirst);
        return std::nullopt;
    }
    // Only the rule's id is passed, not a draft, because the rule itself does not change.
    return prepare(owner->semesterId(), {.restoreDeletedForRule = given.id()});
}

std::optional<SchedulePlan> AcademicController::prepareCalendar(const CalendarEdit& edit)
{
    if (!writable())
        return std::nullopt;
    const std::optional<Semester> term = semester(edit.semesterId);
    if (!term || term->archivedAt()) {
        refuse(QStringLiteral("请先恢复学期再修改校历。"));
        return std::nullopt;
    }
    // The loop sorts the records of this date: a live one other than the record being edited stops
    // the change, and a deleted one is remembered for the choice of header below.
    const CalendarException* deletedOnDate = nullptr;
    for (const CalendarException& row : snapshot_.exceptions()) {
        if (row.semesterId() != edit.semesterId || row.actualDate() != edit.date)
            continue;
        if (!row.meta().isLive()) {
            deletedOnDate = &row;
            continue;
        }
        if (!edit.existing || row.id() != edit.existing->id()) {
            refuse(QStringLiteral("这一天已有校历记录，请编辑该记录。"));
            return std::nullopt;
        }
    }
    const qint64 now = clock_.now();
    std::optional<RecordMeta> header;
    if (edit.existing) {
        // Looked up by id across all dates, because an edit may move the record to a new date, and
        // then the loop above did not meet it.
        const CalendarException* stored = nullptr;
        for (const CalendarException& row : snapshot_.exceptions()) {
            if (row.id() == edit.existing->id() && row.meta().isLive())
                stored = &row;
        }
        if (!stored || stored->meta().revision() != edit.existing->meta().revision()
            || stored->semesterId() != edit.semesterId) {
            refuse(QStringLiteral("校历已变化，请重新打开。"));
            return std::nullopt;
        }
        // Moving a record here would give the date a second row beside the deleted one. Adding a
        // new record is allowed, since that takes over the deleted row.
        if (deletedOnDate) {
            refuse(QStringLiteral("该日期曾有已删除的校历记录，请取消编辑后通过“添加校历记录”重新设置该日期。"));
            return std::nullopt;
        }
        header = stored->meta().revised(now);
    } else if (deletedOnDate) {
        // A date keeps its one row for ever: the deleted row comes back under its own id.
        header = deletedOnDate->meta().revised(now).withDeletedAt(std::nullopt);
    } else {
        header = newMeta(&term->meta());
    }
    const CalendarException draft(*header, edit.semesterId, edit.date, trimText(edit.label),
                                  trimText(edit.notes), edit.source, edit.week, edit.effect);
    return prepare(edit.semesterId, {.exception = draft});
}

std::optional<SchedulePlan> AcademicController::prepareDeleteCalendar(const CalendarException& given)
{
    if (!writable())
        return std::nullopt;
    // Only a live record matches, so deleting the same record twice is refused the second time.
    const CalendarException* stored = nullptr;
    for (const CalendarException& row : snapshot_.exceptions()) {
        if (row.id() == given.id() && row.meta().isLive())
            stored = &row;
    }
    if (!stored || stored->meta().revision() != given.meta().revision()) {
        refuse(QStringLiteral("校历已变化或已删除，请重新打开后重试。"));
        return std::nullopt;
    }
    const std::optional<Semester> term = semester(stored->semesterId());
    if (!term || term->archivedAt()) {
        refuse(QStringLiteral("请先恢复学期再删除校历记录。"));
        return std::nullopt;
    }
    const qint64 now = clock_.now();
    // Takes every value from the stored record and changes only the header, so the row remains and
    // can be brought back by prepareCalendar.
    const CalendarException draft(stored->meta().revised(now).withDeletedAt(now),
                                  stored->semesterId(), stored->actualDate(), stored->label(),
                                  stored->notes(), stored->sourceDate(),
                                  stored->teachingWeekOverride(), stored->effect());
    return prepare(stored->semesterId(), {.exception = draft});
}

// Plans one extra session that belongs to no rule. The plan is put together here, without the
// calendar engine, and its only change is the added session.
std::optional<SchedulePlan> AcademicController::prepareSingleSession(const SingleSessionEdit& edit)
{
    if (!writable())
        return std::nullopt;
    clearMessage();
    const std::optional<Course> owner = course(edit.courseId);
    if (!owner || isArchived(*owner)) {
        refuse(kRestoreFirst);
        return std::nullopt;
    }
    const Semester term = *semester(owner->semesterId());
    const QString location = trimText(edit.location);
    qint64 start = 0;
    qint64 end = 0;
    try {
        // The format is checked first because the range test compares text, which matches date
        // order only for proper year-first dates. The first and last day of the semester are both
        // allowed.
        if (!AcademicValidation::parseDate(edit.date) || edit.date < term.startDate()
            || edit.date > term.endDate())
            throw FormatError(QStringLiteral("单次课日期须在学期范围内，格式为 YYYY-MM-DD。"));
        start = SchoolTime::resolve(edit.date, edit.start, term.timezone());
        end = SchoolTime::resolve(edit.date, edit.end, term.timezone());
        // Both times are resolved on the same date, so 23:00 to 00:30 yields an end before the
        // start and is refused.
        if (end <= start)
            throw FormatError(QStringLiteral("结束时间必须晚于开始时间，且在同一天。"));
        if (location.size() > 120)
            throw FormatError(QStringLiteral("上课地点不能超过 120 个字符。"));
    } catch (const FormatError& error) {
        refuse(error.text());
        return std::nullopt;
    }

    // Numbers only the sessions of this course that have no rule: indexes 1 and 3 give 4, and the
    // first one gets 1. Deleted sessions are counted too, so their numbers are not used again.
    qint64 lessonIndex = 1;
    for (const CourseSession& session : snapshot_.sessions()) {
        if (!session.ruleId() && session.courseId() == owner->id())
            lessonIndex = std::max(lessonIndex, session.lessonIndex() + 1);
    }
    const qint64 now = clock_.now();
    const CourseSession added(RecordMeta(ids_.newId(), now, now, 1, owner->meta().userId()),
                              owner->id(), std::nullopt, edit.date, std::nullopt, lessonIndex,
                              start, end, location, edit.type, QStringLiteral("active"), 0,
                              QStringLiteral("standalone"));

    // Clashes only add warnings to the plan and do not refuse it; the decision is left to whoever
    // confirms the plan.
    QStringList warnings;
    for (const CourseSession& session : snapshot_.sessions()) {
        const std::optional<Course> other = course(session.courseId());
        // Looks at active sessions of all courses that are not archived, in whatever semester,
        // since a clash depends on time alone.
        if (!session.active() || !other || isArchived(*other))
            continue;
        // Both tests are strict, so sessions that only touch do not clash: 08:00 to 09:40 and
        // 09:40 to 11:20 give no warning.
        if (session.start() < end && start < session.end())
            warnings.append(QStringLiteral("时间重叠：") + other->name() + u' ' + session.reference()
                            + QStringLiteral("。"));
    }
    for (const CalendarException& row : snapshot_.exceptions()) {
        if (row.meta().isLive() && row.semesterId() == term.id() && row.actualDate() == edit.date
            && (row.effect() == CalendarEffect::noClass || row.effect() == CalendarEffect::useDay)) {
            warnings.append(QStringLiteral(
                "当天有停课或调休安排；手动添加的单次课仍按指定时间上课，请核对。"));
            // One warning covers the date, so the search stops at the first match.
            break;
        }
    }
    QList<CourseSession> sessions = snapshot_.sessions();
    sessions.append(added);
    // The plan carries a full copy of the snapshot with the session added, and a change with no
    // earlier version, which marks an addition.
    return SchedulePlan(term.id(), fingerprint(term.id()), snapshot_.copyWith({.sessions = sessions}),
                        {SessionChange(std::nullopt, added)}, warnings);
}

std::optional<SchedulePlan> AcademicController::prepareDeleteSession(const CourseSession& given)
{
    if (!writable())
        return std::nullopt;
    clearMessage();
    const CourseSession* stored = nullptr;
    for (const CourseSession& session : snapshot_.sessions()) {
        if (session.id() == given.id() && session.meta().isLive())
            stored = &session;
    }
    if (!stored || stored->meta().revision() != given.meta().revision()) {
        refuse(QStringLiteral("课次已变化或已删除，请重新打开后重试。"));
        return std::nullopt;
    }
    // Deleting takes two steps: a session must first be cancelled and saved, and only then can it
    // be removed.
    if (stored->status() != QLatin1String("cancelled")) {
        refuse(QStringLiteral("只能删除已取消的课次，请先取消这次课并保存。"));
        return std::nullopt;
    }
    const std::optional<Semester> term = sessionSemester(*stored);
    const std::optional<Course> owner = sessionCourse(*stored);
    if (!term || !owner || isArchived(*owner)) {
        refuse(kRestoreFirst);
        return std::nullopt;
    }
    const qint64 now = clock_.now();
    // Header fields overwrite those in a copy of the stored row, so the session keeps all its
    // other values and gains a new revision and a deletion time.
    const RowMap deletedRow = [&] {
        RowMap row = stored->toMap();
        const RecordMeta header = stored->meta().revised(now).withDeletedAt(now);
        for (const auto& [key, value] : header.toMap())
            row.insert(key, value);
        return row;
    }();
    const CourseSession deleted = CourseSession::fromMap(deletedRow);
    return SchedulePlan(term->id(), fingerprint(term->id()),
                        snapshot_.copyWith({.sessions = withSession(snapshot_.sessions(), deleted)}),
                        {SessionChange(*stored, deleted)}, {});
}

// Changes one session and applies the change at once. It still goes through a plan, so storing and
// updating the snapshot work as they do for a confirmed preview.
QCoro::Task<bool> AcademicController::saveSessionPatch(CourseSession session, JsonObject patch)
{
    const CourseSession* stored = nullptr;
    for (const CourseSession& item : snapshot_.sessions()) {
        if (item.id() == session.id() && item.meta().isLive())
            stored = &item;
    }
    if (!stored || stored->meta().revision() != session.meta().revision())
        co_return refuse(QStringLiteral("课次已变化，请重新打开后重试。"));
    const std::optional<Semester> term = sessionSemester(session);
    const std::optional<Course> owner = sessionCourse(session);
    if (!term || !owner || isArchived(*owner))
        co_return refuse(kRestoreFirst);
    const CourseSession patched = session.withPatch(patch, clock_.now());
    try {
        CalendarEngine::validatePatch(patched);
        // Start and end are turned into dates in the semester's zone before comparing. A session
        // from 23:30 to 00:10 there falls on two dates and is refused, as is one outside the
        // semester.
        const QString startDate = zoneDate(patched.start(), term->timezone());
        const QString endDate = zoneDate(patched.end(), term->timezone());
        if (startDate != endDate || startDate < term->startDate() || endDate > term->endDate())
            throw FormatError(QStringLiteral("单次课需在学期范围内、同一天结束。"));
    } catch (const FormatError& error) {
        co_return refuse(error.text());
    }
    // The fingerprint is taken from the present snapshot, so here the guard against stale data is
    // the revision check above.
    SchedulePlan plan(term->id(), fingerprint(term->id()),
                      snapshot_.copyWith({.sessions = withSession(snapshot_.sessions(), patched)}),
                      {SessionChange(session, patched)}, {});
    auto applied = applySchedule(std::move(plan));
    co_return co_await applied;
}

QCoro::Task<bool> AcademicController::applySchedule(SchedulePlan plan)
{
    // A plan holds copies of the semester's rows from the time of the preview. If the schedule has
    // changed since, applying it would put old rows over newer ones, so the user must preview
    // again.
    if (fingerprint(plan.semesterId()) != plan.fingerprint())
        co_return refuse(QStringLiteral("预览已过期，请重新预览后再确认。"));
    co_return write([&] { repository_.applySchedule(plan); }, [&] { patchSchedule(plan); });
}

// Merges the plan into the current snapshot instead of taking over the plan's snapshot whole. Rows
// of other semesters, and lists not handled here such as exams and contents, keep their present
// values even if they changed after the preview.
void AcademicController::patchSchedule(const SchedulePlan& plan)
{
    // Rules and sessions name a course and not a semester, so this set of the semester's course
    // ids decides whether the current snapshot or the plan supplies a row.
    QSet<QString> scope;
    for (const Course& course : snapshot_.courses()) {
        if (course.semesterId() == plan.semesterId())
            scope.insert(course.id());
    }
    AcademicSnapshot::Changes changes;
    // Most plans made here carry no semester or periods of their own; the lists then stay unset in
    // changes and copyWith keeps the current ones.
    if (plan.semester()) {
        QList<Semester> semesters;
        for (const Semester& item : snapshot_.semesters()) {
            if (item.id() != plan.semesterId())
                semesters.append(item);
        }
        semesters.append(*plan.semester());
        // Keep the documented order (start date descending) that a reload would give.
        std::stable_sort(semesters.begin(), semesters.end(), [](const Semester& a, const Semester& b) {
            // The arguments are year-first dates, so a positive result puts the later start first.
            // On equal dates the replaced semester comes after the others, because it was appended
            // last.
            return QString::compare(a.startDate(), b.startDate()) > 0;
        });
        changes.semesters = semesters;
    }
    if (plan.periods()) {
        // The semester's periods are exchanged as a whole, so one that the plan no longer holds
        // disappears here too.
        QList<SemesterPeriod> periods;
        for (const SemesterPeriod& item : snapshot_.periods()) {
            if (item.semesterId() != plan.semesterId())
                periods.append(item);
        }
        periods.append(*plan.periods());
        changes.periods = periods;
    }
    // Rules outside the semester come from the current snapshot and those inside it from the plan.
    // A deleted rule remains as a marked row only if the plan's snapshot still holds it.
    QList<CourseRule> rules;
    for (const CourseRule& item : snapshot_.rules()) {
        if (!scope.contains(item.courseId()))
            rules.append(item);
    }
    for (const CourseRule& item : plan.snapshot().rules()) {
        if (scope.contains(item.courseId()))
            rules.append(item);
    }
    // Exceptions carry the semester id themselves, so they are split by it directly and not
    // through scope.
    QList<CalendarException> exceptions;
    for (const CalendarException& item : snapshot_.exceptions()) {
        if (item.semesterId() != plan.semesterId())
            exceptions.append(item);
    }
    for (const CalendarException& item : plan.snapshot().exceptions()) {
        if (item.semesterId() == plan.semesterId())
            exceptions.append(item);
    }
    // Same split as for rules: a session of this semester that is absent from the plan's snapshot
    // drops out of memory.
    QList<CourseSession> sessions;
    for (const CourseSession& item : snapshot_.sessions()) {
        if (!scope.contains(item.courseId()))
            sessions.append(item);
    }
    for (const CourseSession& item : plan.snapshot().sessions()) {
        if (scope.contains(item.courseId()))
            sessions.append(item);
    }
    // These three are set in every case, even when empty, so that removing the last row also
    // reaches the snapshot.
    changes.rules = std::move(rules);
    changes.exceptions = std::move(exceptions);
    changes.sessions = std::move(sessions);
    snapshot_ = snapshot_.copyWith(changes);
}

} // namespace velorin
