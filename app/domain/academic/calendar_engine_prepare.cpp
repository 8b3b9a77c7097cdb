#include "domain/academic/academic_validation.h"
#include "domain/academic/calendar_engine.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kActive = QStringLiteral("active");
const QString kCancelled = QStringLiteral("cancelled");

// One meeting a rule yields on one date, before stored sessions are consulted.
struct Candidate {
    QString actual;
    qint64 actualDay;
    QString origin;
    const CourseRule* rule;
    QString status;
    qint64 week;
    // Depends on the date alone, so the meetings of one day share it.
    QString fingerprint;
};

// The semester being planned and what of the overlaid snapshot belongs to it. The pointers
// refer into the overlaid snapshot, which outlives the preparation.
struct PlanScope {
    const Semester* semester = nullptr;
    QHash<qint64, const SemesterPeriod*> periodByNumber;
    QHash<QString, const Course*> courseById;
    QSet<QString> semesterCourses;
    QHash<QString, const CourseRule*> ruleById;
    // The rules whose sessions this plan decides.
    QList<const CourseRule*> rules;
    QSet<QString> ruleIds;
};

// The semester's live calendar rows, looked up by date.
struct SchoolCalendar {
    QList<CalendarException> rows;
    QHash<QString, const CalendarException*> rowByDate;
    QHash<QString, QString> targetOfSource;
    QHash<QString, qint64> weekOverride;
};

// Stored sessions of the rules in scope by rule id and origin date, and the highest lesson
// index of each course and week in the whole semester. Nested so that a look-up per candidate
// builds no key text.
struct StoredSessions {
    QHash<QString, QHash<QString, const CourseSession*>> byRule;
    QHash<QString, QHash<qint64, qint64>> counters;

    const CourseSession* find(const QString& ruleId, const QString& origin) const
    {
        const auto rule = byRule.constFind(ruleId);
        if (rule == byRule.constEnd())
            return nullptr;
        return rule->value(origin);
    }
};

// The session list after planning, the changes among them and the stored sessions that a
// candidate took over.
struct Reconciled {
    QList<CourseSession> sessions;
    QList<SessionChange> changes;
    QSet<QString> placed;
};

