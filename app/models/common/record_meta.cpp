/*
 * Reads, writes and copies the header that records share. Both readers go through one template, so
 * a row map and a query row obey the same rules. The copying methods leave the header they are
 * called on untouched.
 */
#include "models/common/record_meta.h"

#include "models/common/row_fields.h"

namespace velorin {

RecordMeta::RecordMeta(QString id, qint64 createdAt, qint64 updatedAt, qint64 revision,
                       std::optional<QString> userId, std::optional<qint64> deletedAt)
    : id_(std::move(id)), createdAt_(createdAt), updatedAt_(updatedAt), revision_(revision),
      userId_(std::move(userId)), deletedAt_(deletedAt)
{
}

namespace {

// The type of row selects the matching overloads of the field readers. A column added here must
// also be added to toMap, or the written row can no longer be read.
template <typename Row>
RecordMeta readMeta(const Row& row)
{
    return RecordMeta(fields::text(row, "id"), fields::instant(row, "created_at"),
                      fields::instant(row, "updated_at"), fields::integer(row, "revision"),
                      fields::optionalText(row, "user_id"),
                      fields::optionalInstant(row, "deleted_at"));
}

} // namespace

RecordMeta RecordMeta::fromMap(const RowMap& row) { return readMeta(row); }

RecordMeta RecordMeta::fromRow(const Statement& row) { return readMeta(row); }

RowMap RecordMeta::toMap() const
{
    // Absent values are written as null, not left out, since the readers require the keys to be
    // present.
    return RowMap{{QStringLiteral("id"), id_},
                  {QStringLiteral("created_at"), createdAt_},
                  {QStringLiteral("updated_at"), updatedAt_},
                  {QStringLiteral("revision"), revision_},
                  {QStringLiteral("user_id"), fields::nullable(userId_)},
                  {QStringLiteral("deleted_at"), fields::nullable(deletedAt_)}};
}

RecordMeta RecordMeta::revised(qint64 now) const
{
    // Revision 4 becomes 5; a deleted record stays deleted.
    return RecordMeta(id_, createdAt_, now, revision_ + 1, userId_, deletedAt_);
}

RecordMeta RecordMeta::withDeletedAt(std::optional<qint64> deletedAt) const
{
    // Update time and revision stay as they are; a caller that wants the deletion to count as a
    // change also needs revised().
    return RecordMeta(id_, createdAt_, updatedAt_, revision_, userId_, deletedAt);
}

} // namespace velorin
