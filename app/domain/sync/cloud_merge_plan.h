#pragma once

#include "models/sync/cloud_sync_types.h"
#include "models/sync/sync_tables.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velorin {

// One merge group: related rows of the three sides, and the side taken automatically (none when
// the user must choose).
class CloudMergeGroup {
public:
    CloudMergeGroup(QString id, SyncTables base, SyncTables local, SyncTables remote,
                    std::optional<CloudConflictSide> side = std::nullopt)
        : id_(std::move(id)), base_(std::move(base)), local_(std::move(local)),
          remote_(std::move(remote)), side_(side)
    {
    }

    const QString& id() const { return id_; }
    const SyncTables& base() const { return base_; }
    const SyncTables& local() const { return local_; }
    const SyncTables& remote() const { return remote_; }
    const std::optional<CloudConflictSide>& side() const { return side_; }

private:
    QString id_;
    SyncTables base_;
    SyncTables local_;
    SyncTables remote_;
    std::optional<CloudConflictSide> side_;
};

// A group the user must decide, with why a side may not be chosen.
struct CloudMergeConflict {
    QString groupId;
    QString title;
    QString description;
    SyncTables base;
    SyncTables local;
    SyncTables remote;
    std::optional<QString> localRestriction;
    std::optional<QString> remoteRestriction;
};

// Conflict group id → chosen side.
using CloudMergeChoices = QMap<QString, CloudConflictSide>;

struct CloudMergeResult {
    SyncTables tables;
    CloudAliasMap aliases;
    // {"version":1,"choices":{…},"alias_count":n,"preserve_new_entities":true}
    JsonValue decisions;
};

// A three-way merge plan. Immutable; resolving does not change it.
class CloudMergePlan {
public:
    const std::vector<CloudMergeGroup>& groups() const;
    const SyncTables& base() const;
    // The canonical local dataset (rows created on both sides re-keyed).
    const SyncTables& local() const;
    const SyncTables& remote() const;
    const CloudAliasMap& aliases() const;
    const std::vector<CloudMergeConflict>& conflicts() const;
    qsizetype aliasCount() const { return aliases().count(); }

    // The merged dataset for the user's choices at instant `now` (ms, UTC). Raises a FormatError
    // whose message is the sentence to show.
    CloudMergeResult resolve(const CloudMergeChoices& choices, qint64 now) const;
    // Whether the plan resolves with no choices at instant 0.
    bool canResolve() const;

    struct Data;

private:
    explicit CloudMergePlan(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    std::shared_ptr<const Data> d_;
    friend CloudMergePlan planCloudMerge(const SyncTables&, const SyncTables&, const SyncTables&);
};

// Validates the three datasets, aliases rows created on both sides, groups related rows and picks
// a side per group or declares a conflict. Raises the FormatErrors of normalisation and of the
// graph rules, and "冲突资料不属于同一账号，不能合并。".
CloudMergePlan planCloudMerge(const SyncTables& base, const SyncTables& local, const SyncTables& remote);
// Normalises base, then local, then remote first.
CloudMergePlan planCloudMerge(const JsonValue& base, const JsonValue& local, const JsonValue& remote);

namespace sync_internal {

// Union-find over group ids whose root is always the smallest id in UTF-16 order.
class Union {
public:
    void add(const QString& id);
    QString find(const QString& id);
    void join(const QString& a, const QString& b);
    void joinAll(const QStringList& ids);

    int addIndex(const QString& id);
    int findIndex(int id);
    void joinIndexes(int a, int b);
    const QString& name(int id) const { return names_[std::size_t(id)]; }

private:
    QHash<QString, int> ids_;
    std::vector<QString> names_;
    std::vector<int> parent_;
};

// A row's own group before joining; `index` is the index of the row's own dataset.
QString groupFor(int table, const SyncRow& row, const SyncIndex& index);
QString groupFor(const QString& table, const SyncRow& row, const SyncIndex& index);
// The semester's row, its periods and its calendar exceptions.
SyncTables semesterContext(const SyncTables& tables, const QString& semesterId);
// The group's dataset when `side` is chosen: that side's rows whole, the other side's own rows kept.
SyncTables mergeGroup(const CloudMergeGroup& group, CloudConflictSide side);
// Why `side` may not be chosen, or nothing. `unionIndex` supplies parents outside the group.
std::optional<QString> choiceRestriction(const CloudMergeGroup& group, CloudConflictSide side,
                                         const SyncIndex& unionIndex);
QString title(const CloudMergeGroup& group);
bool hasDeletionDifference(const CloudMergeGroup& group);

} // namespace sync_internal

} // namespace velorin