template <typename T>
QList<T> replacedById(const QList<T>& list, const T& draft)
{
    QList<T> result;
    result.reserve(list.size() + 1);
    for (const T& item : list) {
        if (item.id() != draft.id())
            result.append(item);
    }
    result.append(draft);
    return result;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 dayOf(const QString& date)
{
    return floorDays(*AcademicValidation::parseDate(date));
}

QString zoneDate(qint64 instant, const QString& zone)
{
    const ZonedReading reading = SchoolTime::local(instant, zone);
    return dateText(reading.year, reading.month, reading.day);
}

QString calendarFingerprint(const QString& origin, const QString& actual, qint64 week,
                            const QString& status, const QString& zone)
{
    JsonArray values;
    values.reserve(5);
    values.emplace_back(origin);
    values.emplace_back(actual);
    values.emplace_back(week);
    values.emplace_back(status);
    values.emplace_back(zone);
    return stableDigest(JsonValue(std::move(values)));
}


bool generates(const CourseRule& rule) { return rule.enabled() && rule.meta().isLive(); }

QString courseName(const PlanScope& scope, const CourseSession& session)
{
    const Course* course = scope.courseById.value(session.courseId());
    return course ? course->name() : QString();
}

// The drafts of an edit not yet saved take the place of their stored rows, so that the plan
// shows what saving them would do.
AcademicSnapshot overlayDrafts(const AcademicSnapshot& snapshot, const QString& semesterId,
                               const CalendarEngine::Options& options)
{
    AcademicSnapshot::Changes overlay;
    if (options.semester)
        overlay.semesters = replacedById(snapshot.semesters(), *options.semester);
    if (options.periods) {
        QList<SemesterPeriod> periods;
        for (const SemesterPeriod& period : snapshot.periods()) {
            if (period.semesterId() != semesterId)
                periods.append(period);
        }
        periods.append(*options.periods);
        overlay.periods = std::move(periods);
    }
    if (options.rule)
        overlay.rules = replacedById(snapshot.rules(), *options.rule);
    if (options.exception)
        overlay.exceptions = replacedById(snapshot.exceptions(), *options.exception);
    return snapshot.copyWith(overlay);
}

// The semester with a valid period table; a missing semester is the caller's mistake.
void readSemester(const AcademicSnapshot& overlaid, const QString& semesterId, PlanScope& scope)
{
    for (const Semester& semester : overlaid.semesters()) {
        if (semester.id() == semesterId)
            scope.semester = &semester;
    }
    if (!scope.semester)
        throw StateError(QStringLiteral("学期不存在，请重新打开后重试。"));
    const Semester& semester = *scope.semester;
    QList<PeriodInput> periodInputs;
    for (const SemesterPeriod& period : overlaid.periods()) {
        if (period.semesterId() != semesterId)
            continue;
        periodInputs.append({period.number(), period.startTime(), period.endTime()});
        scope.periodByNumber.insert(period.number(), &period);
    }
    if (const std::optional<QString> message = AcademicValidation::semester(
            semester.name(), semester.startDate(), semester.endDate(), semester.week1Monday(),
            semester.weekCount(), semester.timezone(), periodInputs))
        throw FormatError(*message);
}

// The courses of the semester and their rules; a restore narrows the rules to its one rule,
// which must be able to generate.
void readRules(const AcademicSnapshot& overlaid, const QString& semesterId,
               const std::optional<QString>& restoredRule, PlanScope& scope)
{
    // Sized up front: an imported template can bring thousands of courses.
    scope.courseById.reserve(overlaid.courses().size());
    scope.ruleById.reserve(overlaid.rules().size());
    scope.semesterCourses.reserve(overlaid.courses().size());
    for (const Course& course : overlaid.courses())
        scope.courseById.insert(course.id(), &course);
    for (const Course& course : overlaid.courses()) {
        if (course.semesterId() == semesterId)
            scope.semesterCourses.insert(course.id());
    }
    for (const CourseRule& rule : overlaid.rules())
        scope.ruleById.insert(rule.id(), &rule);
    for (const CourseRule& rule : overlaid.rules()) {
        if (scope.semesterCourses.contains(rule.courseId()))
            scope.rules.append(&rule);
    }
    if (restoredRule) {
        QList<const CourseRule*> narrowed;
        for (const CourseRule* rule : std::as_const(scope.rules)) {
            if (rule->id() == *restoredRule)
                narrowed.append(rule);
        }
        if (narrowed.size() != 1 || !narrowed.first()->enabled()
            || !narrowed.first()->meta().isLive())
            throw FormatError(QStringLiteral("请先启用有效的排课规则，再从规则重新生成。"));
        scope.rules = narrowed;
    }
    for (const CourseRule* rule : std::as_const(scope.rules))
        scope.ruleIds.insert(rule->id());
}

// The live calendar rows of the semester, checked, with the lookups the day loop needs: the
// row of each date (the first one counts), the make-up day of each moved source date and the
// teaching-week overrides.
SchoolCalendar readCalendar(const AcademicSnapshot& overlaid, const Semester& semester)
{
    SchoolCalendar calendar;
    for (const CalendarException& row : overlaid.exceptions()) {
        if (row.semesterId() == semester.id() && row.meta().isLive())
            calendar.rows.append(row);
    }
    CalendarEngine::validateCalendar(semester, calendar.rows);
    for (const CalendarException& row : std::as_const(calendar.rows)) {
        if (!calendar.rowByDate.contains(row.actualDate()))
            calendar.rowByDate.insert(row.actualDate(), &row);
        if (row.effect() == CalendarEffect::useDay)
            calendar.targetOfSource.insert(*row.sourceDate(), row.actualDate());
        if (row.teachingWeekOverride() && !calendar.weekOverride.contains(row.actualDate()))
            calendar.weekOverride.insert(row.actualDate(), *row.teachingWeekOverride());
    }
    return calendar;
}

// Every rule that will generate names a weekday, weeks inside the semester and periods the
// semester has.
void checkGeneratingRules(const PlanScope& scope)
{
    const Semester& semester = *scope.semester;
    for (const CourseRule* rule : scope.rules) {
        if (!generates(*rule))
            continue;
        bool weeksValid = rule->weekday() >= 1 && rule->weekday() <= 7 && !rule->weeks().isEmpty();
        for (qint64 week : rule->weeks())
            weeksValid = weeksValid && week >= 1 && week <= semester.weekCount();
        if (!weeksValid)
            throw FormatError(QStringLiteral("请选择有效的星期和教学周，周次不能超过学期范围。"));
        bool periodsValid = rule->startPeriod() >= 1 && rule->endPeriod() >= rule->startPeriod()
                            && rule->endPeriod() <= 99;
        for (qint64 n = rule->startPeriod(); periodsValid && n <= rule->endPeriod(); ++n)
            periodsValid = scope.periodByNumber.contains(n);
        if (!periodsValid) {
            const Course* course = scope.courseById.value(rule->courseId());
            throw FormatError((course ? course->name() : QString())
                              + QStringLiteral("的排课引用了未设置的节次，请先补齐学期节次或调整排课。"));
        }
    }
}

// New sessions continue the lesson numbering of their course and week across the whole
// semester, not only the rules in scope.
StoredSessions readStored(const AcademicSnapshot& snapshot, const PlanScope& scope)
{
    StoredSessions stored;
    stored.byRule.reserve(scope.ruleIds.size());
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId())
            continue;
        if (scope.ruleIds.contains(*session.ruleId()))
            stored.byRule[*session.ruleId()].insert(session.originDate(), &session);
        const CourseRule* rule = scope.ruleById.value(*session.ruleId());
        if (rule && scope.semesterCourses.contains(rule->courseId())) {
            qint64& highest = stored.counters[session.courseId()][session.sourceWeek().value_or(0)];
            highest = std::max(highest, session.lessonIndex());
        }
    }
    return stored;
}

