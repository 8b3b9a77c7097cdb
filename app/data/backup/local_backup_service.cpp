/*
 * Exports a data space to a backup archive, verifies an archive and reads one for import. An
 * export goes from a database snapshot through its check, the attachments and the encoding to the
 * chosen file; the other two decode an archive, put its database in a scratch folder and compare
 * it with the manifest in checkArchive. Heavy steps run on workers. After a wait a coroutine looks
 * at its own copy of alive_ before it uses the service again, since the service may have been
 * destroyed meanwhile.
 */
#include "data/backup/local_backup_service.h"

#include "data/attachments/local_attachment_store.h"
#include "data/backup/backup_schema.h"
#include "data/backup/backup_snapshot.h"
#include "data/space_workers.h"
#include "models/sync/sync_table_definitions.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/method_channel.h"
#include "platform/picked_file.h"
#include "platform/private_files.h"
#include "platform/sqlite.h"
#include "platform/work_files.h"
#include "platform/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcBackup, "velorin.backup")

const QString kNotZip = QStringLiteral("备份文件名需要以 .zip 结尾。");
const QString kPageAttachment = QStringLiteral("课程主页引用的附件缺失或位置无效，备份未生成。");
const QString kHistoryAttachment = QStringLiteral("恢复历史引用的附件位置无效，备份未生成。");
const QString kStageLimit = QStringLiteral("备份内容超过本阶段的大小或文件数量限制。");
const QString kInconsistent = QStringLiteral("备份清单与数据库中的记录或附件引用不一致。");
const QString kHasHistory = QStringLiteral("该备份包含账号同步恢复历史，不能作为离线备份重新绑定账号。");
const QString kHasOwner = QStringLiteral("本阶段仅支持导入离线空间的备份；该备份包含已有账号归属的数据。");
const QString kUnsupportedValue = QStringLiteral("备份数据库包含不支持的字段值。");
const QString kScratchFailed = QStringLiteral("准备备份临时目录失败，请确认本机存储空间与写入权限。原资料未改变。");
const QString kNoTemporary = QStringLiteral("无法取得备份临时目录，请重启应用后重试。原资料未改变。");

enum class EntryType { missing, file, directory, other };

// lstat does not follow a link in the last part of the path, so a symbolic link counts as other
// even if it leads to a regular file. Only ENOENT means missing; a different failure, such as a
// folder without access, is thrown with its errno.
EntryType entryType(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return EntryType::missing;
        throw std::system_error(errno, std::generic_category());
    }
    if (S_ISREG(info.st_mode))
        return EntryType::file;
    if (S_ISDIR(info.st_mode))
        return EntryType::directory;
    return EntryType::other;
}

QString suggestedName(const QDateTime& now)
{
    // Colons and dots of the time become hyphens, which leaves the one before zip as the only dot:
    // 07:08:09.123Z turns into 07-08-09-123Z.
    QString text = now.toString(Qt::ISODateWithMs);
    text.replace(u':', u'-');
    text.replace(u'.', u'-');
    return QStringLiteral("Velorin-backup-") + text + QStringLiteral(".zip");
}

// recordCount adds up all tables: counts of 3, 0 and 5 give three tables and eight records. The
// default version suits an export, which writes the current schema; verifyBackup passes the
// archive's own.
LocalBackupResult resultOf(QString path, qint64 createdAt, const BackupTableCounts& counts, int attachmentCount,
                           qint64 archiveBytes, int missingCount, int schemaVersion = kSpaceSchemaVersion)
{
    LocalBackupResult result;
    result.path = std::move(path);
    result.createdAt = createdAt;
    result.schemaVersion = schemaVersion;
    result.tableCount = int(counts.size());
    for (const auto& [table, count] : counts)
        result.recordCount += count;
    result.attachmentCount = attachmentCount;
    result.archiveBytes = archiveBytes;
    result.missingAttachmentCount = missingCount;
    return result;
}

