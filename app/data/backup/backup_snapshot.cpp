/*
 * Checks a backup database file and takes stock of it: row counts, the attachments its pages use,
 * the ids that cannot be supplied and, on request, the rows themselves. inspectBackupSnapshot
 * refuses a file by size, version, schema and integrity, then hands a read transaction to
 * Inspection. There the attachment rows are loaded first, live pages are resolved against them,
 * and the sync history follows. A broken rule ends the whole inspection with a FormatError.
 */
#include "data/backup/backup_snapshot.h"

#include "data/backup/backup_schema.h"
#include "domain/attachments/attachment_references.h"
#include "models/sync/cloud_resolution_record.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QFileInfo>
#include <QHash>

namespace velorin {

namespace {

const QString kTooLarge = QStringLiteral("备份数据库超过 64 MiB 限制。");
const QString kMismatch = QStringLiteral("备份数据库版本或表结构与当前版本不匹配。");
const QString kIntegrity = QStringLiteral("备份数据库完整性或关联检查未通过。");
const QString kBadPageReference = QStringLiteral("课程主页包含缺失或无效的附件引用，备份未通过检查。");
const QString kForeignHistory = QStringLiteral("恢复历史归属与备份数据空间不一致。");
const QString kAliasLoop = QStringLiteral("恢复历史包含循环身份映射。");
const QString kBadHistoryReference = QStringLiteral("恢复历史包含无效的附件归属或位置。");

QString quoted(const QString& table) { return u'"' + table + u'"'; }

// The pages of one history record's datasets, in the order baseline, local, remote, result.
QList<std::pair<QString, QString>> historyPages(const CloudResolutionRecord& record)
{
    QList<std::pair<QString, QString>> pages;
    for (const SyncTables* tables : {&record.baseline(), &record.local(), &record.remote(), &record.result()}) {
        for (const SyncRow& row : tables->rows(QStringLiteral("course_pages"))) {
            const SyncValue& body = row.value(u"body_markdown");
            pages.append({row.value(u"id").toText(), body.isText() ? body.toText() : QString()});
        }
    }
    return pages;
}

// Holds the working sets of a single run. missing_ and packed_ keep the inventory lists free of
// duplicates and in order of first mention. An id ends up in missingIds or in attachments, not
// both. The database and the options are held by reference and must outlive the object.
class Inspection {
public:
    Inspection(const SqlExecutor& db, const BackupSnapshotOptions& options) : db_(db), options_(options) {}

    BackupInventory run()
    {
        const QStringList tables = LocalBackupArchive::tableNames(options_.schemaVersion);
        for (const QString& table : tables)
            inventory_.counts.emplace_back(
                table, db_.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + quoted(table)).toLongLong());
        for (const RowMap& row : db_.query(QStringLiteral("SELECT * FROM local_attachments ORDER BY rowid"))) {
            const LocalAttachment attachment = LocalAttachment::fromMap(row);
            byId_.insert(attachment.id(), attachment);
        }
        // Has to precede history(), which leaves packed attachments alone; the other way round, an
        // attachment of a live page could be reported as missing or as history only.
        livePages();
        // Below version 17 no history table is queried, so missing ids can then come only from
        // live pages, and at version 15 there can be none.
        if (options_.schemaVersion >= 17)
            history();
        if (options_.includeRows) {
            for (const QString& table : tables)
                inventory_.rows.emplace_back(
                    table, db_.query(QStringLiteral("SELECT * FROM ") + quoted(table) + QStringLiteral(" ORDER BY rowid")));
        }
        // Moves the member out, so run() is good for one call per object.
        return std::move(inventory_);
    }

private:
    void addMissing(const QString& id)
    {
        if (!missing_.contains(id)) {
            missing_.insert(id);
            inventory_.missingIds.append(id);
        }
    }

    void addAttachment(const LocalAttachment& attachment)
    {
        if (!packed_.contains(attachment.id())) {
            packed_.insert(attachment.id());
            inventory_.attachments.append(attachment);
        }
    }

    void livePages()
    {
        const auto pages = db_.query(QStringLiteral(
            "SELECT id, body_markdown FROM course_pages WHERE deleted_at IS NULL ORDER BY rowid"));
        for (const RowMap& page : pages) {
            const QString pageId = page.value(QStringLiteral("id")).toString();
            for (const QString& id : attachmentReferenceIds(page.value(QStringLiteral("body_markdown")).toString())) {
                const auto found = byId_.constFind(id);
                if (found == byId_.constEnd()) {
                    // At version 15 a reference without a row ends the inspection; from 16 on the
                    // id is recorded and the check goes on.
                    if (options_.schemaVersion < 16)
                        throw FormatError(kBadPageReference);
                    addMissing(id);
                    continue;
                }
                // An existing row must belong to this very page, compared without aliases, and
                // have a managed path. It is then added whatever includedPaths says.
                if (found->coursePageId() != pageId || !LocalAttachment::isManagedPath(found->localUri()))
                    throw FormatError(kBadPageReference);
                addAttachment(*found);
            }
        }
    }