// The meetings the generating rules yield, day by day through the semester: a moved day meets
// on its make-up date, a day without classes keeps its meetings as cancelled. Sorted by date,
// then period, then rule, which fixes the lesson numbering of new sessions.
QList<Candidate> collectCandidates(const PlanScope& scope, const SchoolCalendar& calendar,
                                   const std::optional<qint64>& maxCandidates)
{
    const Semester& semester = *scope.semester;
    QList<QList<const CourseRule*>> rulesByWeekday(8);
    for (const CourseRule* rule : scope.rules) {
        if (generates(*rule))
            rulesByWeekday[rule->weekday()].append(rule);
    }
    // Days are walked in date order (their texts sort the same way), so sorting each
    // weekday's rules by period, then id, gives the candidates their order without sorting
    // them all.
    for (QList<const CourseRule*>& rules : rulesByWeekday) {
        std::stable_sort(rules.begin(), rules.end(), [](const CourseRule* a, const CourseRule* b) {
            if (a->startPeriod() != b->startPeriod())
                return a->startPeriod() < b->startPeriod();
            return a->id() < b->id();
        });
    }
    const qint64 mondayDay = dayOf(semester.week1Monday());
    const qint64 firstDay = dayOf(semester.startDate());
    const qint64 lastDay = dayOf(semester.endDate());
    qsizetype expected = 0;
    for (const CourseRule* rule : scope.rules) {
        if (generates(*rule))
            expected += rule->weeks().size();
    }
    QList<Candidate> candidates;
    candidates.reserve(expected);
    for (qint64 day = firstDay; day <= lastDay; ++day) {
        const QList<const CourseRule*>& rules = rulesByWeekday[isoWeekday(day)];
        if (rules.isEmpty())
            continue;
        const QString date = dateText(civilFromDays(day));
        const qint64 week = calendar.weekOverride.contains(date) ? calendar.weekOverride.value(date)
                                                                 : floorDiv(day - mondayDay, 7) + 1;
        const auto target = calendar.targetOfSource.constFind(date);
        const bool isSource = target != calendar.targetOfSource.constEnd();
        QString status = kActive;
        if (!isSource) {
            const CalendarException* row = calendar.rowByDate.value(date);
            if (row && (row->effect() == CalendarEffect::noClass
                        || row->effect() == CalendarEffect::useDay))
                status = kCancelled;
        }
        const QString actual = isSource ? *target : date;
        const qint64 actualDay = isSource ? dayOf(actual) : day;
        QString fingerprint;
        for (const CourseRule* rule : rules) {
            if (!rule->weeks().contains(week))
                continue;
            if (fingerprint.isNull())
                fingerprint = calendarFingerprint(date, actual, week, status, semester.timezone());
            candidates.append({actual, actualDay, date, rule, status, week, fingerprint});
            if (maxCandidates && candidates.size() > *maxCandidates)
                throw FormatError(QStringLiteral("单学期候选课次超过 ")
                                  + QString::number(*maxCandidates)
                                  + QStringLiteral(" 个，请减少规则或周次范围后重试。"));
        }
    }
    return candidates;
}

