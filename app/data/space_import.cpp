/*
 * Copies the business rows and attachment files of the offline space, or of a backup, into an
 * account space that has no such rows yet. A preview call captures the source as table rows, file
 * hashes and totals and returns a digest of them; the commit call captures again and stops if the
 * result differs from the preview. Both commit paths meet in copyInto, which runs in the target's
 * transaction, writes files before rows and lists the files it created, so that its caller can
 * delete them when the transaction fails.
 */
#include "data/space_import.h"

#include "data/attachments/local_attachment_store.h"
#include "data/backup/local_backup_service.h"
#include "data/data_space_store.h"
#include "models/attachments/local_attachment.h"
#include "models/sync/sync_table_definitions.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"
#include "platform/private_files.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

namespace {

const QString kOfflineTarget = QStringLiteral("只能把本机资料复制到尚未录入资料的账号空间。");
const QString kBackupTarget = QStringLiteral("只能把离线备份导入空的账号空间。");
const QString kTooLarge = QStringLiteral("有附件超过大小限制，暂不能复制。");
const QString kBackupLacksTable = QStringLiteral("备份缺少必要记录。");
const QString kBackupOwned = QStringLiteral("本阶段只支持导入离线空间备份，不能把其他账号的备份重新绑定。");
const QString kBackupOrphanFile = QStringLiteral("备份附件没有对应记录。");
const QString kOfflineTargetChanged = QStringLiteral("复制目标已变化，请重新预览。");
const QString kBackupTargetChanged = QStringLiteral("导入目标已变化，请重新预览。");
const QString kOfflineChanged = QStringLiteral("本机资料或附件已变化，请重新预览后复制。");
const QString kBackupChanged = QStringLiteral("备份内容已变化，请重新预览。");
const QString kBadFolder = QStringLiteral("目标附件目录无效。");
const QString kSourceFileChanged = QStringLiteral("附件已变化，请重新预览。");

enum class Source { offline, backup };

struct CopyTexts {
    QString notEmpty;
    QString differentFile;
};

CopyTexts textsFor(Source source)
{
    if (source == Source::offline)
        return {QStringLiteral("账号空间已经有资料，不能重复复制或覆盖。"),
                QStringLiteral("目标空间存在不同内容的文件，已停止复制并保留资料。")};
    return {QStringLiteral("账号空间已经有资料，不能重复导入或覆盖。"),
            QStringLiteral("目标空间存在不同内容的文件，已停止导入。")};
}

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

// Serves sorting and the fingerprint; the rows that get copied keep their original QVariants.
// Binary values are written as hex because they need not be valid text: the bytes 0A FF become
// 0aff.
JsonValue jsonOf(const QVariant& value)
{
    if (value.isNull())
        return JsonValue(nullptr);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return JsonValue(value.toLongLong());
    case QMetaType::Double:
        return JsonValue(value.toDouble());
    case QMetaType::QByteArray:
        return JsonValue(QString::fromLatin1(value.toByteArray().toHex()));
    default:
        return JsonValue(value.toString());
    }
}

JsonObject jsonOf(const RowMap& row)
{
    JsonObject object;
    for (const auto& [column, value] : row)
        object.insert(column, jsonOf(value));
    return object;
}

// Tables whose sync definition asks for a user id. captureBackup demands a null user_id in them,
// and copyInto fills in the account's owner.
QSet<QString> ownedTables()
{
    QSet<QString> owned;
    for (const auto& definition : syncTableDefinitions()) {
        if (definition.needsUserId)
            owned.insert(definition.name());
    }
    return owned;
}

// One consistent reading of a source.
struct SpaceCapture {
    // In importTables order, which is also the insert order and the order of the preview's counts.
    std::vector<std::pair<QString, QList<RowMap>>> tables;
    QList<LocalAttachment> attachments;
    // local_uri → SHA-256 of every file that will be copied, in copy order.
    std::vector<std::pair<QString, QString>> hashes;
    qint64 bytes = 0;
    // A nonzero count does not block an import: attachment rows are copied even where the file is
    // absent.
    int missing = 0;

