#include "quit_signals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQuitSignals, "velorin.host")

namespace velorin::host {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Shared with the handler, which may touch nothing else.
int pipeFds[2] = {-1, -1};
std::atomic<bool> received{false};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction previous[std::size(kSignals)];
bool handled[std::size(kSignals)];

void onQuitSignal(int number)
{
    if (received.exchange(true)) {
        // Already quitting: end now, the way this signal ends a program.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int savedErrno = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    Q_ASSERT(pipeFds[0] < 0);
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuitSignals, "Quit signals not handled (pipe failed, errno %d).", errno);
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    received = false;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    action.sa_flags = SA_RESTART;
    // While one handler runs the other signal waits, so exactly one of them is the first.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal this program was started with ignored (a background job's SIGINT) stays so.
        ::sigaction(kSignals[i], nullptr, &previous[i]);
        handled[i] = previous[i].sa_handler != SIG_IGN;
        if (handled[i])
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (handled[i])
            ::sigaction(kSignals[i], &previous[i], nullptr);
    }
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    received = false;
}

void QuitSignals::readPipe()
{
    char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1)
        Q_EMIT requested(int(static_cast<unsigned char>(byte)));
}

} // namespace velorin::host
