#pragma once

#include "models/academic/calendar_exception.h"
#include "models/academic/semester.h"
#include "models/academic/semester_period.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class Clock;
class IdSource;

// The one university term the university import supports, with the semester, period table and
// school calendar a new semester of it receives. Every row built here gets a fresh id from ids
// and the clock's time.
class OvuTerm {
public:
    static constexpr qint64 kYear = 2026;
    static constexpr qint64 kTerm = 3;
    static constexpr qint64 kWeekCount = 18;
    static inline const QString kStartDate = QStringLiteral("2026-09-14");
    static inline const QString kEndDate = QStringLiteral("2027-01-15");
    static inline const QString kZone = QStringLiteral("Asia/Shanghai");

    qint64 year = kYear;
    qint64 term = kTerm;
    QString startDate = kStartDate;
    QString endDate = kEndDate;

    // The term when the instant's Shanghai date lies inside it (both ends included), else none.
    static std::optional<OvuTerm> current(qint64 instant);
    static QString name();

    static Semester createSemester(const std::optional<QString>& ownerId, const Clock& clock, IdSource& ids);
    static QList<SemesterPeriod> periods(const Semester& semester, const Clock& clock, IdSource& ids);
    static QList<CalendarException> calendar(const Semester& semester, const Clock& clock, IdSource& ids);

private:
    static RecordMeta meta(const std::optional<QString>& ownerId, const Clock& clock, IdSource& ids);
};

} // namespace velorin
