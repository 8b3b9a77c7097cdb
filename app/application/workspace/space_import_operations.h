#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace velorin {

class AccountSession;
class DataSpaceStore;
class FileWindowCloser;
class IdSource;
class SpaceIdleWait;
class SpaceImportPreview;
class SpaceViewReload;
class VerifiedLocalBackup;
class WorkspaceOperationRunner;
class WorkspaceBundle;
struct WorkspaceState;

// The workspace's part of the first import into an empty account space: the preview of a copy
// of the offline space or of a picked offline backup, its cancellation and its commit, each run
// as one workspace operation. The commit waits for the space to be idle, closes file windows,
// holds reminders back while it writes and reads the views again afterwards.
class SpaceImportOperations : public QObject {
    Q_OBJECT
public:
    SpaceImportOperations(WorkspaceState& state, const AccountSession& session, FileWindowCloser& files,
                          SpaceIdleWait& idle, WorkspaceOperationRunner& runner, SpaceViewReload& viewReload,
                          DataSpaceStore& store, IdSource& ids);
    ~SpaceImportOperations() override;

    // Whether the open space may receive a first import now; throws the identity sentence when
    // the sign-in no longer owns it.
    bool canImportOffline() const;
    // Each is false when refused or failed, with the reason in the workspace's error.
    QCoro::Task<bool> previewOfflineCopy();
    QCoro::Task<bool> previewBackupImport();
    void cancelImportPreview();
    QCoro::Task<bool> confirmImport();

    static QString previewFirstText();
    static QString backupChangedText();
    static QString emptyAccountFirstText();
    static QString importedNotice();

private:
    QCoro::Task<> previewOfflineStep();
    QCoro::Task<> previewBackupStep();
    QCoro::Task<> confirmStep();
    QCoro::Task<> importStep(std::shared_ptr<WorkspaceBundle> bundle, std::shared_ptr<const SpaceImportPreview> preview,
                             std::shared_ptr<const VerifiedLocalBackup> previewed);
    void resumeReminders(const std::shared_ptr<WorkspaceBundle>& bundle) const;

    WorkspaceState& state_;
    const AccountSession& session_;
    FileWindowCloser& files_;
    SpaceIdleWait& idle_;
    WorkspaceOperationRunner& runner_;
    SpaceViewReload& viewReload_;
    DataSpaceStore& store_;
    IdSource& ids_;
};

} // namespace velorin