// The order of the tables does not matter. With equal lengths and each table of a found in b, none
// of b is left over, provided that a names no table twice.
bool sameCounts(const BackupTableCounts& a, const BackupTableCounts& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [table, count] : a) {
        const auto found = std::find_if(b.begin(), b.end(), [&](const auto& entry) { return entry.first == table; });
        if (found == b.end() || found->second != count)
            return false;
    }
    return true;
}

// The stage's sentence for a failure of an export step; what is not mapped passes unchanged.
[[noreturn]] void rethrowForStage(std::exception_ptr failure, const QString& stage)
{
    // An exception_ptr cannot be asked for its type, so the failure is thrown again and sorted by
    // the handlers. The log gets the stage with at most a code, and the user a sentence that
    // begins with the stage.
    try {
        std::rethrow_exception(failure);
    } catch (const SqliteError& error) {
        qCDebug(lcBackup, "Local backup %s failed (SQLite).", qUtf8Printable(stage));
        throw FormatError(stage + QStringLiteral("失败，原资料未改变，请重新读取数据后重试。"));
    } catch (const std::system_error& error) {
        qCDebug(lcBackup, "Local backup %s failed (OS code %d).", qUtf8Printable(stage), error.code().value());
        throw FormatError(stage + QStringLiteral("失败，请核对文件是否可读、保存位置是否可写入。原资料未改变。"));
    } catch (const PlatformError& error) {
        // The host's codes and details are its own fixed words, never paths.
        qCDebug(lcBackup, "Local backup %s failed (%s).", qUtf8Printable(stage), qUtf8Printable(error.code()));
        throw FormatError(stage + QStringLiteral("失败，请重新选择可写入的位置。原资料未改变。"));
    }
}

} // namespace

// The export's snapshot as checked, then the files of its archive (the database first) and the
// attachments it misses.
struct LocalBackupService::CheckedSnapshot {
    BackupInventory inventory;
    // checkSnapshot puts the database at the front. packAttachments starts its total from that
    // first element, and exportBackup counts the rest as attachments.
    BackupFileList files;
    // Starts as the inventory's missing ids; packAttachments adds history attachments whose file
    // is gone.
    QStringList missing;
};

std::shared_ptr<LocalBackupService::CheckedSnapshot> LocalBackupService::checkSnapshot(const QString& snapshot,
                                                                                      const QString& signature)
{
    // Its copy of the database is tens of megabytes: never freed on the window's thread.
    std::shared_ptr<CheckedSnapshot> checked = releasedOffUiThread(std::make_unique<CheckedSnapshot>());
    // The inspection comes first, so the file is loaded into memory only after it has passed. The
    // function works on its two arguments alone, which lets it run on a worker while the service
    // may be going away.
    checked->inventory = inspectBackupSnapshot(snapshot, signature);
    checked->files.emplace_back(LocalBackupArchive::kDatabaseName,
                                LocalBackupFiles::readBounded(snapshot, LocalBackupArchive::kMaxDatabaseBytes));
    return checked;
}

// ---- the checked backup ----

VerifiedLocalBackup::VerifiedLocalBackup(QString path, QString sha256, BackupTableRows rows,
                                         QStringList missingAttachmentIds, BackupFileList attachments)
    : path_(std::move(path)), sha256_(std::move(sha256)), missing_(std::move(missingAttachmentIds)),
      attachments_(std::move(attachments))
{
    // Looks at the values before rows_ takes them, so a finished object holds only nulls,
    // integers, floating-point numbers, text and bytes. Any other type ends the construction with
    // a FormatError.
    for (auto& [table, list] : rows) {
        for (const RowMap& row : list) {
            for (const auto& [column, value] : row) {
                if (value.isNull())
                    continue;
                switch (value.typeId()) {
                case QMetaType::LongLong:
                case QMetaType::Int:
                case QMetaType::Double:
                case QMetaType::QString:
                case QMetaType::QByteArray:
                    break;
                default:
                    throw FormatError(kUnsupportedValue);
                }
            }
        }
    }
    rows_ = std::move(rows);
}

