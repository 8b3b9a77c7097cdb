#pragma once

#include "platform/row_map.h"

#include <QString>

#include <optional>

namespace velorin {

class SqlExecutor;

// Whether a schema row is the standard platform locale table, the one foreign table a space
// database may hold.
bool isAndroidLocaleMetadata(const RowMap& row);

// The schema signature of a space database as a backup compares it: its schema rows as JSON,
// described as they were at the given version (default: the database's own user version).
// FormatError "备份数据库版本不受支持。", "备份中的 Android 系统表结构异常。" or
// "数据库包含不支持的表结构，无法处理备份。".
QString backupSchemaSignature(const SqlExecutor& database, std::optional<int> version = std::nullopt);

} // namespace velorin
