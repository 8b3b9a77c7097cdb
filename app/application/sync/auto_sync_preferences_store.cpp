/*
 * Keeps the automatic-sync switch in a small JSON file. Reading accepts one exact shape and
 * reports a refusal by exception instead of guessing a value; writing builds a complete temporary
 * file and renames it over the old one, so a failed write leaves the earlier setting in place.
 */
#include "application/sync/auto_sync_preferences_store.h"

#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace velorin {

FileAutoSyncPreferencesStore::FileAutoSyncPreferencesStore(QString path, IdSource& ids)
    : path_(std::move(path)), ids_(ids)
{
}

AutoSyncPreferences FileAutoSyncPreferencesStore::read()
{
    QFile file(path_);
    if (!file.exists())
        return AutoSyncPreferences{false};
    // Left open to others by an earlier version: the student's alone from now on.
    narrowPrivateFile(path_);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Automatic sync preferences unreadable"));
    // One byte past the limit is enough to tell: 1024 bytes pass, while a longer file yields 1025
    // and is refused without being read whole.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        throw FormatError(QStringLiteral("Automatic sync preferences too large"));
    const QString invalid = QStringLiteral("Invalid automatic sync preferences");
    JsonValue value;
    try {
        value = JsonValue::parseUtf8(bytes);
    } catch (const FormatError&) {
        throw FormatError(invalid);
    }
    // Exactly two members, so an object with an additional one is refused even if both known ones
    // are valid.
    if (!value.isObject() || value.toObject().size() != 2)
        throw FormatError(invalid);
    const JsonValue version = value.toObject().value(QStringLiteral("schema_version"));
    const JsonValue enabled = value.toObject().value(QStringLiteral("enabled"));
    if (!version.isInteger() || version.toInteger() != 1 || !enabled.isBool())
        throw FormatError(invalid);
    return AutoSyncPreferences{enabled.toBool()};
}

void FileAutoSyncPreferencesStore::write(AutoSyncPreferences preferences)
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!makePrivateFolder(folder))
        throw StateError(QStringLiteral("Automatic sync preferences folder not created"));
    const QString temporary = path_ + QLatin1Char('.') + ids_.newId() + QStringLiteral(".tmp");
    const QByteArray text = JsonValue(JsonObject{{QStringLiteral("schema_version"), 1},
                                                 {QStringLiteral("enabled"), preferences.enabled}})
                                .toUtf8();
    bool written = false;
    {
        // NewOnly refuses a name that already exists. The short write and the flush are checked
        // here, and the block closes the file before it is renamed.
        QFile file(temporary);
        written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFilePermissions) && file.write(text) == text.size()
                  && file.flush();
    }
    // rename(2) replaces the target in one step, which QFile::rename does not.
    if (written)
        written = std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path_).constData()) == 0;
    // After a successful rename the temporary name is gone, so this clears up only after a
    // failure.
    if (QFile::exists(temporary))
        QFile::remove(temporary);
    if (!written)
        throw StateError(QStringLiteral("Automatic sync preferences not saved"));
}

} // namespace velorin