    // Follows the aliases to the last id, so ids that lead to the same page compare equal. With A
    // to B and B to C, A gives C; with A to B and B to A, the second visit to A throws, as does an
    // alias from an id to itself. An id without an alias is its own answer.
    QString canonicalPage(const QString& id) const
    {
        QSet<QString> seen;
        QString current = id;
        seen.insert(current);
        for (auto next = aliases_.constFind(current); next != aliases_.constEnd(); next = aliases_.constFind(current)) {
            current = *next;
            if (seen.contains(current))
                throw FormatError(kAliasLoop);
            seen.insert(current);
        }
        return current;
    }

    // One record at a time: a record's four datasets take tens of megabytes once decoded, so
    // only what the checks need of each (owner, aliases, page bodies) is kept.
    void history()
    {
        const QList<RowMap> rows =
            db_.query(QStringLiteral("SELECT * FROM cloud_sync_resolutions ORDER BY created_at, rowid"));
        if (rows.isEmpty())
            return;
        QSet<QString> owners;
        QList<std::pair<QString, QString>> pages;
        SyncDatasetCache decoded;
        for (const RowMap& row : rows) {
            const CloudResolutionRecord record = CloudResolutionRecord::fromMap(row, &decoded);
            owners.insert(record.ownerId());
            for (const auto& [table, entries] : record.aliases().tables()) {
                if (table == QLatin1String("course_pages")) {
                    // Records come in order of creation, so a later alias for the same page
                    // replaces an earlier one.
                    for (const auto& [from, to] : entries)
                        aliases_.insert(from, to);
                }
            }
            // Only collected here and checked after the loop, because matching a page of an early
            // record may need an alias from a later one.
            pages += historyPages(record);
        }
        const QList<RowMap> state = db_.query(QStringLiteral("SELECT owner_id FROM cloud_sync_state"));
        if (state.size() != 1)
            throw FormatError(kForeignHistory);
        const QVariant owner = state.first().value(QStringLiteral("owner_id"));
        // All records together must name exactly one owner, the one in the single state row; one
        // foreign record refuses the backup.
        if (owner.isNull() || owners != QSet<QString>{owner.toString()})
            throw FormatError(kForeignHistory);
        QSet<QString> historyOnly;
        {
            for (const auto& [pageId, body] : pages) {
                for (const QString& id : attachmentReferenceIds(body)) {
                    const auto found = byId_.constFind(id);
                    if (found == byId_.constEnd()) {
                        addMissing(id);
                        continue;
                    }
                    // Both ids are resolved first, since the attachment's page may go by another
                    // id in an old dataset. This runs before the packed_ test, so attachments of
                    // live pages are held to it too.
                    if (canonicalPage(found->coursePageId()) != canonicalPage(pageId)
                        || !LocalAttachment::isManagedPath(found->localUri()))
                        throw FormatError(kBadHistoryReference);
                    if (packed_.contains(id))
                        continue;
                    // Without includedPaths, an attachment that only history mentions goes to
                    // historyOnly and counts as neither packed nor missing. With them, a listed
                    // path packs it and an unlisted one makes its id missing.
                    if (!options_.includedPaths) {
                        if (!historyOnly.contains(id)) {
                            historyOnly.insert(id);
                            inventory_.historyOnly.append(*found);
                        }
                    } else if (options_.includedPaths->contains(found->localUri())) {
                        addAttachment(*found);
                    } else {
                        addMissing(id);
                    }
                }
            }
        }
    }

    const SqlExecutor& db_;
    const BackupSnapshotOptions& options_;
    BackupInventory inventory_;
    QHash<QString, LocalAttachment> byId_;
    QHash<QString, QString> aliases_;
    QSet<QString> missing_;
    QSet<QString> packed_;
};

} // namespace

BackupInventory inspectBackupSnapshot(const QString& path, const QString& expectedSignature,
                                      const BackupSnapshotOptions& options)
{
    const QFileInfo info(path);
    if (info.size() > LocalBackupArchive::kMaxDatabaseBytes)
        throw FormatError(kTooLarge);
    Database db = Database::openReadOnly(path);
    db.exec(QStringLiteral("PRAGMA query_only=ON; PRAGMA trusted_schema=OFF;"));
    // Because the versions must be equal, backupSchemaSignature describes the file itself instead
    // of answering with the chain's schema for an older version.
    if (db.userVersion() != options.schemaVersion)
        throw FormatError(kMismatch);
    if (backupSchemaSignature(db, options.schemaVersion) != expectedSignature)
        throw FormatError(kMismatch);
    const QList<RowMap> integrity = db.query(QStringLiteral("PRAGMA integrity_check"));
    // SQLite answers one row "ok" when it finds nothing wrong and otherwise lists the problems, so
    // the shape of the result is tested along with its text.
    if (integrity.size() != 1 || integrity.first().size() != 1
        || integrity.first().begin()->second.toString() != QLatin1String("ok"))
        throw FormatError(kIntegrity);
    if (!db.query(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
        throw FormatError(kIntegrity);
    // One read transaction: every later step sees the same file.
    return db.transaction([&](Transaction& tx) { return Inspection(tx, options).run(); }, TransactionMode::Deferred);
}

} // namespace velorin