// The pointer leads into this object's own rows and is good only as long as they are. Null means
// that the backup has no such table, unlike an empty list for a table without rows.
const QList<RowMap>* VerifiedLocalBackup::rowsOf(const QString& table) const
{
    for (const auto& [name, list] : rows_) {
        if (name == table)
            return &list;
    }
    return nullptr;
}

// ---- scratch directories ----

// A working folder, locked while it is used (a sweep of another window's export leaves it alone)
// and removed with its copy of the database however the operation ends.
struct LocalBackupService::Scratch {
    // Null until the folder has been made; the destructor then has nothing to remove.
    std::unique_ptr<WorkFolder> folder;

    QString file(const QString& name) const { return QDir(folder->path()).filePath(name); }

    ~Scratch()
    {
        // A failed removal is logged and no more: a destructor should not throw, and the backup
        // itself does not depend on it.
        if (const int error = folder ? folder->remove() : 0)
            qCDebug(lcBackup, "Local backup cache cleanup failed (OS code %d).", error);
    }
};

// A missing callback and an empty answer both count as having no directory. exportBackup calls
// this by itself, because it needs the root for the sweep as well as for its folder.
QString LocalBackupService::scratchRoot() const
{
    const QString root = temporaryDirectory_ ? temporaryDirectory_() : QString();
    if (root.isEmpty()) {
        qCDebug(lcBackup, "Local backup temporary directory failed (no_directory).");
        throw FormatError(kNoTemporary);
    }
    return root;
}

std::unique_ptr<LocalBackupService::Scratch> LocalBackupService::scratch(const QString& root)
{
    // The Scratch exists before its folder, so if making the folder throws, the one destroyed here
    // has none to remove.
    auto made = std::make_unique<Scratch>();
    try {
        made->folder = WorkFolder::make(root);
    } catch (const std::system_error& error) {
        qCDebug(lcBackup, "Local backup temporary directory failed (OS code %d).", error.code().value());
        throw FormatError(kScratchFailed);
    }
    return made;
}

std::unique_ptr<LocalBackupService::Scratch> LocalBackupService::scratch() { return scratch(scratchRoot()); }

// ---- the service ----

QString LocalBackupService::readSchemaStage() { return QStringLiteral("读取数据库结构"); }
// exportBackup keeps the current stage's text and rethrowForStage puts it directly before "失败", so
// each of these has to work as the beginning of that sentence.
QString LocalBackupService::snapshotStage() { return QStringLiteral("生成数据库快照"); }
QString LocalBackupService::checkSnapshotStage() { return QStringLiteral("核对数据库快照"); }
QString LocalBackupService::attachmentsStage() { return QStringLiteral("读取课程附件"); }
QString LocalBackupService::saveStage() { return QStringLiteral("保存备份文件"); }

LocalBackupService::LocalBackupService(Database& database, const LocalAttachmentStore& attachments,
                                       LocalBackupFiles files, TemporaryDirectory temporaryDirectory,
                                       const Clock& clock)
    : database_(database), attachments_(attachments), files_(std::move(files)),
      temporaryDirectory_(std::move(temporaryDirectory)), clock_(clock)
{
}

// Tells waiting operations that the service is gone. They share ownership of the flag, so it
// outlives this object and can still be read.
LocalBackupService::~LocalBackupService() { *alive_ = false; }

