/*
 * Supplies the records of one fixed school term: the semester itself, its daily class periods and
 * the dates on which teaching stops or follows another day. It also tells whether an instant falls
 * within that term. The semester has to be made first, since the periods and calendar rows take
 * its id and owner. Each record gets a fresh id, so a second call yields new records rather than
 * the same ones; nothing is stored here.
 */
#include "domain/imports/ovu_term.h"

#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/id_source.h"

namespace velorin {

// The instant is turned into a local date first, as the term begins and ends at local midnight.
// Dates are compared as text, with the first and last day both included.
std::optional<OvuTerm> OvuTerm::current(qint64 instant)
{
    const ZonedReading local = SchoolTime::local(instant, kZone);
    const QString date = dateText(local.year, local.month, local.day);
    if (date < kStartDate || date > kEndDate)
        return std::nullopt;
    return OvuTerm{};
}

// The years are joined by an en dash, not a hyphen: a kYear of 2026 gives "2026–2027学年秋冬学期".
QString OvuTerm::name()
{
    return QString::number(kYear) + QChar(0x2013) + QString::number(kYear + 1) + QStringLiteral("学年")
           + QStringLiteral("秋冬") + QStringLiteral("学期");
}

RecordMeta OvuTerm::meta(const std::optional<QString>& ownerId, const Clock& clock, IdSource& ids)
{
    // Read once, so both time fields of the new record are identical.
    const qint64 now = clock.now();
    return RecordMeta(ids.newId(), now, now, 1, ownerId);
}

Semester OvuTerm::createSemester(const std::optional<QString>& ownerId, const Clock& clock, IdSource& ids)
{
    return Semester(meta(ownerId, clock, ids), name(), kStartDate, kEndDate, kStartDate, kZone, kWeekCount);
}

QList<SemesterPeriod> OvuTerm::periods(const Semester& semester, const Clock& clock, IdSource& ids)
{
    // The row count here and the loop limit below must change together. The period number is the
    // index plus one: 08:00 to 08:45 is period 1 and 20:30 to 21:15 is period 13.
    static const char* const times[13][2] = {
        {"08:00", "08:45"}, {"08:50", "09:35"}, {"10:00", "10:45"}, {"10:50", "11:35"}, {"11:40", "12:25"},
        {"13:25", "14:10"}, {"14:15", "15:00"}, {"15:05", "15:50"}, {"16:15", "17:00"}, {"17:05", "17:50"},
        {"18:50", "19:35"}, {"19:40", "20:25"}, {"20:30", "21:15"}};
    QList<SemesterPeriod> rows;
    for (int i = 0; i < 13; ++i) {
        rows.append(SemesterPeriod(meta(semester.meta().userId(), clock, ids), semester.id(),
                                   QString::fromLatin1(times[i][0]), QString::fromLatin1(times[i][1]), i + 1));
    }
    return rows;
}

QList<CalendarException> OvuTerm::calendar(const Semester& semester, const Clock& clock, IdSource& ids)
{
    QList<CalendarException> rows;
    const auto add = [&](const QString& date, CalendarEffect effect, const std::optional<QString>& source,
                         const QString& label) {
        // Owner and semester id come from the given semester, so the rows belong to the same user
        // as it does.
        rows.append(CalendarException(meta(semester.meta().userId(), clock, ids), semester.id(), date, label,
                                      QString(), source, std::nullopt, effect));
    };
    const auto noClass = [&](const QString& date, const QString& label) {
        add(date, CalendarEffect::noClass, std::nullopt, label);
    };
    const auto useDay = [&](const QString& date, const QString& source, const QString& label) {
        add(date, CalendarEffect::useDay, source, label);
    };
    for (int day = 25; day <= 27; ++day)
        noClass(QStringLiteral("2026-09-") + QString::number(day), QStringLiteral("中秋节"));
    // The zero is part of the prefix, which works only for one-digit days.
    for (int day = 1; day <= 7; ++day)
        noClass(QStringLiteral("2026-10-0") + QString::number(day), QStringLiteral("国庆节"));
    // Each row affects just its own date, so a swap takes two: 8 October follows 20 September, and
    // a later row sends 20 September to 8 October.
    useDay(QStringLiteral("2026-10-08"), QStringLiteral("2026-09-20"), QStringLiteral("与9月20日课程对调"));
    useDay(QStringLiteral("2026-10-09"), QStringLiteral("2026-10-10"), QStringLiteral("与10月10日课程对调"));
    useDay(QStringLiteral("2026-09-20"), QStringLiteral("2026-10-08"), QStringLiteral("补10月8日课程"));
    useDay(QStringLiteral("2026-10-10"), QStringLiteral("2026-10-09"), QStringLiteral("补10月9日课程"));
    // The source may itself be a day off: 2 October stays without classes, and its timetable is
    // taught on 17 October.
    useDay(QStringLiteral("2026-10-17"), QStringLiteral("2026-10-02"), QStringLiteral("补10月2日课程"));
    for (const char* date : {"2026-11-07", "2026-11-08", "2026-11-14", "2026-11-15"})
        noClass(QString::fromLatin1(date), QStringLiteral("秋学期考试"));
    noClass(QStringLiteral("2026-12-31"), QStringLiteral("学生节"));
    noClass(QStringLiteral("2027-01-01"), QStringLiteral("元旦；后续调休以学校通知为准"));
    useDay(QStringLiteral("2027-01-04"), QStringLiteral("2026-12-31"), QStringLiteral("补12月31日课程"));
    // This range crosses from one digit to two, so days are padded: 6 becomes "06" and gives
    // 2027-01-06, in the same form as 2027-01-15.
    for (int day = 6; day <= 15; ++day)
        noClass(QStringLiteral("2027-01-") + QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')),
                QStringLiteral("全校停课考试"));
    return rows;
}

} // namespace velorin
