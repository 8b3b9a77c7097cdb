#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace velorin {

inline constexpr int kCloudSyncTableCount = 17;

// Positions of the synchronised tables in contract order.
namespace sync_table {
enum : int {
    semesters,
    semester_periods,
    courses,
    course_pages,
    course_rules,
    course_rule_weeks,
    calendar_exceptions,
    course_sessions,
    course_contents,
    review_items,
    assignment_templates,
    assignment_template_weeks,
    tasks,
    assignment_instances,
    exams,
    schedule_rules,
    schedules,
};
} // namespace sync_table

// The one column of a synchronised table's database table that stays on this device and is in no
// dataset: the import batch a personal rule came from.
inline constexpr int kCloudSyncLocalColumnTable = sync_table::schedule_rules;
inline constexpr char kCloudSyncLocalColumn[] = "import_batch_id";

// The contract of one synchronised table. The column positions below are derived once so that
// rows can be read by index; -1 means the table has no such column.
struct CloudTableSpec {
    QString table;
    QStringList columns;
    QStringList keyColumns;
    QStringList nullableColumns;
    QStringList integerColumns;
    std::optional<QString> parentColumn;
    std::optional<QString> ownerColumn;

    int index = -1; // position in contract order
    std::vector<int> keyIndexes;
    std::vector<bool> nullable;
    std::vector<bool> integer;
    std::vector<bool> isKey;
    // `"column":` in canonical form, per column.
    std::vector<QString> memberPrefixes;
    int idColumn = -1;
    int ownerIndex = -1;
    int parentIndex = -1;
    int createdAtColumn = -1;
    int updatedAtColumn = -1;
    int revisionColumn = -1;
    int deletedAtColumn = -1;
    int archivedAtColumn = -1;

    int columnIndex(QStringView column) const;
    bool hasId() const { return idColumn >= 0; }
    bool hasOwner() const { return ownerIndex >= 0; }
    bool hasParent() const { return parentIndex >= 0; }
};

// The 17 synchronised tables in contract order: parents before children.
const std::array<CloudTableSpec, kCloudSyncTableCount>& cloudSyncTables();
// Position of a synchronised table in contract order, or -1.
int cloudSyncTableIndex(QStringView table);
const CloudTableSpec& cloudSyncTable(int index);
// Position of a contract column; a column outside the contract: ArgumentError.
int cloudSyncColumn(int tableIndex, QStringView column);

// Which columns of a table name the `id` of a row of another table.
struct CloudSyncReference {
    struct Column {
        QString column;
        QString referencedTable;
        int columnIndex = -1;
        int referencedTableIndex = -1;
    };
    QString table;
    int tableIndex = -1;
    std::vector<Column> columns;
};

// The fifteen reference entries in their documented order.
const std::vector<CloudSyncReference>& cloudSyncReferences();

// Columns of a natural key of a table, per key position (zero, one or two keys). A key whose
// first column is null is absent when the table documents it as conditional.
struct CloudNaturalKey {
    std::vector<int> columns;
    int requiredColumn = -1; // the key exists only when this column is not null; -1: always
};
const std::vector<CloudNaturalKey>& cloudNaturalKeyColumns(int tableIndex);

} // namespace velorin