// An empty result means that the user cancelled or the service was destroyed; failures are thrown.
// Once the try block has begun, a failure is stored and rethrown only after the scratch folder is
// gone, since co_await is not allowed inside a catch handler. stage has to be set before its step
// starts, or a failure is reported under the step before.
QCoro::Task<std::optional<LocalBackupResult>> LocalBackupService::exportBackup()
{
    const std::shared_ptr<bool> alive = alive_;
    // Read once, so the suggested name, the manifest and the result carry the same instant however
    // long the export takes.
    const qint64 now = clock_.now();
    const QDateTime nowUtc = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    auto choosing = files_.chooseExport(suggestedName(nowUtc));
    const std::optional<QString> chosen = co_await choosing;
    if (!*alive || !chosen)
        co_return std::nullopt;
    // Letter case is ignored, so .ZIP passes too. This throw happens before the try block, so the
    // path has to be released here.
    if (!chosen->toLower().endsWith(QLatin1String(".zip"))) {
        files_.releaseExport(*chosen);
        throw FormatError(kNotZip);
    }

    QString stage = readSchemaStage();
    std::optional<LocalBackupResult> result;
    std::exception_ptr failure;
    // Declared outside the try block so that it is still there after a failure and can be removed
    // on a worker. An early return from inside the block destroys it on the spot.
    std::unique_ptr<Scratch> dir;
    try {
        QByteArray archive;
        {
            // What an export killed earlier left behind goes first: its working copy, the partial
            // file it was writing. Work still running in another window is locked and stays.
            const QString root = scratchRoot();
            // Captures the root by value and not the service, which may be destroyed while the
            // sweep runs. The sweep is awaited before this export makes its own folder.
            auto sweeping = runOffUiThread([root] { sweepWorkFiles(root); });
            co_await sweeping;
            if (!*alive)
                co_return std::nullopt;
            dir = scratch(root);
            const QString snapshot = dir->file(LocalBackupArchive::kDatabaseName);
            // An export expects the snapshot to have the schema of the open database itself;
            // checkArchive expects the one the migration chain gives for the archive's version.
            const QString signature = backupSchemaSignature(database_);
            stage = snapshotStage();
            // VACUUM INTO fills an empty file and keeps its mode.
            preparePrivateDatabase(snapshot);
            auto snapshotting = snapshotInto(snapshot);
            co_await snapshotting;
            if (!*alive)
                co_return std::nullopt;
            // The check decodes every history dataset, a third of a second each at twice a full
            // term, seconds for a full history: on a worker, on the snapshot only this export holds.
            stage = checkSnapshotStage();
            auto checking = runOnWorker<std::shared_ptr<CheckedSnapshot>>(
                [snapshot, signature] { return checkSnapshot(snapshot, signature); });
            const std::shared_ptr<CheckedSnapshot> checked = co_await checking;
            if (!*alive)
                co_return std::nullopt;
            // Runs on the calling thread without a wait, since it uses attachments_. It sets stage
            // by reference, so that a failure in it is reported as one of reading attachments.
            packAttachments(*checked, stage);
            // Deflating the archive takes most of a second at those sizes: on a worker as well.
            auto encoding = runOnWorker<QByteArray>([checked, now] {
                // The lambda shares ownership of checked, so the files stay alive on the worker
                // even if this coroutine is gone. The instant is rebuilt from now, the same value
                // the result gets.
                return LocalBackupArchive::encode(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC), checked->files,
                                                  checked->missing, checked->inventory.counts);
            });
            archive = co_await encoding;
            if (!*alive)
                co_return std::nullopt;
            // One less than the files, as the database is among them: three files mean two
            // attachments.
            result = resultOf(files_.displayPath(*chosen), now, checked->inventory.counts,
                              int(checked->files.size()) - 1, archive.size(), int(checked->missing.size()));
        }
        stage = saveStage();
        // result is already filled here but is returned only if the write succeeds: a cancel
        // clears it and a failure is thrown in its place.
        auto writing = files_.writeAtomically(*chosen, std::move(archive));
        co_await writing;
    } catch (const ExportCancelled&) {
        // A cancelled share is no failure; the caller gets the same empty result as after a
        // cancelled dialog.
        result.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    // However the export ended. Letting go of a copy of tens of megabytes takes the file system
    // as many milliseconds: on a worker, and the export ends once it is gone.
    if (dir) {
        // After release the worker's delete is what frees the Scratch, and its destructor removes
        // the folder.
        auto removing = runOffUiThread([folder = dir.release()] { delete folder; });
        co_await removing;
    }
    // The first look at the flag since the write, so nothing between the two may use a member. If
    // the service is gone, a stored failure is dropped with it.
    if (!*alive)
        co_return std::nullopt;
    // Comes before the rethrow, so the path is released after a failure as well.
    files_.releaseExport(*chosen);
    if (failure)
        rethrowForStage(failure, stage);
    co_return result;
}

