#pragma once

#include "models/workspace/data_space.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace velorin {

class AccountSession;
class AsyncEvent;
class AutoSyncCoordinator;
class DataSpaceStore;
class FileWindowCloser;
class ReminderCoordinator;
class SpaceIdleWait;
class SpaceOpener;
class WorkspaceBundle;
struct WorkspaceState;

// Installs a data space as the open one. A switch shuts the old space's file windows,
// notifications and writes off before the new space becomes active; when it fails before the new
// space is installed, the old one is restored step by step, and the workspace locks if any step
// fails. Once a space is installed its reminders and automatic sync start, even when closing the
// old space fails.
class SpaceSwitcher : public QObject {
    Q_OBJECT
public:
    using EndOfFrame = std::function<QCoro::Task<>()>;

    SpaceSwitcher(WorkspaceState& state, const AccountSession& session, DataSpaceStore& store, SpaceOpener& opener,
                  FileWindowCloser& files, SpaceIdleWait& idle, ReminderCoordinator& reminders,
                  AutoSyncCoordinator& autoSync, EndOfFrame endOfFrame);
    ~SpaceSwitcher() override;

    // Opens the space the registry names if it still belongs to the sign-in, else the offline
    // space, and makes the workspace ready. The space's first page is shown, and drawn, before its
    // owner checks run; a space that fails them is taken down again and their failure thrown.
    QCoro::Task<> openAtStartup();
    // Completes once the last openAtStartup has ended (at once when none ran).
    QCoro::Task<> startEnded();
    // The start's owner checks wait for the release, when held, instead of the end of the frame
    // that shows the space; a release without a hold does nothing.
    void holdChecksUntilShown();
    void releaseChecks();
    QCoro::Task<> switchTo(DataSpace target);
    // Starts the reminders and automatic sync of the open space, if it belongs to the sign-in.
    void startSpaceServices();

private:
    QCoro::Task<> resumeOpenSpace(std::shared_ptr<WorkspaceBundle> open, DataSpace target);
    QCoro::Task<> leave(std::shared_ptr<WorkspaceBundle> old);
    void install(const std::shared_ptr<WorkspaceBundle>& fresh, const DataSpace& target);
    QCoro::Task<> abandon(std::shared_ptr<WorkspaceBundle> fresh, std::shared_ptr<WorkspaceBundle> old);
    QCoro::Task<> closeAfterInstall(std::shared_ptr<WorkspaceBundle> old);
    void restoreAfterFailedSwitch(const std::shared_ptr<WorkspaceBundle>& old);
    bool reactivate(const WorkspaceBundle& old);
    bool reopen(WorkspaceBundle& old);
    void shutOff(WorkspaceBundle& old);

    WorkspaceState& state_;
    const AccountSession& session_;
    DataSpaceStore& store_;
    SpaceOpener& opener_;
    FileWindowCloser& files_;
    SpaceIdleWait& idle_;
    ReminderCoordinator& reminders_;
    AutoSyncCoordinator& autoSync_;
    EndOfFrame endOfFrame_;
    std::shared_ptr<AsyncEvent> finishing_;
    std::shared_ptr<AsyncEvent> pageShown_;
};

} // namespace velorin
