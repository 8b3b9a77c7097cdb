/*
 * Compares a stored semester and its calendar days with the fixed university term and collects the
 * changes that would bring them into line. The constructor does all the work: it checks the
 * semester, widens it if needed, then sorts each term day into additions, conflicts or notes, or
 * passes over it when it already agrees. Nothing is saved here; selected hands back the additions
 * with the conflicts the user accepted.
 */
#include "domain/imports/ovu_calendar_repair.h"

#include "domain/imports/ovu_term.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin {

namespace {

// Runs from the constructor's initialiser list, so a semester with another first Monday or time
// zone, or an archived one, throws before anything is compared.
Semester checked(const Semester& semester)
{
    if (semester.week1Monday() != OvuTerm::kStartDate || semester.timezone() != OvuTerm::kZone
        || semester.archivedAt())
        throw FormatError(QStringLiteral("校历与目标学期不匹配。"));
    return semester;
}

} // namespace

OvuCalendarRepair::OvuCalendarRepair(const AcademicSnapshot& snapshot, const Semester& stored, const Clock& clock,
                                     IdSource& ids)
    : semester_(checked(stored))
{
    // The range only ever grows: a stored semester that starts earlier, ends later or has more
    // weeks keeps that. Dates are compared as text, which needs a fixed-width year-month-day form.
    const QString start = std::min(stored.startDate(), OvuTerm::kStartDate);
    const QString end = std::max(stored.endDate(), OvuTerm::kEndDate);
    const qint64 weeks = std::max(stored.weekCount(), OvuTerm::kWeekCount);
    const qint64 now = clock.now();
    if (start != stored.startDate() || end != stored.endDate() || weeks != stored.weekCount()) {
        changedSemester_ = Semester(stored.meta().revised(now), stored.name(), start, end, stored.week1Monday(),
                                    stored.timezone(), weeks, stored.archivedAt());
        // Set before the loop below, so that the term days are built from the widened semester.
        semester_ = *changedSemester_;
    }
    for (const CalendarException& term : OvuTerm::calendar(semester_, clock, ids)) {
        QList<const CalendarException*> stored;
        for (const CalendarException& row : snapshot.exceptions()) {
            if (row.semesterId() == semester_.id() && row.actualDate() == term.actualDate())
                stored.append(&row);
        }
        if (stored.isEmpty()) {
            additions_.append(ImportChange<CalendarException>{std::nullopt, term});
            continue;
        }
        const CalendarException& mine = *stored.first();
        // With several rows for one date, or a deleted one, there is no single live row to repair,
        // so the day gets a note and no change.
        if (stored.size() > 1 || !mine.meta().isLive()) {
            notes_.append(term.actualDate() + QStringLiteral(" 已有删除记录或多条校历，保留原资料；请在校历中手动核对。"));
            continue;
        }
        // Label and notes are not compared; a day that differs only in those counts as equal.
        if (mine.effect() == term.effect() && mine.sourceDate() == term.sourceDate()
            && mine.teachingWeekOverride() == term.teachingWeekOverride())
            continue;
        // The repaired day takes effect, source date, week override and label from the term but
        // keeps the user's own notes.
        const CalendarException repaired(mine.meta().revised(now).withDeletedAt(std::nullopt), mine.semesterId(),
                                         term.actualDate(), term.label(), mine.notes(), term.sourceDate(),
                                         term.teachingWeekOverride(), term.effect());
        conflicts_.append(ImportChange<CalendarException>{mine, repaired});
    }
}

QList<ImportChange<CalendarException>> OvuCalendarRepair::selected(const QSet<QString>& acceptedDates) const
{
    QList<ImportChange<CalendarException>> changes = additions_;
    for (const ImportChange<CalendarException>& change : conflicts_) {
        if (acceptedDates.contains(change.after.actualDate()))
            changes.append(change);
    }
    return changes;
}

QString OvuCalendarRepair::describe(const CalendarException& exception)
{
    QString text = exception.actualDate() + QStringLiteral(" · ");
    switch (exception.effect()) {
    case CalendarEffect::useDay:
        text += QStringLiteral("使用 ") + exception.sourceDate().value_or(QString()) + QStringLiteral(" 的课程");
        break;
    case CalendarEffect::noClass:
        text += QStringLiteral("停课");
        break;
    case CalendarEffect::notice:
        text += QStringLiteral("正常上课");
        break;
    }
    if (exception.teachingWeekOverride())
        text += QStringLiteral(" · 教学周 ") + QString::number(*exception.teachingWeekOverride());
    return text + QStringLiteral(" · ") + exception.label();
}

} // namespace velorin