    // Keeps one entry per uri. A repeated uri takes the newer hash at its old position, so two
    // attachment rows that share a file lead to one copy.
    void addHash(const QString& uri, const QString& hash)
    {
        for (auto& entry : hashes) {
            if (entry.first == uri) {
                entry.second = hash;
                return;
            }
        }
        hashes.emplace_back(uri, hash);
    }

    // Digest over the rows, the uri-to-hash map and the missing count. Editing the text in one
    // cell changes it although the row counts stay equal, which is how sameAs notices an edit
    // between preview and commit.
    QString fingerprint() const
    {
        JsonObject tableObject;
        for (const auto& [table, rows] : tables) {
            JsonArray list;
            list.reserve(std::size_t(rows.size()));
            for (const RowMap& row : rows)
                list.push_back(JsonValue(jsonOf(row)));
            tableObject.insert(table, JsonValue(std::move(list)));
        }
        JsonObject hashObject;
        for (const auto& [uri, hash] : hashes)
            hashObject.insert(uri, JsonValue(hash));
        const JsonValue capture(JsonArray{JsonValue(std::move(tableObject)), JsonValue(std::move(hashObject)),
                                          JsonValue(qint64(missing))});
        return sha256Hex(capture.toUtf8());
    }

    SpaceImportPreview preview(const QString& key) const
    {
        BackupTableCounts counts;
        for (const auto& [table, rows] : tables)
            counts.emplace_back(table, rows.size());
        // The attachment count is the number of distinct files to copy, not of attachment rows:
        // three offline rows with separate files, one of them absent, give 2 here and 1 missing.
        return SpaceImportPreview(key, fingerprint(), std::move(counts), int(hashes.size()), missing, bytes);
    }

    // The first row with the uri wins; null means that no row has it. The pointer refers into
    // attachments and holds while that list stays unchanged.
    const LocalAttachment* attachmentAt(const QString& uri) const
    {
        for (const LocalAttachment& attachment : attachments) {
            if (attachment.localUri() == uri)
                return &attachment;
        }
        return nullptr;
    }
};

// A failed open or read is reported as EIO, whatever the underlying cause.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwErrno(EIO);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwErrno(EIO);
    return bytes;
}

// The lambda holds its own copy of the path, so the returned store does not depend on the caller's
// string.
LocalAttachmentStore storeAt(const QString& filesRoot)
{
    return LocalAttachmentStore([filesRoot] { return filesRoot; }, SystemClock::instance(),
                                RandomIdSource::instance());
}

// The caller supplies the transaction, which makes the table reads one consistent state. The files
// lie outside it, so their hashes are what reveals a later change.
SpaceCapture captureOffline(const SqlExecutor& tx, const LocalAttachmentStore& offlineFiles)
{
    DataSpaceStore::validateOwner(tx, std::nullopt);
    SpaceCapture capture;
    for (const QString& table : SpaceImporter::importTables()) {
        const QList<RowMap> rows = tx.query(QStringLiteral("SELECT * FROM ") + table);
        std::vector<std::pair<QString, RowMap>> keyed;
        keyed.reserve(std::size_t(rows.size()));
        // A SELECT without ORDER BY promises no row order. Sorting by each row's JSON text gives
        // equal content an equal fingerprint; without it a commit could be refused merely because
        // rows came back in another order.
        for (const RowMap& row : rows)
            keyed.emplace_back(JsonValue(jsonOf(row)).toText(), row);
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto& a, const auto& b) { return QString::compare(a.first, b.first) < 0; });
        QList<RowMap> sorted;
        sorted.reserve(rows.size());
        for (auto& [text, row] : keyed)
            sorted.append(std::move(row));
        if (table == QLatin1String("local_attachments")) {
            for (const RowMap& row : sorted)
                capture.attachments.append(LocalAttachment::fromMap(row));
        }
        capture.tables.emplace_back(table, std::move(sorted));
    }
    for (const LocalAttachment& attachment : capture.attachments) {
        const std::optional<qint64> length = offlineFiles.byteLength(attachment);
        if (!length) {
            capture.missing += 1;
            continue;
        }
        // Tested before reading so that an oversized file is not loaded into memory. A file of
        // exactly kMaxBytes passes.
        if (*length > LocalAttachmentStore::kMaxBytes)
            throw StateError(kTooLarge);
        const QByteArray bytes = readAll(offlineFiles.existing(attachment));
        // Tested again on the bytes in hand, because the file may have grown since its length was
        // taken.
        if (bytes.size() > LocalAttachmentStore::kMaxBytes)
            throw StateError(kTooLarge);
        capture.addHash(attachment.localUri(), sha256Hex(bytes));
        capture.bytes += bytes.size();
    }
    return capture;
}

