#pragma once

// Signals for the processes a test started. A QProcess that has ended reports a process id of 0,
// and kill(0, …) would signal the whole process group, ctest and CI with it; a pid of -1 is every
// process the user may signal. These helpers signal only a child that is still running.

#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace velorin::test {

// Sends `signal` to `process` if it is still running; false when it has already ended (or never
// started), in which case nothing is signalled.
inline bool signalRunningChild(QProcess& process, int signal)
{
    if (process.state() != QProcess::Running)
        return false;
    const qint64 pid = process.processId();
    if (pid <= 1)
        return false;
    return ::kill(pid_t(pid), signal) == 0;
}

// For a process that is not this test's QProcess (one the bus or a helper started, whose id the
// test has read): never a group, never every process, never the test itself.
inline bool signalProcessById(qint64 pid, int signal)
{
    if (pid <= 1 || pid == qint64(::getpid()))
        return false;
    return ::kill(pid_t(pid), signal) == 0;
}

} // namespace velorin::test
