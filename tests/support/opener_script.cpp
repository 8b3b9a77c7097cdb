/*
 * Writes a shell script that stands in for the program opening addresses, and reads back what it
 * was started with. The script and the object talk only through files beside it: the script leaves
 * its arguments and process id, and stop() creates the file that untilStopped() waits for. write()
 * and missing() first call forget(), which stops the earlier run and clears its traces.
 */
#include "support/opener_script.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velorin::test {

OpenerScript::OpenerScript(QString folder, QString name) : folder_(std::move(folder)), name_(std::move(name)) {}

OpenerScript::~OpenerScript()
{
    // The installed opener holds a pointer to this object, so it is taken out before the object
    // goes.
    if (installed_)
        installUrlOpener(nullptr);
    stop();
}

QString OpenerScript::file(const QString& suffix) const { return QDir(folder_).filePath(name_ + suffix); }

QByteArray OpenerScript::read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString OpenerScript::write(const QString& lines)
{
    forget();
    const QString path = file(QString());
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The count first, so that an address split into words shows.
    // Each write has its own stop file, so that stopping one run never leaves a later one going.
    script.write(QStringLiteral("#!/bin/sh\nstop='%1'\nprintf '%s\\n' \"$#\" \"$@\" > '%2'\necho $$ > '%3'\n%4\n")
                     .arg(file(QStringLiteral(".stop") + QString::number(run_)), file(QStringLiteral(".args")),
                          file(QStringLiteral(".pid")), lines)
                     .toUtf8());
    // Closed before it is run, as the system can refuse to execute a file still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    program_ = path;
    return path;
}

QString OpenerScript::missing()
{
    forget();
    program_ = file(QStringLiteral("-not-installed"));
    return program_;
}

UrlOpener OpenerScript::opener(std::chrono::milliseconds patience, TimerSource* timers)
{
    // program_ is read at each call, so a later write() or missing() also changes what an
    // installed opener starts.
    return [this, patience, timers](QUrl url) {
        return openUrlWith(std::move(url), OpenerProgram{program_, patience, timers});
    };
}

void OpenerScript::install(std::chrono::milliseconds patience, TimerSource* timers)
{
    installUrlOpener(opener(patience, timers));
    installed_ = true;
}

// It also ends when its folder goes, the stop file with it.
QString OpenerScript::untilStopped()
{
    return QStringLiteral("while [ -e \"$0\" ] && [ ! -e \"$stop\" ]; do sleep 0.05; done");
}

void OpenerScript::stop()
{
    QFile stopFile(file(QStringLiteral(".stop") + QString::number(run_)));
    (void)stopFile.open(QIODevice::WriteOnly);
}

bool OpenerScript::ran() const { return QFile::exists(file(QStringLiteral(".args"))); }

QStringList OpenerScript::arguments() const
{
    QStringList lines = QString::fromUtf8(read(file(QStringLiteral(".args")))).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first().isEmpty())
        return {};
    // Two arguments a and b are stored as "2", "a", "b", each with a line break, and split into
    // four entries with an empty last one. Only that one is removed, so an empty last argument
    // survives.
    const int count = lines.takeFirst().toInt();
    // printf ends every argument with a line break.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    EXPECT_EQ(count, lines.size()) << "an argument held a line break";
    return lines;
}

std::optional<qint64> OpenerScript::pid() const
{
    const QByteArray text = read(file(QStringLiteral(".pid"))).trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // A missing or still empty file fails the conversion and gives no id.
    return ok && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

void OpenerScript::forget()
{
    stop();
    // The old script polls the old number's stop file, just created; the next script gets a name
    // of its own.
    ++run_;
    QFile::remove(file(QStringLiteral(".args")));
    QFile::remove(file(QStringLiteral(".pid")));
}

} // namespace velorin::test