// Rows are taken in the order the backup holds them, unsorted, so preview and commit agree as long
// as rowsOf returns the same order both times.
SpaceCapture captureBackup(const VerifiedLocalBackup& backup)
{
    const QSet<QString> owned = ownedTables();
    SpaceCapture capture;
    for (const QString& table : SpaceImporter::importTables()) {
        const QList<RowMap>* rows = backup.rowsOf(table);
        // A table the backup does not have is an error, while one that is present with no rows is
        // accepted.
        if (!rows)
            throw FormatError(kBackupLacksTable);
        if (owned.contains(table)) {
            for (const RowMap& row : *rows) {
                // A single owned row with a user_id refuses the whole backup; copyInto would
                // otherwise replace that owner with the target account.
                if (!row.value(QStringLiteral("user_id")).isNull())
                    throw FormatError(kBackupOwned);
            }
        }
        if (table == QLatin1String("local_attachments")) {
            for (const RowMap& row : *rows)
                capture.attachments.append(LocalAttachment::fromMap(row));
        }
        capture.tables.emplace_back(table, *rows);
    }
    QSet<QString> files;
    for (const auto& [path, bytes] : backup.attachments()) {
        capture.addHash(path, sha256Hex(bytes));
        files.insert(path);
    }
    // Each file needs a local_attachments row, since copyInto derives the target path from the row
    // and not from the path in the backup.
    for (const auto& [path, bytes] : backup.attachments()) {
        if (!capture.attachmentAt(path))
            throw FormatError(kBackupOrphanFile);
        capture.bytes += bytes.size();
    }
    capture.missing = int(backup.missingAttachmentIds().size());
    for (const LocalAttachment& attachment : capture.attachments) {
        if (!files.contains(attachment.localUri()))
            capture.missing += 1;
    }
    return capture;
}

enum class EntryType { missing, file, directory, other };

// lstat does not follow links, so a symbolic link comes out as other even when it points to a
// regular file. Only ENOENT means missing; a different failure, such as a denied search
// permission, throws instead of being taken for a free name.
EntryType entryType(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return EntryType::missing;
        throwErrno(errno);
    }
    if (S_ISREG(info.st_mode))
        return EntryType::file;
    if (S_ISDIR(info.st_mode))
        return EntryType::directory;
    return EntryType::other;
}

// Writes the bytes under a temporary name beside the target, flushed to disk, and moves it over
// the target; the temporary file never outlives this call.
void writeNew(const QString& target, const QByteArray& bytes, IdSource& ids)
{
    const QByteArray temporary = QFile::encodeName(target + u'.' + ids.newId() + QStringLiteral(".tmp"));
    // O_EXCL makes the open fail when the name is taken, so no existing file is written to; mode
    // 0600 keeps the content to its owner.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno(errno);
    try {
        qsizetype done = 0;
        // write may take fewer bytes than it was offered: after 4 of 10, done is 4 and the next
        // call offers the remaining 6. An interrupted call is repeated from the same position.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(errno);
            }
            done += n;
        }
        // The content has to be on disk before the rename, so that a crash does not leave the
        // final name on half-written bytes.
        if (::fsync(fd) != 0)
            throwErrno(errno);
        const int closing = ::close(fd);
        if (closing != 0) {
            ::unlink(temporary.constData());
            throwErrno(errno);
        }
        if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
            throwErrno(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    ::unlink(temporary.constData());
}

