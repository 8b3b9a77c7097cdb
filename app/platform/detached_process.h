#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace velorin {

// A program started detached, so that it outlives this one, and still watched: through a pidfd
// its end is seen although it is not our child, and a reused process id is never taken for it.
class DetachedProcess : public QObject {
    Q_OBJECT
public:
    // Null when the program could not be started.
    static std::unique_ptr<DetachedProcess> start(const QString& program, const QStringList& arguments = {});
    ~DetachedProcess() override;

    bool running() const;
    // Asks it to end (SIGTERM); nothing when it has ended already.
    void terminate();

Q_SIGNALS:
    // It ended (once); also emitted from the event loop when it ended before it was watched.
    void finished();

private:
    explicit DetachedProcess(int pidfd);
    void noteEnd();

    int pidfd_;
    bool ended_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velorin
