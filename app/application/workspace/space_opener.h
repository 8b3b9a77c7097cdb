#pragma once

#include "models/workspace/data_space.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace velorin {

class CloudOperations;
class DataSpaceStore;
class ReminderGateway;
class WorkspaceBundle;
class WorkspaceParts;

// Opens a data space as one WorkspaceBundle: its database, the three views read once (while a
// worker checks the rows' owner and references), then reminders, backup, cloud sync (account
// spaces) and sync preparation. What was built before a failing step is closed again, so a failed
// opening leaves nothing open. At start-up the opening comes in two steps, so that the first page
// is drawn before the checks read the whole space: openViews, then finishOpen.
class SpaceOpener : public QObject {
    Q_OBJECT
public:
    // The store, parts, gateway and cloud operations must outlive the opener.
    SpaceOpener(DataSpaceStore& store, WorkspaceParts& parts, ReminderGateway& reminderGateway, CloudOperations& cloud);
    ~SpaceOpener() override;

    // Throws a state error with unreadableSpaceText() when a view cannot be read.
    QCoro::Task<std::shared_ptr<WorkspaceBundle>> open(DataSpace space);
    // The database and the views, read as open() reads them; the guards, the owner checks and the
    // services are still to come. Nothing may write to the space until finishOpen has ended.
    QCoro::Task<std::shared_ptr<WorkspaceBundle>> openViews(DataSpace space);
    // The guards and owner checks of a bundle from openViews, then its services. A failure is
    // thrown with the sentence open() gives it; the caller then discards the bundle.
    QCoro::Task<> finishOpen(std::shared_ptr<WorkspaceBundle> bundle);
    // Closes a bundle that will not be used; a failure is logged under the operation's name.
    static QCoro::Task<> discard(std::shared_ptr<WorkspaceBundle> bundle, const char* operation);

    static QString unreadableSpaceText();

private:
    // Guarded: with the owner guards, the write gate and the notification ids reserved.
    std::shared_ptr<WorkspaceBundle> openDatabase(const DataSpace& space, bool guarded);
    static QCoro::Task<> checkOwner(std::shared_ptr<WorkspaceBundle> bundle);
    QCoro::Task<> readViews(std::shared_ptr<WorkspaceBundle> bundle);
    // The last step of an opening, run unless an earlier one failed; a failure closes the bundle
    // again and is thrown.
    static QCoro::Task<std::shared_ptr<WorkspaceBundle>> endOpening(std::shared_ptr<WorkspaceBundle> bundle,
                                                                    std::exception_ptr failure,
                                                                    std::function<void()> last);
    // Throws unless the opener is still there and every view was read.
    static void requireViewsRead(const QPointer<SpaceOpener>& self, const WorkspaceBundle& bundle);
    void buildViews(WorkspaceBundle& bundle);
    QCoro::Task<> loadViews(WorkspaceBundle& bundle);
    void buildServices(const std::shared_ptr<WorkspaceBundle>& bundle);

    DataSpaceStore& store_;
    WorkspaceParts& parts_;
    ReminderGateway& reminderGateway_;
    CloudOperations& cloud_;
};

} // namespace velorin