// The columns of a table of this program's schema, to check the names a source row brings.
QSet<QString> columnsOf(const SqlExecutor& tx, const QString& table)
{
    QSet<QString> columns;
    for (const RowMap& row : tx.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        columns.insert(row.value(QStringLiteral("name")).toString());
    return columns;
}

// Quotes an SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
QString quotedName(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// Files first, then rows, inside the account space's transaction.
void copyInto(const SqlExecutor& tx, const DataSpace& space, const SpaceCapture& capture, Source source,
              const std::function<QByteArray(const LocalAttachment&, const QString& hash)>& obtain,
              const LocalAttachmentStore& targetFiles, IdSource& ids, QStringList& created,
              const SpaceImporter::BeforeCommit& beforeCommit)
{
    const CopyTexts texts = textsFor(source);
    // Tested again inside the write transaction, because rows may have arrived since the preview.
    if (!SpaceImporter::isEmpty(tx))
        throw StateError(texts.notEmpty);

    for (const auto& [uri, hash] : capture.hashes) {
        const LocalAttachment* attachment = capture.attachmentAt(uri);
        if (!attachment)
            throw FormatError(kBackupOrphanFile);
        const QString target = targetFiles.file(*attachment);
        const QString folder = QFileInfo(target).path();
        makePrivateFolder(folder);
        // A link in the folder's place counts as other and is refused, so no file is written
        // through it.
        if (entryType(folder) != EntryType::directory)
            throw StateError(kBadFolder);
        switch (entryType(target)) {
        case EntryType::missing: {
            const QByteArray bytes = obtain(*attachment, hash);
            writeNew(target, bytes, ids);
            // Recorded only after writeNew has returned, and only for files written by this call.
            // A matching file that was already there is not listed, so a later failure leaves it
            // alone.
            created.append(target);
            break;
        }
        case EntryType::file:
            // Left over from an earlier attempt: kept when it is the same file.
            if (sha256Hex(readAll(target)) != hash)
                throw StateError(texts.differentFile);
            break;
        // A directory, link or special file at the target stops the import and is not replaced.
        default:
            throw StateError(texts.differentFile);
        }
    }

    const QSet<QString> owned = ownedTables();
    const QString owner = space.owner().value_or(QString());
    for (const auto& [table, rows] : capture.tables) {
        if (rows.isEmpty())
            continue;
        const QSet<QString> known = columnsOf(tx, table);
        for (const RowMap& source : rows) {
            RowMap row = source;
            // Replaces whatever owner value the source row had; rows of the other tables go in as
            // captured.
            if (owned.contains(table))
                row.insert(QStringLiteral("user_id"), owner);
            QStringList columns;
            QStringList marks;
            QVariantList values;
            for (const auto& [column, value] : row) {
                // Column names from the source become part of the SQL text, so each must exist in
                // the target table. An unknown one stops the import, as dropping it would lose
                // data silently.
                if (!known.contains(column))
                    throw FormatError(kBackupLacksTable);
                columns.append(quotedName(column));
                marks.append(QStringLiteral("?"));
                values.append(value);
            }
            // Names go into the text and values through the marks: columns a and b give ("a","b")
            // VALUES (?,?).
            tx.executeCached(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',')
                                 + QStringLiteral(") VALUES (") + marks.join(u',') + u')',
                             values);
        }
    }
    // Runs after the inserts, so it works on the rows with their new owner; an exception from it
    // rolls them back.
    DataSpaceStore::validateOwner(tx, space.owner());
    // The last step before the commit: an exception from the callback still undoes the inserted
    // rows, and the importer then deletes the new files. An empty function is skipped, since
    // calling one would throw.
    if (beforeCommit)
        beforeCommit();
}

// The results of unlink are ignored so that a failed cleanup does not hide the exception being
// rethrown. Folders made for the files stay.
void removeCreated(const QStringList& created)
{
    for (const QString& file : created)
        ::unlink(QFile::encodeName(file).constData());
}

} // namespace

