#include "data/space_model.h"

#include "data/migrations/migrations.h"
#include "data/space_import.h"
#include "models/workspace/space_schema.h"
#include "platform/sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSpaceModel, "velorin.storage")

namespace velorin {

namespace {

// A model is a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kModelLimit = 16 * 1024 * 1024;

// Why a model was not used, for the log (never a path).
struct Refused {
    const char* reason;
};

class ZeroClock final : public Clock {
public:
    qint64 now() const override { return 0; }
};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool exists(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 || errno != ENOENT;
}

// Only a regular file is a model. Opened without blocking (a pipe at its place would hold the open
// for ever) and without following a link, then checked before a byte is read.
std::optional<QByteArray> readModel(const QString& model)
{
    const int fd = ::open(native(model).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kModelLimit;
    if (ok) {
        bytes.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
    }
    ::close(fd);
    return ok ? std::optional<QByteArray>(bytes) : std::nullopt;
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The database header agrees with the file: an SQLite file in rollback-journal mode whose
// recorded size is its length, so a truncated or padded copy is refused before SQLite reads it.
bool wholeDatabaseFile(const QByteArray& bytes)
{
    static const char kMagic[] = "SQLite format 3";
    if (bytes.size() < 100 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    qint64 pageSize = qint64(p[16]) << 8 | p[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    if (p[18] != 1 || p[19] != 1)
        return false;
    const quint32 pages = bigEndian32(bytes, 28);
    return pages > 0 && bigEndian32(bytes, 92) == bigEndian32(bytes, 24) && pageSize * pages == bytes.size();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Checks the copy as SQLite reads it and stamps its history with the time of the new space.
// Throws Refused or SQLite's error.
void checkAndStamp(const QString& copy, const Clock& clock)
{
    Database db = Database::open(copy);
    // A failure here only discards the copy, so its one change needs neither a journal on disk
    // nor syncs of its own: the whole file is synced once before it is moved into place.
    db.exec(QStringLiteral("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF"));
    db.transaction(
        [&](Transaction& tx) {
            if (tx.userVersion() != kSpaceSchemaVersion)
                throw Refused{"another schema version"};
            const QList<RowMap> check = tx.query(QStringLiteral("PRAGMA quick_check"));
            if (check.size() != 1 || check.first().begin()->second.toString() != QLatin1String("ok"))
                throw Refused{"damaged"};
            if (tx.scalar(QStringLiteral("SELECT max(version) FROM migration_history")).toLongLong()
                != kSpaceSchemaVersion)
                throw Refused{"history of another version"};
            if (!SpaceImporter::isEmpty(tx))
                throw Refused{"holds business rows"};
            tx.execute(QStringLiteral("UPDATE migration_history SET applied_at = ?"), {clock.now()});
        },
        TransactionMode::Exclusive);
    // The write-ahead log a space works in, switched on here where the switch costs no syncs of
    // its own (at the open it costs a journalled write). Where the file system cannot keep a log,
    // the copy stays in its rollback journal and the open decides as for any file.
    db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
}

// Moves the copy into place unless something is there by now: another start of the program may
// have created the space meanwhile, and its file is never replaced.
bool moveIntoPlace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a hard link fails just the same when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

QString installedSpaceModel()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELORIN_SPACE_MODEL));
}

bool createSpaceFromModel(const QString& path, const QString& model, const Clock& clock)
{
    const QByteArray target = native(path);
    if (model.isEmpty() || target.isEmpty() || exists(target) || exists(target + "-journal") || exists(target + "-wal"))
        return false;
    const std::optional<QByteArray> bytes = readModel(model);
    if (!bytes || !wholeDatabaseFile(*bytes)) {
        qCWarning(lcSpaceModel, "create space from model: %s", bytes ? "not a whole database file" : "unreadable");
        return false;
    }
    const QString copy =
        path + QStringLiteral(".model-") + QString::number(QRandomGenerator::global()->generate64(), 16)
        + QStringLiteral(".tmp");
    const QByteArray temporary = native(copy);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool placed = false;
    try {
        if (writeAll(fd, *bytes)) {
            checkAndStamp(copy, clock);
            // Closed, the copy is whole in its one file: nothing of it is left in a log beside it.
            placed = !exists(temporary + "-wal") && ::fsync(fd) == 0 && moveIntoPlace(temporary, target);
        }
    } catch (const Refused& refused) {
        qCWarning(lcSpaceModel, "create space from model: %s", refused.reason);
    } catch (const std::exception&) {
        qCWarning(lcSpaceModel, "create space from model: the copy failed");
    }
    ::close(fd);
    // Gone in every case: moved into place, or discarded with whatever SQLite left beside it.
    ::unlink(temporary.constData());
    for (const char* beside : {"-journal", "-wal", "-shm"})
        ::unlink(QByteArray(temporary + beside).constData());
    return placed;
}

void writeSpaceModel(const QString& path)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    QFile::remove(temporary + QStringLiteral("-journal"));
    {
        Database db = openMigratedDatabase(temporary, spaceMigrations(), kSpaceSchemaVersion, {}, ZeroClock());
        // Free pages the rebuilding migrations left are dropped: a smaller file to copy.
        db.exec(QStringLiteral("VACUUM"));
    }
    // A file of the program, readable by everyone as it is once installed (the databases the chain
    // makes are their owner's alone).
    if (::chmod(native(temporary).constData(), 0644) != 0
        || std::rename(native(temporary).constData(), native(path).constData()) != 0)
        throw std::runtime_error("writeSpaceModel: the model could not be moved into place");
}

} // namespace velorin
