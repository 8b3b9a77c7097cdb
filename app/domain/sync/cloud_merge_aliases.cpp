/*
 * Gives a local row the id of a remote row when neither base nor remote knows the local id but the
 * natural keys match. canonicalize runs a Canonicalizer once: aliasTable pairs a table's rows by
 * key, alias re-keys the local row, and replaceReferences carries the new id into the rows that
 * point to it. rows_ is the working copy these steps write. taskPositions_ and referrers_ hold
 * positions in it, which stay valid because no row is added, removed or moved before run hands the
 * rows over.
 */
#include "domain/sync/cloud_merge_aliases.h"

#include <QHash>

#include <map>

namespace velorin::sync_internal {

namespace {

namespace T = sync_table;

// Parents first, so that a course aliased early lets its page, rules and occurrences match.
constexpr int kAliasableTables[] = {
    T::courses,        T::course_pages,   T::course_rules,
    T::calendar_exceptions, T::course_sessions, T::review_items,
    T::schedule_rules, T::schedules,      T::assignment_instances,
};

class Canonicalizer {
public:
    // Remote is kept by reference and must outlive the object; local is copied because its rows
    // are rewritten.
    Canonicalizer(const SyncTables& base, const SyncTables& local, const SyncTables& remote)
        : base_(index(base)), remote_(index(remote)), remoteTables_(remote)
    {
        for (int t = 0; t < kCloudSyncTableCount; ++t)
            rows_.rows(t) = local.rows(t);
    }

    Aliases run()
    {
        for (int table : kAliasableTables)
            aliasTable(table);
        // Replaced ids can break the key order, so the rows go through fromRows, not
        // fromSortedRows. Both members are moved out, so run works once per object.
        return {SyncTables::fromRows(std::move(rows_)), std::move(aliases_)};
    }

private:
    bool mayAlias(int table, const QString& localId) const
    {
        // An id that base or remote already holds names a row there and must not change.
        return !base_[std::size_t(table)].contains(localId)
            && !remote_[std::size_t(table)].contains(localId);
    }

    static std::optional<QString> aliasKey(int table, const SyncRow& row)
    {
        const QStringList keys = naturalKeys(table, row);
        if (table == T::assignment_instances) {
            // An instance is matched by the last of at least two keys; with fewer it is left
            // alone. Other tables use their first key.
            if (keys.size() < 2)
                return std::nullopt;
            return keys.constLast();
        }
        if (keys.isEmpty())
            return std::nullopt;
        return keys.constFirst();
    }

    void aliasTable(int table)
    {
        QHash<QString, SyncRow> remoteByKey;
        for (const SyncRow& row : remoteTables_.rows(table)) {
            // insert replaces, so of two remote rows with one key the later one becomes the twin.
            if (auto key = aliasKey(table, row))
                remoteByKey.insert(*key, row);
        }
        if (remoteByKey.isEmpty())
            return;
        static const int instanceTask = cloudSyncColumn(T::assignment_instances, u"task_id");
        // alias writes to this same vector during the loop, but replaces elements without resizing
        // it, so the reference and i stay valid.
        SyncTableRows& rows = rows_.rows(table);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto key = aliasKey(table, rows[i]);
            if (!key)
                continue;
            const auto found = remoteByKey.constFind(*key);
            if (found == remoteByKey.cend())
                continue;
            const SyncRow remoteRow = found.value();
            if (rows[i].identity() == remoteRow.identity())
                continue;
            if (!mayAlias(table, rows[i].identity()))
                continue;
            // The server fixes an instance's task, so the tasks must be paired before the
            // instances. If local I1 points to K1 and its twin I9 to K9, K1 first becomes K9 and
            // then I1 becomes I9. When the tasks cannot be paired, the instance keeps its id too,
            // so no half-converted pair is left.
            if (table == T::assignment_instances
                && rows[i].at(instanceTask) != remoteRow.at(instanceTask)) {
                const std::ptrdiff_t localTask = findTask(rows[i].at(instanceTask));
                const SyncRow* remoteTask = remoteRowById(T::tasks, remoteRow.at(instanceTask));
                if (localTask < 0 || !remoteTask)
                    continue;
                if (!mayAlias(T::tasks, rows_.rows(T::tasks)[std::size_t(localTask)].identity()))
                    continue;
                alias(T::tasks, std::size_t(localTask), *remoteTask);
            }
            alias(table, i, remoteRow);
        }
    }

