#pragma once

// The size of a space's database, for tests and benchmarks that weigh it. The file alone says
// little in WAL mode: what a commit wrote sits in the log until a checkpoint copies it, and a
// large commit starts a checkpoint of its own in the background (Database::checkpointInBackground),
// during which another connection's checkpoint is refused as busy.

#include "platform/sqlite.h"

#include <QDeadlineTimer>
#include <QThread>

namespace velorin::test {

// The bytes of the database as its connection sees it (its pages, the log's included).
inline qint64 databaseBytes(const Database& db)
{
    return db.scalar(QStringLiteral("PRAGMA page_count")).toLongLong()
           * db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
}

// Copies the whole log into the file and empties it, trying again while another connection's
// checkpoint or reader holds it back; false when it never got through within the time.
inline bool checkpointWhole(const Database& db, int timeoutMs = 30'000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const std::optional<RowMap> result = db.queryOne(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (result && result->value(QStringLiteral("busy")).toLongLong() == 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

} // namespace velorin::test
