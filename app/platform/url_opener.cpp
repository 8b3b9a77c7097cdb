#include "platform/url_opener.h"

#include "platform/async_event.h"
#include "platform/timer_source.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <unistd.h>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcOpener, "velorin.opener")

// What is being opened, for the log: never the URL itself, which names the student's files and
// pages.
const char* kindOf(const QUrl& url)
{
    return url.isLocalFile() ? "a file" : "a link";
}

// The first of the opener's end and the patience running out.
struct Verdict {
    std::shared_ptr<AsyncEvent> decided = std::make_shared<AsyncEvent>();
    bool opened = false;

    void decide(bool value)
    {
        if (decided->isSet())
            return;
        opened = value;
        decided->set();
    }
};

// Owned by the application, so that one still running when the program ends is released with
// it; but left running then: it may run the browser it started in the foreground, and a QProcess
// that is destroyed ends its process.
class OpenerProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~OpenerProcess() override
    {
        if (state() != NotRunning)
            setProcessState(NotRunning);
    }
};

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

QCoro::Task<bool> openExternally(QUrl url) { return openExternally(std::move(url), installedOpener()); }

QCoro::Task<bool> openExternally(QUrl url, UrlOpener opener)
{
    const char* kind = kindOf(url);
    const char* failure = "not opened";
    try {
        auto opening = opener ? opener(std::move(url)) : openUrlWith(std::move(url));
        if (co_await opening)
            co_return true;
    } catch (const std::exception&) {
        failure = "exception";
    } catch (...) {
        failure = "unknown exception";
    }
    qCWarning(lcOpener, "Opening %s failed (%s).", kind, failure);
    co_return false;
}

void installUrlOpener(UrlOpener opener) { installedOpener() = std::move(opener); }

QCoro::Task<bool> openUrlWith(QUrl url, OpenerProgram opener)
{
    const QString path =
        opener.program.contains(QLatin1Char('/')) ? opener.program : QStandardPaths::findExecutable(opener.program);
    if (path.isEmpty() || !url.isValid())
        co_return false;
    auto verdict = std::make_shared<Verdict>();
    // Not owned by the view that asked: a browser run in the foreground by the opener must not be
    // ended with it. It deletes itself when its process ends.
    auto* process = new OpenerProcess(QCoreApplication::instance());
    process->setProgram(path);
    // One argument, no shell.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A session of its own, as a detached start gives: closing the terminal the planner was
    // started from does not end the browser.
    process->setChildProcessModifier([] { ::setsid(); });
    QObject::connect(process, &QProcess::finished, process, [process, verdict](int code, QProcess::ExitStatus status) {
        verdict->decide(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, verdict](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        verdict->decide(false);
        process->deleteLater();
    });
    TimerSource& timers = opener.timers ? *opener.timers : TimerSource::system();
    const std::unique_ptr<TimerHandle> patience =
        timers.start(opener.patience, false, [verdict] { verdict->decide(true); });
    process->start();
    auto waiting = AsyncEvent::wait(verdict->decided);
    co_await waiting;
    co_return verdict->opened;
}

} // namespace velorin
