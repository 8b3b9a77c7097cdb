#pragma once

#include <QFileDevice>
#include <QString>

namespace velorin {

// Files the program keeps for the student are theirs alone: its folders 0700, its files 0600.
// Only what the running user owns is changed, never through a symbolic link, and a mode that
// cannot be changed never fails the work that asked for it.

// For new files opened through QFile.
inline constexpr QFileDevice::Permissions kPrivateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folder 0700, with any missing parent 0700 as well; folders that exist are left as
// they are (a folder that is the program's own is narrowed by its owner with narrowPrivateFolder).
// False when no folder stands at the path afterwards.
bool makePrivateFolder(const QString& path);

// Takes the group's and others' rights off the folder or the regular file at the path, when one
// stands there and is the running user's (a link, or anything else, stays as it is).
void narrowPrivateFolder(const QString& path);
void narrowPrivateFile(const QString& path);

// Before a database file of the program is opened: creates it empty 0600 when nothing stands at
// the path yet, else narrows it, and narrows its -wal, -shm and -journal files left by an earlier
// run. SQLite gives the files it creates beside a database the database's own mode, so every
// connection to the file then keeps them private. In-memory databases and URIs are left alone.
void preparePrivateDatabase(const QString& path);

// Before Qt's file dialog opens: the settings file Qt keeps for itself (QtProject.conf, where the
// dialog records the folders the student browsed) is created empty 0600 when missing, else
// narrowed. Qt rewrites it keeping the mode it found.
void keepQtSettingsPrivate();

} // namespace velorin
