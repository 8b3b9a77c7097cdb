#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace velorin {

class AccountSession;
class FileWindowCloser;
struct WorkspaceState;

// Runs the workspace's operations one at a time: refuses a second while one runs, shows one
// Chinese sentence per failure, locks the workspace when the open space no longer belongs to the
// sign-in, and then moves to the offline space if a change of the sign-in asked for that while
// the operation ran.
class WorkspaceOperationRunner : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<>()>;

    // switchOffline starts the move to the offline space without waiting for it.
    WorkspaceOperationRunner(WorkspaceState& state, const AccountSession& session, const FileWindowCloser& files,
                             std::function<void()> switchOffline);
    ~WorkspaceOperationRunner() override;

    // False when refused or failed; never throws.
    QCoro::Task<bool> perform(Operation operation);

    // The sign-in changed under an account space: moves to the offline space now, or once the
    // running operation ends.
    void switchOfflineWhenFree();
    // Starts the move asked for while the workspace was busy, once it is free and still locked;
    // forgets it once the offline space is open and unlocked.
    void switchOfflineIfPending();

    // The failure's own sentence when it is one the user should read, else genericFailureText().
    static QString errorText(std::exception_ptr failure);
    static QString genericFailureText();

private:
    void lockCheck();

    WorkspaceState& state_;
    const AccountSession& session_;
    const FileWindowCloser& files_;
    std::function<void()> switchOffline_;
    bool pendingOffline_ = false;
};

} // namespace velorin
