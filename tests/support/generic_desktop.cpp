/*
 * Steers xdg-open through environment variables of the test process and puts them back on
 * destruction. Every change goes through set, which records the old value first, and the
 * destructor replays that record. A child process sees the changes if it is started in between.
 */
#include "support/generic_desktop.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velorin::test {

GenericDesktop::GenericDesktop(const QString& folder, const QString& browsers)
{
    const QString mailcap = QDir(folder).filePath(QStringLiteral("mailcap"));
    QFile empty(mailcap);
    (void)empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
    set("XDG_CURRENT_DESKTOP", QByteArray("X-Generic"));
    // Without a display xdg-open asks neither the desktop's URL handlers nor its file types.
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    set("BROWSER", browsers.toLocal8Bit());
    // run-mailcap, where installed, reads only this empty list.
    set("MAILCAPS", mailcap.toLocal8Bit());
}

GenericDesktop::~GenericDesktop()
{
    // Backwards, so that for a variable set twice the oldest value is written last and wins.
    for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

bool GenericDesktop::available() { return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty(); }

void GenericDesktop::set(const char* name, const std::optional<QByteArray>& value)
{
    // An unset variable is saved as nullopt, distinct from an empty one, so that it ends up unset
    // again.
    saved_.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace velorin::test
