// velorin-reminder-agent: keeps the planner's scheduled notifications and fires them while the
// planner is closed. Started by the planner (over D-Bus) when it needs it, and at login by its
// autostart entry, where it ends at once unless reminders are queued; it ends itself once nothing
// is queued and no planner runs.
#include "program_watch.h"
#include "reminder_agent.h"
#include "wake_timer.h"

#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/timer_source.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcMain, "velorin.agent")

QString defaultQueueFile()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(QDir(data).filePath(QStringLiteral("Velorin"))).filePath(QStringLiteral("reminder-queue.json"));
}

// Ends the event loop with that status. Queued: a start that fails before the loop runs (a queue
// file that cannot be read fails at once) must still end the process instead of leaving it
// running without its bus name.
void quit(int status)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

// A newer version installed over this one takes the reminders over; this one then ends.
QCoro::Task<> handOver(velorin::agent::ReminderAgent* agent)
{
    auto handing = agent->handOver();
    if (co_await handing)
        quit(0);
}

QCoro::Task<> run(velorin::agent::ReminderAgent* agent, bool atLogin)
{
    using Result = velorin::agent::ReminderAgent::StartResult;
    const Result result = co_await agent->start(atLogin);
    if (result == Result::alreadyRunning) {
        qCInfo(lcMain, "Another reminder agent already runs for this session.");
        quit(0);
    } else if (result == Result::nothingQueued) {
        qCInfo(lcMain, "No reminders queued; the reminder agent is not needed.");
        quit(0);
    } else if (result != Result::started) {
        quit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorin-reminder-agent"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fires Velorin's reminders while the planner is closed."));
    parser.addHelpOption();
    const QCommandLineOption queueFile(QStringLiteral("queue-file"), QStringLiteral("The queue file."),
                                       QStringLiteral("path"), defaultQueueFile());
    const QCommandLineOption capacity(
        QStringLiteral("capacity"), QStringLiteral("Most notifications kept pending (default 64)."),
        QStringLiteral("count"), QString::number(velorin::agent::ReminderQueue::kDefaultCapacity));
    const QCommandLineOption atLogin(QStringLiteral("login"),
                                     QStringLiteral("Started at login: ends at once unless reminders are queued."));
    parser.addOption(queueFile);
    parser.addOption(capacity);
    parser.addOption(atLogin);
    parser.process(app);

    bool numeric = false;
    const int keep = parser.value(capacity).toInt(&numeric);
    if (!numeric || keep < 1 || keep > 100000) {
        qCCritical(lcMain, "The capacity must be a whole number from 1 to 100000.");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCCritical(lcMain, "No session bus; the reminder agent cannot run.");
        return 1;
    }
    velorin::agent::TimerfdWakeTimer wakeTimer;
    if (!wakeTimer.valid())
        return 1;
    velorin::agent::ReminderAgent agent(bus, {parser.value(queueFile), keep}, velorin::SystemClock::instance(),
                                        wakeTimer);
    agent.endWhenIdle(velorin::TimerSource::system());
    QObject::connect(&agent, &velorin::agent::ReminderAgent::ended, &app, [] { quit(0); });
    velorin::startDetached(run(&agent, parser.isSet(atLogin)), "Starting the reminder agent");
    velorin::agent::ProgramWatch program(QCoreApplication::applicationFilePath());
    QObject::connect(&program, &velorin::agent::ProgramWatch::replaced, &app,
                     [&agent] { velorin::startDetached(handOver(&agent), "Handing the reminders over"); });
    // The session ends with its bus: an agent left without one could never be reached again.
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected()) {
            qCInfo(lcMain, "The session bus went away; the reminder agent stops.");
            QCoreApplication::exit(0);
        }
    });
    busCheck.start(std::chrono::seconds(5));
    return app.exec();
}