QCoro::Task<> LocalBackupService::snapshotInto(QString snapshot)
{
    // The copy reads the whole file: half a second at eight times a full term. In WAL mode a
    // reading connection of a worker's makes it, in one read transaction, so it is the last
    // commit before it began, whatever the window saves meanwhile (and, as on the window's
    // connection, without the window's temporary triggers). Without WAL a reader would hold up
    // every edit: the window's connection makes it, as the rest of that mode's work.
    if (!SpaceWorkers::separateConnections(database_)) {
        database_.execute(QStringLiteral("VACUUM INTO ?"), {snapshot});
        co_return;
    }
    // Both paths are copied into the lambda, so the worker needs neither the service nor its
    // connection.
    auto copying = runOffUiThread([path = database_.path(), snapshot] {
        Database reader = Database::openReadOnly(path);
        reader.execute(QStringLiteral("VACUUM INTO ?"), {snapshot});
    });
    co_await copying;
}

// Appends the attachments' bytes to checked.files while it keeps a running total. The two lists
// differ when a file is gone: an attachment in inventory.attachments stops the export, while one
// that only the history refers to is added to the missing ids.
void LocalBackupService::packAttachments(CheckedSnapshot& checked, QString& stage)
{
    const BackupInventory& inventory = checked.inventory;
    BackupFileList& files = checked.files;
    // Begins with the database, so the limit covers it too: a database of 60 MiB leaves 196 of the
    // 256 MiB for attachments.
    qint64 total = files.front().second.size();
    QStringList& missing = checked.missing;
    missing = inventory.missingIds;

    stage = attachmentsStage();
    const auto pack = [&](const LocalAttachment& attachment, const QString& file) {
        QByteArray bytes = LocalBackupFiles::readBounded(file, LocalBackupArchive::kMaxAttachmentBytes);
        total += bytes.size();
        // files includes the database but not yet the new file. With the database and 1999
        // attachments the size is 2000 and one more fits; the next attempt finds 2001 and is
        // refused.
        if (total > LocalBackupArchive::kMaxTotalBytes || qsizetype(files.size()) > LocalBackupArchive::kMaxAttachments)
            throw FormatError(kStageLimit);
        files.emplace_back(attachment.localUri(), std::move(bytes));
    };
    for (const LocalAttachment& attachment : inventory.attachments) {
        const QString file = attachments_.file(attachment);
        // Looks at the folder as well as the file, so a symbolic link in either place is refused.
        if (entryType(file) != EntryType::file || entryType(QFileInfo(file).path()) != EntryType::directory)
            throw FormatError(kPageAttachment);
        pack(attachment, file);
    }
    for (const LocalAttachment& attachment : inventory.historyOnly) {
        const QString file = attachments_.file(attachment);
        const EntryType fileType = entryType(file);
        const EntryType folderType = entryType(QFileInfo(file).path());
        // A folder that does not exist is accepted like one without the file, as the attachment is
        // gone either way. If something else stands in the folder's place, such as a link, the
        // refusal below applies.
        if (fileType == EntryType::missing
            && (folderType == EntryType::directory || folderType == EntryType::missing)) {
            missing.append(attachment.id());
            continue;
        }
        if (fileType != EntryType::file || folderType != EntryType::directory)
            throw FormatError(kHistoryAttachment);
        pack(attachment, file);
    }
}

