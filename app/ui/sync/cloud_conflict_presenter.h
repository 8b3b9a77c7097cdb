#pragma once

#include "models/sync/sync_tables.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace velorin {

class DeviceZone;

struct CloudDisplayField {
    QString label;
    QString value;
};

struct CloudDisplayRecord {
    QString title;
    QList<CloudDisplayField> fields;
};

// The conflict words: the label a column's field is shown with, none for a column without one.
std::optional<QString> cloudFieldLabel(const QString& column);
// The columns no field shows on purpose (ids, owner, times and revisions the merge keeps, texts
// shown through other fields). Every other column of the contract needs a label, or a conflict on
// it would show nothing.
const QStringList& cloudUnlabelledColumns();

// "2026-09-14 08:05（Asia/Shanghai）": the instant in the zone (the device's zone, named "本机时区",
// when none; UTC with "UTC（原时区暂不可用）" when the zone is unknown).
QString cloudDisplayTime(qint64 instant, const std::optional<QString>& zone, const DeviceZone& device);

// Turns a sync dataset into readable records: references by the referenced row's name, times in
// the zone of their semester or event, stored names as Chinese words, attachment links as a fixed
// phrase. The reference dataset only names rows and finds zones. Pure; never fails on odd data.
class CloudConflictPresenter {
public:
    CloudConflictPresenter(const SyncTables& tables, const SyncTables* reference, const DeviceZone& device);

    // Rows over all tables except the two week lists.
    qsizetype recordCount() const;
    // The first `limit` records in contract order; the rest are not computed.
    QList<CloudDisplayRecord> records(qsizetype limit) const;

private:
    using Index = std::array<QHash<QString, SyncRow>, kCloudSyncTableCount>;

    CloudDisplayRecord present(const SyncRow& row) const;
    QString name(const QString& table, const SyncValue& id, int depth) const;
    const SyncRow* row(const QString& table, const QString& id) const;
    QString value(const QString& table, const QString& key, const SyncValue& value,
                  const std::optional<QString>& zone) const;
    std::optional<QString> zoneOf(const SyncRow& row, int depth) const;

    SyncTables tables_;
    const DeviceZone& device_;
    Index index_;
};

} // namespace velorin