// The plan's session list starts with the sessions outside its rules, as stored; the planned
// ones follow. Built in place: a semester's sessions are many and large.
Reconciled startReconciling(const AcademicSnapshot& snapshot, const PlanScope& scope,
                            qsizetype candidateCount)
{
    Reconciled out;
    out.sessions.reserve(snapshot.sessions().size() + candidateCount);
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId() || !scope.ruleIds.contains(*session.ruleId()))
            out.sessions.append(session);
    }
    return out;
}

// Each candidate against the stored session of its rule and date: a deleted one stays deleted
// unless its rule is being restored, a stored one keeps its id, lesson index and single-session
// changes, and only a session whose base moved counts as a change.
void reconcile(const QList<Candidate>& candidates, StoredSessions& stored, const PlanScope& scope,
               const std::optional<QString>& restoredRule, qint64 now, IdSource& ids, Reconciled& out)
{
    const QString& zone = scope.semester->timezone();
    // Many meetings share a date and a period; the zone look-up is the dear part. Keyed by the
    // date's day number, the period number and which end of it (period numbers stay below 100).
    QHash<qint64, qint64> resolved;
    const auto resolve = [&](const Candidate& candidate, qint64 number, bool end) {
        const qint64 key = candidate.actualDay * 256 + number * 2 + (end ? 1 : 0);
        const auto hit = resolved.constFind(key);
        if (hit != resolved.constEnd())
            return *hit;
        const SemesterPeriod* period = scope.periodByNumber.value(number);
        const qint64 instant =
            SchoolTime::resolve(candidate.actual, end ? period->endTime() : period->startTime(), zone);
        resolved.insert(key, instant);
        return instant;
    };
    resolved.reserve(candidates.size());
    out.changes.reserve(candidates.size());
    out.placed.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const CourseRule& rule = *candidate.rule;
        const CourseSession* session = stored.find(rule.id(), candidate.origin);
        const bool restore = session && !session->meta().isLive() && restoredRule == rule.id();
        if (session && !session->meta().isLive() && !restore) {
            out.sessions.append(*session);
            out.placed.insert(session->id());
            continue;
        }
        qint64 lessonIndex = 0;
        if (session) {
            lessonIndex = session->lessonIndex();
        } else {
            qint64& counter = stored.counters[rule.courseId()][candidate.week];
            lessonIndex = ++counter;
        }
        const qint64 start = resolve(candidate, rule.startPeriod(), false);
        const qint64 end = resolve(candidate, rule.endPeriod(), true);
        // A stored session whose base would not move stays as stored; sameBase of the session
        // built below, read off its parts. Its patch is the stored one over the same times, so
        // checking the stored session checks what would have been built.
        if (session && !restore && session->baseStart() == start && session->baseEnd() == end
            && session->baseLocation() == rule.location() && session->baseType() == rule.type()
            && session->baseStatus() == candidate.status
            && session->baseRuleRevision() == rule.meta().revision()
            && session->calendarFingerprint() == candidate.fingerprint) {
            CalendarEngine::validatePatch(*session);
            out.placed.insert(session->id());
            out.sessions.append(*session);
            continue;
        }
        RecordMeta meta = restore   ? session->meta().revised(now).withDeletedAt(std::nullopt)
                          : session ? session->meta().revised(now)
                                    : RecordMeta(ids.newId(), now, now, 1, rule.meta().userId());
        CourseSession built(std::move(meta), rule.courseId(), rule.id(), candidate.origin,
                            session ? session->sourceWeek() : std::optional<qint64>(candidate.week),
                            lessonIndex, start, end, rule.location(), rule.type(), candidate.status,
                            rule.meta().revision(), candidate.fingerprint,
                            restore || !session ? JsonObject() : session->patch());
        CalendarEngine::validatePatch(built);
        if (session)
            out.placed.insert(session->id());
        if (!session || restore || !CalendarEngine::sameBase(*session, built)) {
            out.changes.append(SessionChange(session ? std::optional<CourseSession>(*session) : std::nullopt,
                                             built));
            out.sessions.append(std::move(built));
        } else {
            out.sessions.append(*session);
        }
    }
}