// ---- the preview ----

SpaceImportPreview::SpaceImportPreview(QString targetKey, QString fingerprint, BackupTableCounts counts,
                                       int attachmentCount, int missingAttachments, qint64 attachmentBytes)
    : targetKey_(std::move(targetKey)), fingerprint_(std::move(fingerprint)), counts_(std::move(counts)),
      attachmentCount_(attachmentCount), missingAttachments_(missingAttachments), attachmentBytes_(attachmentBytes)
{
}

qint64 SpaceImportPreview::recordCount() const
{
    qint64 sum = 0;
    for (const auto& [table, count] : counts_)
        sum += count;
    return sum;
}

bool SpaceImportPreview::sameAs(const SpaceImportPreview& other) const
{
    if (targetKey_ != other.targetKey_ || fingerprint_ != other.fingerprint_
        || attachmentCount_ != other.attachmentCount_ || missingAttachments_ != other.missingAttachments_
        || attachmentBytes_ != other.attachmentBytes_ || counts_.size() != other.counts_.size())
        return false;
    // Matched by table name rather than by position. The sizes are already equal and the names
    // distinct, so finding each table on the other side with its count proves the two lists equal.
    for (const auto& [table, count] : counts_) {
        const auto found = std::find_if(other.counts_.begin(), other.counts_.end(),
                                        [&](const auto& entry) { return entry.first == table; });
        if (found == other.counts_.end() || found->second != count)
            return false;
    }
    return true;
}

// ---- the importer ----

const QStringList& SpaceImporter::importTables()
{
    // copyInto inserts in this order, so with foreign keys enforced a table that others refer to
    // belongs ahead of them. The names are joined into SQL unquoted and must stay plain
    // identifiers. A backup has to contain every table listed.
    static const QStringList tables{
        QStringLiteral("semesters"),          QStringLiteral("semester_periods"),
        QStringLiteral("courses"),            QStringLiteral("course_pages"),
        QStringLiteral("import_batches"),     QStringLiteral("course_rules"),
        QStringLiteral("course_rule_weeks"),  QStringLiteral("calendar_exceptions"),
        QStringLiteral("course_sessions"),    QStringLiteral("course_contents"),
        QStringLiteral("review_items"),       QStringLiteral("assignment_templates"),
        QStringLiteral("assignment_template_weeks"), QStringLiteral("tasks"),
        QStringLiteral("assignment_instances"), QStringLiteral("exams"),
        QStringLiteral("personal_import_batches"), QStringLiteral("schedule_rules"),
        QStringLiteral("schedules"),          QStringLiteral("local_attachments"),
    };
    return tables;
}

bool SpaceImporter::isEmpty(const SqlExecutor& executor)
{
    for (const QString& table : importTables()) {
        // EXISTS yields 1 or 0 and can stop at the first row, so a large table need not be
        // counted.
        if (executor.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + table + u')').toLongLong() != 0)
            return false;
    }
    return true;
}

// Both references are kept, so the store and the id source must outlive the importer.
SpaceImporter::SpaceImporter(DataSpaceStore& store, IdSource& ids) : store_(store), ids_(ids) {}

SpaceImportPreview SpaceImporter::previewImport(const DataSpace& space, Database& database)
{
    if (space.isOffline() || !isEmpty(database))
        throw StateError(kOfflineTarget);
    Database offline = store_.open(DataSpace::offline());
    const LocalAttachmentStore offlineFiles = storeAt(store_.filesRoot(DataSpace::offline()));
    // Deferred, because the capture just reads: the transaction holds one view of the source
    // across the queries without claiming the write lock.
    return offline.transaction([&](Transaction& tx) { return captureOffline(tx, offlineFiles).preview(space.key()); },
                               TransactionMode::Deferred);
}