namespace {

// The archive's database checked in a scratch copy against the schema the migration chain makes
// at its version, and its manifest against what the database holds.
BackupInventory checkArchive(const LocalBackupArchive& archive, const QString& scratchDatabase, bool includeRows)
{
    // names takes in every entry, the database too, and tells the inspection what the archive
    // contains. attachmentNames leaves the database out, for the comparison with the attachments
    // found.
    QSet<QString> names;
    QSet<QString> attachmentNames;
    const QByteArray* database = nullptr;
    for (const auto& [name, bytes] : archive.files()) {
        names.insert(name);
        if (name == LocalBackupArchive::kDatabaseName)
            database = &bytes;
        else
            attachmentNames.insert(name);
    }
    QFile file(scratchDatabase);
    // NewOnly fails if the file exists, so nothing already there is overwritten, and the private
    // permissions apply from its creation. Whichever of these steps fails, the error thrown is
    // EIO, not the cause itself.
    if (!database || !file.open(QIODevice::NewOnly | QIODevice::WriteOnly, kPrivateFilePermissions) || file.write(*database) != database->size()
        || !file.flush())
        throw std::system_error(EIO, std::generic_category());
    // Closed before the inspection opens the same file by its path.
    file.close();

    const QString& expected = BackupSchemas::current().signature(archive.schemaVersion());
    BackupSnapshotOptions options;
    options.includeRows = includeRows;
    options.includedPaths = names;
    options.schemaVersion = archive.schemaVersion();
    BackupInventory inventory = inspectBackupSnapshot(scratchDatabase, expected, options);

    QSet<QString> found;
    for (const LocalAttachment& attachment : inventory.attachments)
        found.insert(attachment.localUri());
    const QSet<QString> missing(inventory.missingIds.begin(), inventory.missingIds.end());
    // The sets must be equal in both directions: an attachment file that the database does not
    // refer to is refused, as is a missing id that the manifest does not name.
    if (missing != archive.missingAttachmentIds() || !sameCounts(inventory.counts, archive.tables())
        || found != attachmentNames)
        throw FormatError(kInconsistent);
    return inventory;
}

} // namespace

namespace {

// A picked archive as read, hashed and decoded on a worker thread.
struct ReadArchive {
    // Empty until the worker has decoded the file. A failed read throws out of readArchive, so a
    // caller that receives the object finds it set.
    std::optional<LocalBackupArchive> archive;
    // Covers the whole ZIP file as picked; stays empty when no hash was asked for.
    QString sha256;
};

QCoro::Task<std::shared_ptr<ReadArchive>> readArchive(QString path, bool hash)
{
    auto read = std::make_shared<ReadArchive>();
    // The lambda shares read, so the worker has a valid object to write to even if the coroutine
    // is gone. The raw bytes are local to the lambda and do not outlast it.
    auto reading = runOffUiThread([read, path, hash] {
        const QByteArray bytes = LocalBackupFiles::read(path);
        if (hash)
            read->sha256 = sha256Hex(bytes);
        read->archive = LocalBackupArchive::decode(bytes);
    });
    co_await reading;
    co_return read;
}

} // namespace

