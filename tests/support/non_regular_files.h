#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <vector>

#include <sys/stat.h>

namespace velorin::test {

// Something a user can pick that is not a regular file.
struct NonRegularFile {
    const char* what;
    QString path;
};

// Makes in folder, each named with the extension so that checks by name let it through: a pipe
// nobody writes to (reading it would block for ever), a folder, a device (a link to /dev/zero,
// which never ends; making a device node needs privileges) and a link to a pipe.
inline std::vector<NonRegularFile> makeNonRegularFiles(const QString& folder, const QString& extension)
{
    QDir().mkpath(folder);
    const auto path = [&](const char* name) -> QString {
        return folder + u'/' + QLatin1String(name) + u'.' + extension;
    };
    const QString pipe = path("pipe");
    const QString target = folder + QStringLiteral("/target-pipe");
    const QString directory = path("folder");
    const QString device = path("device");
    const QString link = path("link");
    ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
    ::mkfifo(QFile::encodeName(target).constData(), 0600);
    QDir().mkpath(directory);
    QFile::link(QStringLiteral("/dev/zero"), device);
    QFile::link(target, link);
    return {{"a pipe", pipe}, {"a folder", directory}, {"a device", device}, {"a link to a pipe", link}};
}

} // namespace velorin::test