// Stored sessions of the rules in scope that no candidate took over are cancelled, never
// removed: they may carry knowledge points and review history.
void cancelUnplaced(const AcademicSnapshot& snapshot, const PlanScope& scope, qint64 now,
                    Reconciled& reconciled)
{
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId() || !scope.ruleIds.contains(*session.ruleId())
            || reconciled.placed.contains(session.id()))
            continue;
        if (!session.meta().isLive() || session.baseStatus() == kCancelled) {
            reconciled.sessions.append(session);
            continue;
        }
        const CourseRule* rule = scope.ruleById.value(*session.ruleId());
        CourseSession copy(session.meta().revised(now), session.courseId(), session.ruleId(),
                           session.originDate(), session.sourceWeek(), session.lessonIndex(),
                           session.baseStart(), session.baseEnd(), session.baseLocation(),
                           session.baseType(), kCancelled,
                           rule ? rule->meta().revision() : session.baseRuleRevision(),
                           session.calendarFingerprint(), session.patch());
        reconciled.changes.append(SessionChange(session, copy));
        reconciled.sessions.append(std::move(copy));
    }
}

// What the user should know before confirming: cancelled sessions that keep knowledge points,
// single sessions now outside the semester's dates and single-session changes kept on a moved
// base.
QStringList changeWarnings(const AcademicSnapshot& overlaid, const PlanScope& scope,
                           const QList<CourseSession>& sessions, const QList<SessionChange>& changes)
{
    const Semester& semester = *scope.semester;
    const QString& zone = semester.timezone();
    QStringList warnings;
    QHash<QString, qint64> knowledgePoints;
    for (const CourseContent& content : overlaid.contents()) {
        if (content.meta().isLive())
            knowledgePoints[content.sessionId()] += 1;
    }
    for (const SessionChange& change : changes) {
        const qint64 count = knowledgePoints.value(change.after().id(), 0);
        if (change.cancelled() && count > 0)
            warnings.append(courseName(scope, change.after()) + u' ' + change.after().reference()
                            + QStringLiteral("：课次取消，保留 ") + QString::number(count)
                            + QStringLiteral(" 个知识点及复习状态。"));
    }
    for (const CourseSession& session : sessions) {
        if (session.ruleId() || !session.active() || !scope.semesterCourses.contains(session.courseId()))
            continue;
        const QString date = zoneDate(session.start(), zone);
        if (date < semester.startDate() || date > semester.endDate())
            warnings.append(courseName(scope, session) + u' ' + session.reference()
                            + QStringLiteral("：手动单次课在学期日期范围外，时间保留，请单独调整。"));
    }
    for (const SessionChange& change : changes) {
        if (!change.before() || change.before()->patch().isEmpty() || change.restores())
            continue;
        warnings.append(courseName(scope, change.after()) + u' ' + change.after().reference()
                        + QStringLiteral("：保留单次修改")
                        + (change.cancelled()
                               ? QStringLiteral("；规则/校历将基准课次取消，请检查最终状态")
                               : QString())
                        + QStringLiteral("。"));
    }
    return warnings;
}

