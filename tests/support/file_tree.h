#pragma once

// The files below a folder, for tests that compare what an install or a package put there.

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace velorin::test {

// Every file below root, hidden ones too, as paths relative to it, sorted.
inline QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace velorin::test
