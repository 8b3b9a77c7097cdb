#pragma once

#include "models/imports/course_import.h"
#include "platform/civil_date.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <ostream>

namespace velorin {

inline void PrintTo(const ImportIssue& issue, std::ostream* os)
{
    *os << issue.text().toStdString();
}

} // namespace velorin

namespace velorin::test {

// One confirmed timetable row of the academic system: 高等数学, Monday periods 1-2, autumn half,
// every week; fields given override or add to these.
inline QVariantMap schoolRow(const QVariantMap& fields = {})
{
    QVariantMap row{{"sfqd", "1"},  {"sfyjskc", "0"}, {"kch", "MATH101"}, {"kcmc", "高等数学"},
                    {"xm", "张老师"}, {"cdmc", "东1-101"}, {"xqj", "1"},     {"djj", "1"},
                    {"skcd", "2"},  {"xxq", "秋"},     {"dsz", "2"},       {"zcd", ""},
                    {"kcb", "高等数学<br>第1-8周|2节/周<br>张老师<br>东1-101zwf30"}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

inline QVariantMap reply(const QVariantList& rows, const QVariant& exams = QVariantList())
{
    return QVariantMap{{"year", 2026}, {"term", 3}, {"rows", rows}, {"exams", exams}, {"examState", "ok"}};
}

// The UTC instant of a wall time in Shanghai (UTC+8).
inline qint64 shanghai(qint64 year, int month, int day, int hour = 0, int minute = 0)
{
    return daysFromCivil(year, month, day) * kMsPerDay + (hour - 8) * 3'600'000LL + minute * 60'000LL;
}

} // namespace velorin::test