    // The first local task with this id.
    std::ptrdiff_t findTask(const SyncValue& id)
    {
        if (!id.isText())
            return -1;
        if (!taskPositionsBuilt_) {
            const SyncTableRows& rows = rows_.rows(T::tasks);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!taskPositions_.contains(rows[i].identity()))
                    taskPositions_.insert(rows[i].identity(), i);
            }
            taskPositionsBuilt_ = true;
        }
        const auto it = taskPositions_.constFind(id.toText());
        return it == taskPositions_.cend() ? -1 : std::ptrdiff_t(it.value());
    }

    const SyncRow* remoteRowById(int table, const SyncValue& id) const
    {
        if (!id.isText())
            return nullptr;
        const auto& map = remote_[std::size_t(table)];
        const auto it = map.constFind(id.toText());
        return it == map.cend() ? nullptr : &it.value();
    }

    bool alias(int table, std::size_t position, const SyncRow& remoteRow)
    {
        SyncRow& row = rows_.rows(table)[position];
        const QString oldId = row.identity();
        if (oldId == remoteRow.identity() || !mayAlias(table, oldId))
            return false;
        const CloudTableSpec& spec = row.spec();
        aliases_.add(spec.table, oldId, remoteRow.identity());
        // Only the columns the server fixes for every table come from the remote row; the rest
        // keeps the local content.
        row = row.with(spec.idColumn, remoteRow.at(spec.idColumn))
                  .with(spec.createdAtColumn, remoteRow.at(spec.createdAtColumn))
                  .with(spec.ownerIndex, remoteRow.at(spec.ownerIndex));
        if (table == T::tasks && taskPositionsBuilt_) {
            // value gives 0 for a missing id, so position 0 can match by accident; the remove then
            // does nothing. An entry that points to another row with the same id stays.
            if (taskPositions_.value(oldId) == position)
                taskPositions_.remove(oldId);
            if (!taskPositions_.contains(remoteRow.identity()))
                taskPositions_.insert(remoteRow.identity(), position);
        }
        replaceReferences(table, oldId, remoteRow.identity());
        return true;
    }

    void replaceReferences(int table, const QString& oldId, const QString& newId)
    {
        const SyncValue newValue(newId);
        for (const CloudSyncReference& reference : cloudSyncReferences()) {
            for (const auto& column : reference.columns) {
                if (column.referencedTableIndex != table)
                    continue;
                auto& positions = referrers(reference.tableIndex, column.columnIndex);
                const auto it = positions.find(oldId);
                if (it == positions.end())
                    continue;
                // The positions are moved out before erase ends the iterator's life. If rows 3 and
                // 8 name C1 and row 5 names C7, replacing C1 by C7 leaves C7 with 5, 3, 8 and no
                // entry for C1.
                std::vector<std::size_t> moved = std::move(it->second);
                positions.erase(it);
                SyncTableRows& rows = rows_.rows(reference.tableIndex);
                for (std::size_t position : moved)
                    rows[position] = rows[position].with(column.columnIndex, newValue);
                auto& target = positions[newId];
                target.insert(target.end(), moved.begin(), moved.end());
            }
        }
    }

    // Positions of the rows of a referring table by the value of one reference column, built on
    // first use and kept current by replaceReferences (the only writer of reference columns).
    std::map<QString, std::vector<std::size_t>>& referrers(int table, int column)
    {
        const auto key = std::make_pair(table, column);
        auto it = referrers_.find(key);
        if (it != referrers_.end())
            return it->second;
        // std::map keeps references to its entries valid when others are added, so a returned map
        // survives later calls.
        auto& positions = referrers_[key];
        const SyncTableRows& rows = rows_.rows(table);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SyncValue& value = rows[i].at(column);
            if (value.isText())
                positions[value.toText()].push_back(i);
        }
        return positions;
    }

    SyncIndex base_;
    SyncIndex remote_;
    const SyncTables& remoteTables_;
    MutableSyncTables rows_;
    CloudAliasMap aliases_;
    QHash<QString, std::size_t> taskPositions_;
    bool taskPositionsBuilt_ = false;
    std::map<std::pair<int, int>, std::map<QString, std::vector<std::size_t>>> referrers_;
};

} // namespace

Aliases canonicalize(const SyncTables& base, const SyncTables& local, const SyncTables& remote)
{
    return Canonicalizer(base, local, remote).run();
}

} // namespace velorin::sync_internal
