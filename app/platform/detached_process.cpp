/*
 * Starts a detached program and follows it through a pidfd. A socket notifier turns the end of the
 * process into one finished signal, while running() polls the same descriptor without waiting.
 * When no pidfd could be opened, ended_ is true from the start and terminate() sends nothing.
 */
#include "platform/detached_process.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velorin {

namespace {

int openPidfd(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

} // namespace

std::unique_ptr<DetachedProcess> DetachedProcess::start(const QString& program, const QStringList& arguments)
{
    qint64 pid = 0;
    if (program.isEmpty() || !QProcess::startDetached(program, arguments, QString(), &pid) || pid <= 0)
        return nullptr;
    // A process that is already gone (and reaped) cannot be watched: it counts as ended.
    return std::unique_ptr<DetachedProcess>(new DetachedProcess(openPidfd(pid)));
}

DetachedProcess::DetachedProcess(int pidfd) : pidfd_(pidfd)
{
    if (pidfd_ < 0) {
        ended_ = true;
        // Deferred to the event loop, since a caller can connect to finished only after start()
        // has returned.
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(pidfd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { noteEnd(); });
}

DetachedProcess::~DetachedProcess()
{
    // The notifier is a child object that outlives this body, so it must stop watching before the
    // descriptor is closed.
    if (notifier_)
        notifier_->setEnabled(false);
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool DetachedProcess::running() const
{
    if (ended_)
        return false;
    // A pidfd becomes readable when its process ends.
    pollfd entry{pidfd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

void DetachedProcess::terminate()
{
    if (running())
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
}

void DetachedProcess::noteEnd()
{
    if (ended_)
        return;
    ended_ = true;
    // The pidfd stays readable after the end, so an enabled notifier would keep firing.
    notifier_->setEnabled(false);
    Q_EMIT finished();
}

} // namespace velorin
