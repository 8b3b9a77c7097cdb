/*
 * Keeps the update preferences as one size-limited JSON file. A missing file reads as default
 * preferences, while an oversized or unreadable one throws. Writes go to a temporary file that
 * then replaces the target, so a reader finds either the old or the new content. The coroutine
 * methods do their file work without suspending, and failures reach the caller as exceptions.
 */
#include "application/updates/app_update_preferences_store.h"

#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace velorin {

FileAppUpdatePreferencesStore::FileAppUpdatePreferencesStore(QString origin, std::function<QString()> directory,
                                                             IdSource& ids)
    : origin_(std::move(origin)), directory_(std::move(directory)), ids_(ids)
{
}

// The directory function is called again for each path, so its answer is not cached here.
QString FileAppUpdatePreferencesStore::path() const { return QDir(directory_()).filePath(kFileName); }

QCoro::Task<AppUpdatePreferences> FileAppUpdatePreferencesStore::read() { co_return readNow(); }

QCoro::Task<> FileAppUpdatePreferencesStore::write(AppUpdatePreferences preferences)
{
    writeNow(preferences);
    co_return;
}

AppUpdatePreferences FileAppUpdatePreferencesStore::readNow() const
{
    const QString target = path();
    QFile file(target);
    if (!file.exists())
        return AppUpdatePreferences();
    // Left open to others by an earlier version: the student's alone from now on.
    narrowPrivateFile(target);
    const QString tooLarge = QStringLiteral("Update preferences too large");
    if (file.size() > kMaxBytes)
        throw FormatError(tooLarge);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Update preferences unreadable"));
    // The file may grow between the size check and the read.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    // One byte more than allowed was requested, which tells a file exactly at the limit from one
    // above it.
    if (bytes.size() > kMaxBytes)
        throw FormatError(tooLarge);
    return AppUpdatePreferences::fromJson(JsonValue::parseUtf8(bytes), origin_);
}

void FileAppUpdatePreferencesStore::writeNow(const AppUpdatePreferences& preferences) const
{
    const QString target = path();
    if (!makePrivateFolder(QFileInfo(target).absolutePath()))
        throw StateError(QStringLiteral("Update preferences folder not created"));
    // Placed beside the target because rename works only within one file system; the new id keeps
    // separate writes from sharing a temporary file.
    const QString temporary = target + QLatin1Char('.') + ids_.newId() + QStringLiteral(".tmp");
    const QByteArray text = preferences.toJson().toUtf8();
    bool written = false;
    {
        QFile file(temporary);
        // NewOnly refuses an existing file. flush() hands Qt's buffer to the system before fsync()
        // forces it to disk, so the rename cannot publish content that is not yet stored. The
        // first failing step skips the rest, and the block closes the file before the rename.
        written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFilePermissions) && file.write(text) == text.size()
                  && file.flush() && ::fsync(file.handle()) == 0;
    }
    // rename(2) replaces the target in one step, which QFile::rename does not.
    if (written)
        written = std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
    // After a successful rename the temporary name is gone, so this clears up only after a
    // failure, before the exception below.
    if (QFile::exists(temporary))
        QFile::remove(temporary);
    if (!written)
        throw StateError(QStringLiteral("Update preferences not saved"));
}

} // namespace velorin
