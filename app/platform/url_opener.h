#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace velorin {

class TimerSource;

// How a URL is handed to the desktop: its opener program, and how long its verdict is awaited.
struct OpenerProgram {
    // Looked up on PATH unless it names a path.
    QString program = QStringLiteral("xdg-open");
    // An opener still running after this long runs the browser it started in the foreground
    // (as xdg-open does without a desktop): that counts as opened.
    std::chrono::milliseconds patience{10'000};
    // The system's timers when none.
    TimerSource* timers = nullptr;
};

// Runs the opener program on the URL (a web address or a local file's URL) and answers whether
// it was opened: a program that cannot be started, crashes or ends with a status other than 0
// has failed (xdg-open starts, finds no browser or application and exits with 3 or 4). Never
// blocks and never throws; the opener is never ended by this program, which may quit before it.
QCoro::Task<bool> openUrlWith(QUrl url, OpenerProgram opener = {});

// Opens a URL the student asked for, a web address in the browser or a local file's URL in the
// application for its type, and answers whether that worked, as openUrlWith does: every link
// and file of the program opens through here. It never throws: an opener that fails or throws
// counts as not opened, and every failure is logged here once (the operation and the kind of
// failure), so that callers only show their own sentence.
using UrlOpener = std::function<QCoro::Task<bool>(QUrl)>;
QCoro::Task<bool> openExternally(QUrl url);
// The same through the given opener (none: as above).
QCoro::Task<bool> openExternally(QUrl url, UrlOpener opener);
// Replaces the desktop's opener (tests); null restores it.
void installUrlOpener(UrlOpener opener);

} // namespace velorin
