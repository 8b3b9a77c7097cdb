#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace velorin {

// Teaching weeks as the course pages show them: ascending numbers joined by "、".
inline QString weeksText(QList<qint64> weeks)
{
    std::sort(weeks.begin(), weeks.end());
    QStringList parts;
    for (qint64 week : weeks)
        parts.append(QString::number(week));
    return parts.join(QStringLiteral("、"));
}

} // namespace velorin
