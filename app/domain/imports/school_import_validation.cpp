/*
 * Applies a prepared semester extension and a set of calendar day changes to an academic snapshot,
 * refusing the whole supplement at the first mismatch. The schedule and exam fingerprints are
 * compared first, then the extension is checked against the stored semester, then each day against
 * the snapshot's rows. Checks read the incoming snapshot, while results gather in separate lists
 * that are handed to copyWith only after everything has passed.
 */
#include "domain/imports/school_import_validation.h"

#include "domain/academic/academic_validation.h"
#include "platform/errors.h"

#include <QSet>

namespace velorin {

namespace {

const QString kCalendarChanged = QStringLiteral("校历已有更改或删除记录，请返回核对。");
const QString kExtensionInvalid = QStringLiteral("学期补齐信息无效，请重新预览。");

// Returns the first match as a pointer into `records`, valid only while that list keeps its
// elements in place, or null when no id matches.
template <typename T>
const T* findById(const QList<T>& records, const QString& id)
{
    for (const T& record : records) {
        if (record.id() == id)
            return &record;
    }
    return nullptr;
}

// An extension may only widen the semester: the week count may grow, the start move earlier and
// the end move later, and equal values pass too. Identity, owner, name, timezone and first Monday
// must stay as stored. The revision must be exactly one higher, so stored revision 4 accepts only
// 5.
void checkExtension(const AcademicSnapshot& snapshot, const QString& semesterId, const Semester* stored,
                    const Semester& changed)
{
    if (!stored || stored->archivedAt() || changed.archivedAt() || changed.id() != semesterId
        || changed.meta().userId() != stored->meta().userId()
        || changed.meta().revision() != stored->meta().revision() + 1 || !changed.meta().isLive()
        || changed.name() != stored->name() || changed.timezone() != stored->timezone()
        || changed.week1Monday() != stored->week1Monday() || changed.weekCount() < stored->weekCount()
        || changed.startDate() > stored->startDate() || changed.endDate() < stored->endDate())
        throw FormatError(kExtensionInvalid);
    // The widened semester must still satisfy the general semester rules together with its own
    // stored periods; a refusal's text becomes the error message.
    QList<PeriodInput> periods;
    for (const SemesterPeriod& period : snapshot.periods()) {
        if (period.semesterId() == stored->id())
            periods.append({period.number(), period.startTime(), period.endTime()});
    }
    if (const std::optional<QString> refusal =
            AcademicValidation::semester(changed.name(), changed.startDate(), changed.endDate(), changed.week1Monday(),
                                         changed.weekCount(), changed.timezone(), periods))
        throw FormatError(*refusal);
}

void checkDay(const AcademicSnapshot& snapshot, const QString& semesterId, const Semester* stored,
              const std::optional<QString>& owner, const ImportChange<CalendarException>& change)
{
    const CalendarException& after = change.after;
    const CalendarException* current = findById(snapshot.exceptions(), after.id());
    bool fits = stored && after.semesterId() == semesterId && after.meta().userId() == owner && after.meta().isLive();
    if (!change.before) {
        // A new day needs an unused id and revision 1. The date scan ignores whether a row is
        // live, so any row the snapshot holds for that semester and date blocks it.
        fits = fits && !current && after.meta().revision() == 1;
        for (const CalendarException& row : snapshot.exceptions())
            fits = fits && !(row.semesterId() == semesterId && row.actualDate() == after.actualDate());
    } else {
        const CalendarException& before = *change.before;
        // An edit must start from exactly the row now stored. The null test on `current` has to
        // come before it is dereferenced.
        fits = fits && current && before.meta().isLive() && current->toMap() == before.toMap()
               && after.meta().revision() == before.meta().revision() + 1
               && after.actualDate() == before.actualDate() && after.notes() == before.notes();
    }
    if (!fits)
        throw FormatError(kCalendarChanged);
}

} // namespace

AcademicSnapshot applySchoolCalendar(const AcademicSnapshot& snapshot, const QString& semesterId,
                                     const SchoolImportSupplement& supplement)
{
    if (snapshot.scheduleFingerprint(semesterId) != supplement.scheduleFingerprint
        || snapshot.examFingerprint(semesterId) != supplement.examFingerprint)
        throw FormatError(QStringLiteral("获取后资料已变化，请返回重新获取并核对。"));
    const Semester* stored = findById(snapshot.semesters(), semesterId);
    QList<Semester> semesters = snapshot.semesters();
    if (const std::optional<Semester>& changed = supplement.changedSemester) {
        checkExtension(snapshot, semesterId, stored, *changed);
        for (Semester& semester : semesters) {
            if (semester.id() == semesterId)
                semester = *changed;
        }
    }
    const std::optional<QString> owner = supplement.changedSemester ? supplement.changedSemester->meta().userId()
                                         : stored                   ? stored->meta().userId()
                                                                    : std::nullopt;
    QSet<QString> dates;
    QSet<QString> ids;
    for (const ImportChange<CalendarException>& change : supplement.exceptionChanges) {
        // checkDay sees only the original snapshot, so two changes sharing a date or id within the
        // supplement have to be caught here.
        if (dates.contains(change.after.actualDate()) || ids.contains(change.after.id()))
            throw FormatError(kCalendarChanged);
        checkDay(snapshot, semesterId, stored, owner, change);
        dates.insert(change.after.actualDate());
        ids.insert(change.after.id());
    }
    QList<CalendarException> days;
    for (const CalendarException& row : snapshot.exceptions()) {
        // Edited rows are dropped here and their new versions appended below, so they move to the
        // end: rows A, B, C with an edit of B become A, C, B.
        if (!ids.contains(row.id()))
            days.append(row);
    }
    for (const ImportChange<CalendarException>& change : supplement.exceptionChanges)
        days.append(change.after);
    AcademicSnapshot::Changes changes;
    changes.semesters = semesters;
    changes.exceptions = days;
    return snapshot.copyWith(changes);
}

} // namespace velorin
