#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace velorin::host {

inline constexpr qsizetype kMaxSchoolRows = 1000;
inline constexpr qsizetype kMaxSchoolExams = 4999;

// What one run of the fetch script comes to: the result map that answers the fetch, or the
// status line the login window shows while the request stays open.
struct SchoolScriptVerdict {
    std::optional<QVariantMap> result;
    QString status;
};

// Reads the script's answer strictly: only state "ok" with a list of text-only rows (at most
// 1,000) answers the fetch; year and term are the request's, never the script's.
SchoolScriptVerdict readFetchScriptResult(const QVariant& answer, qint64 year, qint64 term);

} // namespace velorin::host
