#pragma once

#include "platform/row_map.h"

#include <QString>

#include <optional>

namespace velorin {

class Statement;

// The six header columns every synchronised record starts with: identity, two times, revision,
// owner and deletion mark. Instants are ms since the Unix epoch.
class RecordMeta {
public:
    RecordMeta(QString id, qint64 createdAt, qint64 updatedAt, qint64 revision,
               std::optional<QString> userId, std::optional<qint64> deletedAt = std::nullopt);

    // Reads "id", "created_at", "updated_at", "revision", "user_id", "deleted_at"; a missing key,
    // a wrong type or a time outside the instant range throws FormatError.
    static RecordMeta fromMap(const RowMap& row);
    // The same from the current row of a query, read by column.
    static RecordMeta fromRow(const Statement& row);
    RowMap toMap() const;

    // Same identity, creation time, owner and deletion mark; updated at now, revision + 1.
    RecordMeta revised(qint64 now) const;
    // The same header with another deletion mark (a deletion, or a restore that clears it).
    RecordMeta withDeletedAt(std::optional<qint64> deletedAt) const;

    const QString& id() const { return id_; }
    qint64 createdAt() const { return createdAt_; }
    qint64 updatedAt() const { return updatedAt_; }
    qint64 revision() const { return revision_; }
    const std::optional<QString>& userId() const { return userId_; }
    const std::optional<qint64>& deletedAt() const { return deletedAt_; }
    // Live means without deletion time.
    bool isLive() const { return !deletedAt_.has_value(); }

private:
    QString id_;
    qint64 createdAt_;
    qint64 updatedAt_;
    qint64 revision_;
    std::optional<QString> userId_;
    std::optional<qint64> deletedAt_;
};

} // namespace velorin
