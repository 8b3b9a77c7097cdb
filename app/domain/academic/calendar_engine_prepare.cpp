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
    QString origin;
    const CourseRule* rule;
    QString status;
    qint64 week;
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

} // namespace

SchedulePlan CalendarEngine::prepare(const AcademicSnapshot& snapshot, const QString& semesterId,
                                     const Options& options) const
{
    const qint64 now = clock_.now();

    // 1. Drafts overlaid on a new snapshot.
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
    const AcademicSnapshot overlaid = snapshot.copyWith(overlay);

    // 2. The semester and its period table.
    const Semester* found = nullptr;
    for (const Semester& semester : overlaid.semesters()) {
        if (semester.id() == semesterId)
            found = &semester;
    }
    if (!found)
        throw StateError(QStringLiteral("学期不存在，请重新打开后重试。"));
    const Semester& semester = *found;
    const QString& zone = semester.timezone();
    QList<PeriodInput> periodInputs;
    QHash<qint64, const SemesterPeriod*> periodByNumber; // 6.
    for (const SemesterPeriod& period : overlaid.periods()) {
        if (period.semesterId() != semesterId)
            continue;
        periodInputs.append({period.number(), period.startTime(), period.endTime()});
        periodByNumber.insert(period.number(), &period);
    }
    if (const std::optional<QString> message = AcademicValidation::semester(
            semester.name(), semester.startDate(), semester.endDate(), semester.week1Monday(),
            semester.weekCount(), zone, periodInputs))
        throw FormatError(*message);

    // 3. Courses and rules in scope.
    QHash<QString, const Course*> courseById;
    for (const Course& course : overlaid.courses())
        courseById.insert(course.id(), &course);
    QSet<QString> semesterCourses;
    for (const Course& course : overlaid.courses()) {
        if (course.semesterId() == semesterId)
            semesterCourses.insert(course.id());
    }
    QHash<QString, const CourseRule*> ruleById;
    for (const CourseRule& rule : overlaid.rules())
        ruleById.insert(rule.id(), &rule);
    QList<const CourseRule*> scope;
    for (const CourseRule& rule : overlaid.rules()) {
        if (semesterCourses.contains(rule.courseId()))
            scope.append(&rule);
    }

    // 4. A restore narrows the scope to its one rule.
    if (options.restoreDeletedForRule) {
        QList<const CourseRule*> narrowed;
        for (const CourseRule* rule : scope) {
            if (rule->id() == *options.restoreDeletedForRule)
                narrowed.append(rule);
        }
        if (narrowed.size() != 1 || !narrowed.first()->enabled()
            || !narrowed.first()->meta().isLive())
            throw FormatError(QStringLiteral("请先启用有效的排课规则，再从规则重新生成。"));
        scope = narrowed;
    }
    QSet<QString> scopeIds;
    for (const CourseRule* rule : scope)
        scopeIds.insert(rule->id());

    // 5. The school calendar.
    QList<CalendarException> calendar;
    for (const CalendarException& row : overlaid.exceptions()) {
        if (row.semesterId() == semesterId && row.meta().isLive())
            calendar.append(row);
    }
    validateCalendar(semester, calendar);
    QHash<QString, const CalendarException*> rowByDate;
    QHash<QString, QString> targetOfSource;
    QHash<QString, qint64> weekOverride;
    for (const CalendarException& row : calendar) {
        if (!rowByDate.contains(row.actualDate()))
            rowByDate.insert(row.actualDate(), &row);
        if (row.effect() == CalendarEffect::useDay)
            targetOfSource.insert(*row.sourceDate(), row.actualDate());
        if (row.teachingWeekOverride() && !weekOverride.contains(row.actualDate()))
            weekOverride.insert(row.actualDate(), *row.teachingWeekOverride());
    }

    // 7. Rules that will generate.
    const auto generates = [](const CourseRule& rule) {
        return rule.enabled() && rule.meta().isLive();
    };
    for (const CourseRule* rule : scope) {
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
            periodsValid = periodByNumber.contains(n);
        if (!periodsValid) {
            const Course* course = courseById.value(rule->courseId());
            throw FormatError((course ? course->name() : QString())
                              + QStringLiteral("的排课引用了未设置的节次，请先补齐学期节次或调整排课。"));
        }
    }

    // 8. Stored sessions in scope by key, and the lesson counters of the whole semester.
    QHash<QString, const CourseSession*> storedByKey;
    QHash<QString, qint64> counters;
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId())
            continue;
        if (scopeIds.contains(*session.ruleId()))
            storedByKey.insert(*session.ruleId() + u'/' + session.originDate(), &session);
        const CourseRule* rule = ruleById.value(*session.ruleId());
        if (rule && semesterCourses.contains(rule->courseId())) {
            const QString key = session.courseId() + u'/'
                                + QString::number(session.sourceWeek().value_or(0));
            counters.insert(key, std::max(counters.value(key, 0), session.lessonIndex()));
        }
    }

    // 9. Candidates, day by day.
    QList<QList<const CourseRule*>> rulesByWeekday(8);
    for (const CourseRule* rule : scope) {
        if (generates(*rule))
            rulesByWeekday[rule->weekday()].append(rule);
    }
    const qint64 mondayDay = dayOf(semester.week1Monday());
    const qint64 firstDay = dayOf(semester.startDate());
    const qint64 lastDay = dayOf(semester.endDate());
    QList<Candidate> candidates;
    for (qint64 day = firstDay; day <= lastDay; ++day) {
        const QList<const CourseRule*>& rules = rulesByWeekday[isoWeekday(day)];
        if (rules.isEmpty())
            continue;
        const QString date = dateText(civilFromDays(day));
        const qint64 week = weekOverride.contains(date) ? weekOverride.value(date)
                                                        : floorDiv(day - mondayDay, 7) + 1;
        const auto target = targetOfSource.constFind(date);
        const bool isSource = target != targetOfSource.constEnd();
        QString status = kActive;
        if (!isSource) {
            const CalendarException* row = rowByDate.value(date);
            if (row && (row->effect() == CalendarEffect::noClass
                        || row->effect() == CalendarEffect::useDay))
                status = kCancelled;
        }
        for (const CourseRule* rule : rules) {
            if (!rule->weeks().contains(week))
                continue;
            candidates.append({isSource ? *target : date, date, rule, status, week});
            if (options.maxCandidates && candidates.size() > *options.maxCandidates)
                throw FormatError(QStringLiteral("单学期候选课次超过 ")
                                  + QString::number(*options.maxCandidates)
                                  + QStringLiteral(" 个，请减少规则或周次范围后重试。"));
        }
    }

    // 10.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.origin != b.origin)
            return a.origin < b.origin;
        if (a.rule->startPeriod() != b.rule->startPeriod())
            return a.rule->startPeriod() < b.rule->startPeriod();
        return a.rule->id() < b.rule->id();
    });

    // 11. Reconciliation.
    QHash<QString, qint64> resolved;
    const auto resolve = [&](const QString& date, const QString& time) {
        const QString key = date + u' ' + time;
        const auto hit = resolved.constFind(key);
        if (hit != resolved.constEnd())
            return *hit;
        const qint64 instant = SchoolTime::resolve(date, time, zone);
        resolved.insert(key, instant);
        return instant;
    };
    QList<CourseSession> result;
    QList<SessionChange> changes;
    QSet<QString> placed;
    result.reserve(candidates.size());
    changes.reserve(candidates.size());
    placed.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const CourseRule& rule = *candidate.rule;
        const CourseSession* stored = storedByKey.value(rule.id() + u'/' + candidate.origin);
        const bool restore = stored && !stored->meta().isLive()
                             && options.restoreDeletedForRule == rule.id();
        if (stored && !stored->meta().isLive() && !restore) {
            result.append(*stored);
            placed.insert(stored->id());
            continue;
        }
        qint64 lessonIndex = 0;
        if (stored) {
            lessonIndex = stored->lessonIndex();
        } else {
            const QString key = rule.courseId() + u'/' + QString::number(candidate.week);
            lessonIndex = counters.value(key, 0) + 1;
            counters.insert(key, lessonIndex);
        }
        const qint64 start = resolve(candidate.actual, periodByNumber.value(rule.startPeriod())->startTime());
        const qint64 end = resolve(candidate.actual, periodByNumber.value(rule.endPeriod())->endTime());
        RecordMeta meta = restore   ? stored->meta().revised(now).withDeletedAt(std::nullopt)
                          : stored ? stored->meta().revised(now)
                                   : RecordMeta(ids_.newId(), now, now, 1, rule.meta().userId());
        CourseSession built(std::move(meta), rule.courseId(), rule.id(), candidate.origin,
                            stored ? stored->sourceWeek() : std::optional<qint64>(candidate.week),
                            lessonIndex, start, end, rule.location(), rule.type(), candidate.status,
                            rule.meta().revision(),
                            calendarFingerprint(candidate.origin, candidate.actual, candidate.week,
                                                candidate.status, zone),
                            restore || !stored ? JsonObject() : stored->patch());
        validatePatch(built);
        if (stored)
            placed.insert(stored->id());
        if (!stored || restore || !sameBase(*stored, built)) {
            changes.append(SessionChange(stored ? std::optional<CourseSession>(*stored) : std::nullopt,
                                         built));
            result.append(std::move(built));
        } else {
            result.append(*stored);
        }
    }

    // 12. Stored sessions without a candidate are cancelled, never removed.
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId() || !scopeIds.contains(*session.ruleId())
            || placed.contains(session.id()))
            continue;
        if (!session.meta().isLive() || session.baseStatus() == kCancelled) {
            result.append(session);
            continue;
        }
        const CourseRule* rule = ruleById.value(*session.ruleId());
        CourseSession copy(session.meta().revised(now), session.courseId(), session.ruleId(),
                           session.originDate(), session.sourceWeek(), session.lessonIndex(),
                           session.baseStart(), session.baseEnd(), session.baseLocation(),
                           session.baseType(), kCancelled,
                           rule ? rule->meta().revision() : session.baseRuleRevision(),
                           session.calendarFingerprint(), session.patch());
        changes.append(SessionChange(session, copy));
        result.append(std::move(copy));
    }

    // 13. The new session list.
    QList<CourseSession> sessions;
    sessions.reserve(snapshot.sessions().size() + result.size());
    for (const CourseSession& session : snapshot.sessions()) {
        if (!session.ruleId() || !scopeIds.contains(*session.ruleId()))
            sessions.append(session);
    }
    sessions.append(std::move(result));

    // 14. Warnings.
    const auto nameOf = [&](const CourseSession& session) {
        const Course* course = courseById.value(session.courseId());
        return course ? course->name() : QString();
    };
    QStringList warnings;
    QHash<QString, qint64> knowledgePoints;
    for (const CourseContent& content : overlaid.contents()) {
        if (content.meta().isLive())
            knowledgePoints[content.sessionId()] += 1;
    }
    for (const SessionChange& change : std::as_const(changes)) {
        const qint64 count = knowledgePoints.value(change.after().id(), 0);
        if (change.cancelled() && count > 0)
            warnings.append(nameOf(change.after()) + u' ' + change.after().reference()
                            + QStringLiteral("：课次取消，保留 ") + QString::number(count)
                            + QStringLiteral(" 个知识点及复习状态。"));
    }
    for (const CourseSession& session : std::as_const(sessions)) {
        if (session.ruleId() || !session.active() || !semesterCourses.contains(session.courseId()))
            continue;
        const QString date = zoneDate(session.start(), zone);
        if (date < semester.startDate() || date > semester.endDate())
            warnings.append(nameOf(session) + u' ' + session.reference()
                            + QStringLiteral("：手动单次课在学期日期范围外，时间保留，请单独调整。"));
    }
    for (const SessionChange& change : std::as_const(changes)) {
        if (!change.before() || change.before()->patch().isEmpty() || change.restores())
            continue;
        warnings.append(nameOf(change.after()) + u' ' + change.after().reference()
                        + QStringLiteral("：保留单次修改")
                        + (change.cancelled()
                               ? QStringLiteral("；规则/校历将基准课次取消，请检查最终状态")
                               : QString())
                        + QStringLiteral("。"));
    }
    QList<const CourseSession*> overlapInput;
    overlapInput.reserve(sessions.size());
    for (const CourseSession& session : std::as_const(sessions)) {
        const Course* course = courseById.value(session.courseId());
        if (session.active() && course && course->semesterId() == semesterId
            && !course->archivedAt())
            overlapInput.append(&session);
    }
    const auto pairs = overlapsOf(overlapInput);
    for (qsizetype i = 0; i < pairs.size() && i < kOverlapLines; ++i) {
        const auto& [first, second] = pairs[i];
        warnings.append(QStringLiteral("时间重叠：") + nameOf(first) + u' ' + first.reference()
                        + QStringLiteral(" 与 ") + nameOf(second) + u' ' + second.reference()
                        + QStringLiteral("（") + zoneDate(first.start(), zone)
                        + QStringLiteral("）。"));
    }
    if (pairs.size() > kOverlapLines)
        warnings.append(QStringLiteral("课程时间重叠较多，仅列出前 200 组，请检查重复规则。"));

    // 15.
    std::optional<QString> restoringCalendarId;
    if (options.exception && options.exception->meta().isLive()) {
        for (const CalendarException& row : snapshot.exceptions()) {
            if (row.id() == options.exception->id() && !row.meta().isLive())
                restoringCalendarId = row.id();
        }
    }

    // 16.
    SchedulePlan::Drafts drafts{options.semester, options.periods, options.rule, options.exception,
                                options.restoreDeletedForRule, restoringCalendarId};
    AcademicSnapshot::Changes withSessions;
    withSessions.sessions = std::move(sessions);
    return SchedulePlan(semesterId, snapshot.scheduleFingerprint(semesterId),
                        overlaid.copyWith(withSessions), std::move(changes), std::move(warnings),
                        std::move(drafts));
}

} // namespace velorin
