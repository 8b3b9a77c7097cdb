#pragma once

#include "platform/url_opener.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velorin {
class TimerSource;
}

namespace velorin::test {

// A program the planner hands an address to, standing in for the desktop's opener (xdg-open) or
// for the browser the real opener starts: a shell script in the test's folder that records every
// argument on a line of its own and its process id, then runs the given shell lines ("exit 3",
// untilStopped()). A run still going when the object goes (one that runs the browser itself) ends
// by itself soon after.
class OpenerScript {
public:
    // The script and its records live in folder, under the given name.
    OpenerScript(QString folder, QString name = QStringLiteral("opener"));
    ~OpenerScript();
    OpenerScript(const OpenerScript&) = delete;
    OpenerScript& operator=(const OpenerScript&) = delete;

    // Writes the script with these lines, forgets the last run and makes it the program; answers
    // its path.
    QString write(const QString& lines);
    // Makes a path where no program is the program (an opener that cannot be started); answers it.
    QString missing();
    // The program's openers run the program as the platform runs the desktop's opener (the
    // patience on the timers, the system's when none): one for a caller to inject, or the one
    // every link and file of the program opens with until this object goes.
    UrlOpener opener(std::chrono::milliseconds patience = std::chrono::seconds(10), TimerSource* timers = nullptr);
    void install(std::chrono::milliseconds patience = std::chrono::seconds(10), TimerSource* timers = nullptr);
    // Shell lines that keep the script running, as an opener that runs the browser in the
    // foreground does, until the next write or forget or the end of this object.
    static QString untilStopped();

    // Whether it ran since the last write or forget, and the arguments it received.
    bool ran() const;
    QStringList arguments() const;
    // The running or last run's process id, none before it ran.
    std::optional<qint64> pid() const;
    // Stops a run that keeps going and forgets what it recorded.
    void forget();

private:
    QString file(const QString& suffix) const;
    static QByteArray read(const QString& path);

    void stop();

    QString folder_;
    QString name_;
    QString program_;
    int run_ = 0;
    bool installed_ = false;
};

} // namespace velorin::test