// Runs the checks of checkArchive without collecting rows, and does not ask whether the backup has
// an owner or a sync history, as readForImport does. Failures are thrown as they come, without a
// stage's sentence.
QCoro::Task<std::optional<LocalBackupResult>> LocalBackupService::verifyBackup()
{
    const std::shared_ptr<bool> alive = alive_;
    auto choosing = files_.chooseVerification();
    const std::optional<QString> path = co_await choosing;
    if (!*alive || !path)
        co_return std::nullopt;
    auto reading = readArchive(*path, false);
    const std::shared_ptr<ReadArchive> read = co_await reading;
    // The space was closed meanwhile: nothing left to check against.
    if (!*alive)
        co_return std::nullopt;
    const LocalBackupArchive& archive = *read->archive;
    // Must stay alive until the check has ended, because its destructor deletes the folder in
    // which the worker reads.
    const std::unique_ptr<Scratch> dir = scratch();
    // The check decodes every history dataset: on a worker, in the scratch copy only this call holds.
    auto checking = runOnWorker<BackupInventory>([read, file = dir->file(LocalBackupArchive::kDatabaseName)] {
        return checkArchive(*read->archive, file, false);
    });
    const BackupInventory inventory = co_await checking;
    if (!*alive)
        co_return std::nullopt;
    // Time, size and schema version come from the archive, the counts from the inspected database;
    // checkArchive has already found the counts to agree with the manifest.
    co_return resultOf(*path, archive.createdAt(), inventory.counts, int(inventory.attachments.size()),
                       archive.byteLength(), int(archive.missingAttachmentIds().size()), archive.schemaVersion());
}

// With a path given, no dialog opens. Unlike verifyBackup it also hashes the archive and keeps its
// rows and attachments for the caller.
QCoro::Task<std::optional<VerifiedLocalBackup>> LocalBackupService::readForImport(std::optional<QString> path)
{
    const std::shared_ptr<bool> alive = alive_;
    if (!path) {
        auto choosing = files_.chooseVerification();
        path = co_await choosing;
        if (!*alive || !path)
            co_return std::nullopt;
    }
    auto reading = readArchive(*path, true);
    const std::shared_ptr<ReadArchive> read = co_await reading;
    if (!*alive)
        co_return std::nullopt;
    const std::unique_ptr<Scratch> dir = scratch();
    auto checking = runOnWorker<VerifiedLocalBackup>([read, path = *path, file = dir->file(LocalBackupArchive::kDatabaseName)] {
        return readChecked(path, *read->archive, read->sha256, file);
    });
    VerifiedLocalBackup verified = co_await checking;
    if (!*alive)
        co_return std::nullopt;
    co_return std::optional<VerifiedLocalBackup>(std::move(verified));
}

// After checkArchive has passed, refuses a backup that cannot go into an offline space: one with
// any row in the sync resolutions, or one with a user id in a table that needs it. It uses only
// its arguments and can therefore run on a worker.
VerifiedLocalBackup LocalBackupService::readChecked(const QString& path, const LocalBackupArchive& archive,
                                                    const QString& sha256, const QString& scratchDatabase)
{
    BackupInventory inventory = checkArchive(archive, scratchDatabase, true);

    for (const auto& [table, rows] : inventory.rows) {
        if (table == QLatin1String("cloud_sync_resolutions") && !rows.isEmpty())
            throw FormatError(kHasHistory);
    }
    for (const auto& definition : syncTableDefinitions()) {
        if (!definition.needsUserId)
            continue;
        for (const auto& [table, rows] : inventory.rows) {
            if (table != definition.name())
                continue;
            for (const RowMap& row : rows) {
                // One row with a user id is enough to refuse the whole backup; rows with null here
                // belong to no account.
                if (!row.value(QStringLiteral("user_id")).isNull())
                    throw FormatError(kHasOwner);
            }
        }
    }
    BackupFileList attachments;
    // The archive is const here, so the contents are copied, but QByteArray shares its data and
    // the bytes are not duplicated.
    for (const auto& [name, content] : archive.files()) {
        if (name != LocalBackupArchive::kDatabaseName)
            attachments.emplace_back(name, content);
    }
    // A QSet has no fixed order; sorting gives the same list each time for the same backup.
    QStringList missing(archive.missingAttachmentIds().begin(), archive.missingAttachmentIds().end());
    missing.sort();
    // The constructor still checks the type of each value and may refuse the backup at this last
    // step.
    return VerifiedLocalBackup(path, sha256, std::move(inventory.rows), std::move(missing), std::move(attachments));
}

} // namespace velorin