// The active sessions of the semester's courses still in use, which must not overlap.
QList<const CourseSession*> overlapInput(const PlanScope& scope, const QList<CourseSession>& sessions)
{
    QList<const CourseSession*> input;
    input.reserve(sessions.size());
    for (const CourseSession& session : sessions) {
        const Course* course = scope.courseById.value(session.courseId());
        if (session.active() && course && course->semesterId() == scope.semester->id()
            && !course->archivedAt())
            input.append(&session);
    }
    return input;
}

void appendOverlapWarnings(const PlanScope& scope,
                           const QList<std::pair<const CourseSession*, const CourseSession*>>& pairs,
                           QStringList& warnings)
{
    const QString& zone = scope.semester->timezone();
    for (qsizetype i = 0; i < pairs.size() && i < CalendarEngine::kOverlapLines; ++i) {
        const CourseSession& first = *pairs[i].first;
        const CourseSession& second = *pairs[i].second;
        warnings.append(QStringLiteral("时间重叠：") + courseName(scope, first) + u' ' + first.reference()
                        + QStringLiteral(" 与 ") + courseName(scope, second) + u' ' + second.reference()
                        + QStringLiteral("（") + zoneDate(first.start(), zone)
                        + QStringLiteral("）。"));
    }
    if (pairs.size() > CalendarEngine::kOverlapLines)
        warnings.append(QStringLiteral("课程时间重叠较多，仅列出前 200 组，请检查重复规则。"));
}

// A calendar draft that brings back a deleted row of the same id restores it rather than
// adding a new one.
std::optional<QString> restoringCalendarId(const AcademicSnapshot& snapshot,
                                           const std::optional<CalendarException>& draft)
{
    std::optional<QString> restoring;
    if (draft && draft->meta().isLive()) {
        for (const CalendarException& row : snapshot.exceptions()) {
            if (row.id() == draft->id() && !row.meta().isLive())
                restoring = row.id();
        }
    }
    return restoring;
}

} // namespace

SchedulePlan CalendarEngine::prepare(const AcademicSnapshot& snapshot, const QString& semesterId,
                                     const Options& options) const
{
    const qint64 now = clock_.now();
    const AcademicSnapshot overlaid = overlayDrafts(snapshot, semesterId, options);
    PlanScope scope;
    readSemester(overlaid, semesterId, scope);
    readRules(overlaid, semesterId, options.restoreDeletedForRule, scope);
    const SchoolCalendar calendar = readCalendar(overlaid, *scope.semester);
    checkGeneratingRules(scope);
    StoredSessions stored = readStored(snapshot, scope);

    const QList<Candidate> candidates = collectCandidates(scope, calendar, options.maxCandidates);
    Reconciled reconciled = startReconciling(snapshot, scope, candidates.size());
    reconcile(candidates, stored, scope, options.restoreDeletedForRule, now, ids_, reconciled);
    cancelUnplaced(snapshot, scope, now, reconciled);
    QList<CourseSession> sessions = std::move(reconciled.sessions);

    QStringList warnings = changeWarnings(overlaid, scope, sessions, reconciled.changes);
    appendOverlapWarnings(scope, overlapsOf(overlapInput(scope, sessions)), warnings);

    SchedulePlan::Drafts drafts{options.semester, options.periods, options.rule, options.exception,
                                options.restoreDeletedForRule,
                                restoringCalendarId(snapshot, options.exception)};
    AcademicSnapshot::Changes withSessions;
    withSessions.sessions = std::move(sessions);
    return SchedulePlan(semesterId, options.fingerprint ? snapshot.scheduleFingerprint(semesterId) : QString(),
                        overlaid.copyWith(withSessions), std::move(reconciled.changes),
                        std::move(warnings), std::move(drafts));
}

} // namespace velorin
