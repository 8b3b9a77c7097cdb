#pragma once

// Whether the backend the migrations make speaks the planner's protocol version, told with the
// files to change when it does not, so that a new version passes the backend's tests once both
// sides agree and fails them naming the side that lags behind.

#include "models/sync/cloud_sync_protocol.h"
#include "support/local_backend.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace velorin::test {

inline const QString kProtocolHeader = QStringLiteral("app/models/sync/cloud_sync_protocol.h");
inline const QString kMigrationsFolder = QStringLiteral("backend/migrations/");

// The names of the migration files in the order they are applied.
inline QStringList backendMigrationFiles()
{
    return QDir(QStringLiteral(VELORIN_SOURCE_ROOT "/backend/migrations"))
        .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

inline QString migrationText(const QString& name)
{
    QFile file(QStringLiteral(VELORIN_SOURCE_ROOT "/backend/migrations/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// For each public velorin_ function, the last of the first `count` migrations (all when negative)
// that creates it.
inline QMap<QString, QString> functionSources(int count = -1)
{
    static const QRegularExpression creation(
        QStringLiteral("CREATE\\s+(?:OR\\s+REPLACE\\s+)?FUNCTION\\s+public\\.(velorin_\\w+)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    QMap<QString, QString> sources;
    const QStringList files = backendMigrationFiles();
    for (qsizetype i = 0; i < files.size() && (count < 0 || i < count); ++i) {
        QRegularExpressionMatchIterator matches = creation.globalMatch(migrationText(files.at(i)));
        while (matches.hasNext())
            sources.insert(matches.next().captured(1), files.at(i));
    }
    return sources;
}

// What the planner calls in its version.
inline QStringList plannerFunctions()
{
    QStringList names{syncFunctionName(SyncFunction::pull), syncFunctionName(SyncFunction::push),
                      syncFunctionName(SyncFunction::version)};
    names.sort();
    return names;
}

// A function with the migration that created it: "velorin_pull_v1 (backend/migrations/0001_….sql)".
inline QString withSource(const QString& function, const QMap<QString, QString>& sources)
{
    const QString file = sources.value(function);
    return file.isEmpty() ? function : function + QStringLiteral(" (") + kMigrationsFolder + file + QLatin1Char(')');
}

// Empty when the database offers exactly the sync functions of the planner's version; else what
// differs, naming the planner's file and the migrations. `count` is how many migrations the backend
// applied (all when negative).
inline QString protocolMismatch(const LocalBackend& backend, int count = -1)
{
    const QString listed =
        backend.sql(QStringLiteral("SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                                   " WHERE n.nspname = 'public' AND p.proname LIKE 'velorin\\_%' ORDER BY 1"));
    QStringList offered = listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    offered.sort();
    const QStringList expected = plannerFunctions();
    if (offered == expected)
        return {};
    const QMap<QString, QString> sources = functionSources(count);
    QStringList missing, extra;
    for (const QString& name : expected)
        if (!offered.contains(name))
            missing.append(name);
    for (const QString& name : offered)
        if (!expected.contains(name))
            extra.append(withSource(name, sources));
    QStringList files = backendMigrationFiles();
    if (count >= 0)
        files = files.mid(0, count);
    QString text =
        QStringLiteral("The planner speaks sync protocol version %1 (kSyncProtocolVersion in %2) and calls %3,")
            .arg(kSyncProtocolVersion)
            .arg(kProtocolHeader, expected.join(QStringLiteral(", ")));
    text += QStringLiteral(" but after the migrations %1 of %2 the backend offers %3.")
                .arg(files.join(QStringLiteral(", ")), kMigrationsFolder,
                     offered.isEmpty() ? QStringLiteral("no sync function") : offered.join(QStringLiteral(", ")));
    if (!missing.isEmpty())
        text += QStringLiteral("\nMissing: ") + missing.join(QStringLiteral(", "));
    if (!extra.isEmpty())
        text += QStringLiteral("\nNot of this version: ") + extra.join(QStringLiteral(", "));
    text += QStringLiteral("\nA new protocol version is a new migration that creates the three functions under its "
                           "suffix, answering its version, and drops the old ones, with the planner's version "
                           "changed to match (backend/README.md says how).");
    return text;
}

// Empty when an answer carries the planner's protocol version; else what differs.
inline QString answeredVersionMismatch(const QString& function, const JsonValue& answer)
{
    const JsonValue version =
        answer.isObject() ? answer.toObject().value(QStringLiteral("protocol_version")) : JsonValue();
    if (version.isInteger() && version.toInteger() == kSyncProtocolVersion)
        return {};
    return withSource(function, functionSources()) + QStringLiteral(" answers \"protocol_version\" ")
           + (version.isInteger() ? QString::number(version.toInteger()) : QStringLiteral("(none)"))
           + QStringLiteral(", but the planner accepts only %1 (kSyncProtocolVersion in %2).")
                 .arg(kSyncProtocolVersion)
                 .arg(kProtocolHeader);
}

// How many of the migrations each schema that speaks the planner's version applies: from the
// migration that created its push function up to all of them. None creates it: all of them, so
// that the tests fail naming what is missing.
inline std::vector<int> schemasOfThisVersion()
{
    const QStringList files = backendMigrationFiles();
    const QString push = syncFunctionName(SyncFunction::push);
    int first = int(files.size());
    for (int count = 1; count <= int(files.size()); ++count) {
        if (functionSources(count).contains(push)) {
            first = count;
            break;
        }
    }
    std::vector<int> counts;
    for (int count = first; count <= int(files.size()); ++count)
        counts.push_back(count);
    if (counts.empty())
        counts.push_back(int(files.size()));
    return counts;
}

} // namespace velorin::test