void SpaceImporter::importOffline(const DataSpace& space, Database& database, const SpaceImportPreview& preview,
                                  const BeforeCommit& beforeCommit)
{
    // A preview is valid for the space it was made for; presenting it with another account's space
    // fails before anything is opened.
    if (space.isOffline() || space.key() != preview.targetKey())
        throw StateError(kOfflineTargetChanged);
    Database offline = store_.open(DataSpace::offline());
    const LocalAttachmentStore offlineFiles = storeAt(store_.filesRoot(DataSpace::offline()));
    const LocalAttachmentStore targetFiles = storeAt(store_.filesRoot(space));
    QStringList created;
    bool committed = false;
    try {
        // The source stays read-locked from the final capture to the commit.
        offline.transaction(
            [&](Transaction& source) {
                const SpaceCapture capture = captureOffline(source, offlineFiles);
                // Rows edited, files replaced or attachments lost since the preview make the
                // captures differ, and the target has not been touched at this point.
                if (!capture.preview(space.key()).sameAs(preview))
                    throw StateError(kOfflineChanged);
                // The capture keeps hashes rather than contents, so each file is read a second
                // time when its turn comes. Hashing it again stops the import if the file changed
                // in between.
                const auto obtain = [&](const LocalAttachment& attachment, const QString& hash) {
                    QByteArray bytes = readAll(offlineFiles.existing(attachment));
                    if (sha256Hex(bytes) != hash)
                        throw StateError(kSourceFileChanged);
                    return bytes;
                };
                // Nested inside the source transaction, so the target commits while the source is
                // still held.
                database.transaction([&](Transaction& tx) {
                    copyInto(tx, space, capture, Source::offline, obtain, targetFiles, ids_, created, beforeCommit);
                });
                // Set once the target has committed. If ending the source transaction then throws,
                // the committed rows already refer to the new files, so the catch must not delete
                // them.
                committed = true;
            },
            TransactionMode::Deferred);
    } catch (...) {
        if (!committed)
            removeCreated(created);
        throw;
    }
}

SpaceImportPreview SpaceImporter::previewBackupImport(const DataSpace& space, Database& database,
                                                      const VerifiedLocalBackup& backup)
{
    if (space.isOffline() || !isEmpty(database))
        throw StateError(kBackupTarget);
    // The backup is an object in hand rather than a database, so this capture needs no
    // transaction.
    return captureBackup(backup).preview(space.key());
}

void SpaceImporter::importBackup(const DataSpace& space, Database& database, const SpaceImportPreview& preview,
                                 const VerifiedLocalBackup& backup, const BeforeCommit& beforeCommit)
{
    if (space.isOffline() || space.key() != preview.targetKey())
        throw StateError(kBackupTargetChanged);
    const SpaceCapture capture = captureBackup(backup);
    if (!capture.preview(space.key()).sameAs(preview))
        throw StateError(kBackupChanged);
    const LocalAttachmentStore targetFiles = storeAt(store_.filesRoot(space));
    // The hash goes unused because the bytes come from the same backup object that captureBackup
    // has just hashed. The search finds each uri copyInto passes, since those uris were taken from
    // this list.
    const auto obtain = [&](const LocalAttachment& attachment, const QString&) {
        for (const auto& [path, bytes] : backup.attachments()) {
            if (path == attachment.localUri())
                return bytes;
        }
        return QByteArray();
    };
    QStringList created;
    // Nothing follows the transaction inside the try, so an exception here means the rows did not
    // go in, and the files can be deleted without the committed flag importOffline needs.
    try {
        database.transaction([&](Transaction& tx) {
            copyInto(tx, space, capture, Source::backup, obtain, targetFiles, ids_, created, beforeCommit);
        });
    } catch (...) {
        removeCreated(created);
        throw;
    }
}

} // namespace velorin
