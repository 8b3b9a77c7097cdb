#pragma once

#include "models/sync/cloud_sync_tables.h"
#include "platform/json_value.h"

namespace velorin::test {

// A row of a synchronised table with a plain value in every contract column: the owner, revision
// 1, the two instants, null where the column allows it, else 1 or "内容". Fixtures and benchmarks
// set the cells their case is about on top of it.
inline JsonObject plainSyncRow(const CloudTableSpec& spec, const QString& owner, qint64 createdAt, qint64 updatedAt)
{
    JsonObject row;
    for (int i = 0; i < int(spec.columns.size()); ++i) {
        const QString& column = spec.columns.at(i);
        JsonValue value;
        if (column == u"user_id")
            value = owner;
        else if (column == u"revision")
            value = 1;
        else if (column == u"created_at")
            value = createdAt;
        else if (column == u"updated_at")
            value = updatedAt;
        else if (spec.nullable[std::size_t(i)])
            value = nullptr;
        else if (spec.integer[std::size_t(i)])
            value = 1;
        else
            value = QStringLiteral("内容");
        row.insert(column, value);
    }
    return row;
}

} // namespace velorin::test
