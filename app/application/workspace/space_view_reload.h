#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace velorin {

class AccountSession;
class WorkspaceBundle;
struct WorkspaceState;

// Reads the task, academic and personal views of the open space again after cloud data was
// written into its database, off the window's thread where the file allows it. Until a read
// succeeds the workspace keeps a reload pending, which stops editing and automatic sync, and
// shows why.
class SpaceViewReload : public QObject {
    Q_OBJECT
public:
    SpaceViewReload(WorkspaceState& state, const AccountSession& session);
    ~SpaceViewReload() override;

    // Clears the pending reload when every view read well; otherwise keeps it, sets the reload
    // message and throws a state error with it.
    QCoro::Task<> reload(std::shared_ptr<WorkspaceBundle> bundle);

    // Shown when a retried read could not even start.
    static QString retryFailedText();

private:
    WorkspaceState& state_;
    const AccountSession& session_;
};

} // namespace velorin
