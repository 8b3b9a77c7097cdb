#pragma once

#include "application/workspace/space_controller.h"
#include "data/sync/sqlite_sync_preparation_repository.h"
#include "models/backup/local_backup_result.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

// The backup service of a data space as the inventory page uses it: the user picks the file;
// none when the user cancelled. Failures keep their own sentence when they are format or state
// errors.
class SyncBackupService {
public:
    virtual ~SyncBackupService() = default;
    virtual QCoro::Task<std::optional<LocalBackupResult>> exportBackup() = 0;
    virtual QCoro::Task<std::optional<LocalBackupResult>> verifyBackup() = 0;
};

// The local data inventory of the open data space, with the export and the verification of a
// backup; nothing on this path writes to the database.
class SyncPreparationController final : public SpaceController {
    Q_OBJECT
public:
    SyncPreparationController(SyncBackupService& backup, SqliteSyncPreparationRepository& repository);
    // The running program's form: the controller keeps the space's inventory reader.
    SyncPreparationController(SyncBackupService& backup, std::unique_ptr<SqliteSyncPreparationRepository> repository);

    bool busy() const override { return busy_; }
    bool disposed() const { return disposed_; }
    const std::optional<SyncPreparationSnapshot>& snapshot() const { return snapshot_; }
    const std::optional<LocalBackupResult>& lastExport() const { return lastExport_; }
    const std::optional<LocalBackupResult>& lastVerify() const { return lastVerify_; }
    const std::optional<QString>& message() const { return message_; }

    // Ignored while busy or disposed.
    QCoro::Task<> load();
    // False when refused, cancelled or failed (the reason in message).
    QCoro::Task<bool> exportBackup();
    QCoro::Task<bool> verifyBackup();
    void dispose() override;

private:
    struct BackupAttempt {
        std::optional<LocalBackupResult> result;
        std::exception_ptr failure;
    };
    using BackupCall = QCoro::Task<std::optional<LocalBackupResult>> (SyncBackupService::*)();

    void notify();
    // Busy while the backup service runs the call; its result, or the error it threw.
    QCoro::Task<BackupAttempt> attempt(BackupCall call);

    SyncBackupService& backup_;
    std::unique_ptr<SqliteSyncPreparationRepository> ownedRepository_;
    SqliteSyncPreparationRepository& repository_;
    bool busy_ = false;
    bool disposed_ = false;
    std::optional<SyncPreparationSnapshot> snapshot_;
    std::optional<LocalBackupResult> lastExport_;
    std::optional<LocalBackupResult> lastVerify_;
    std::optional<QString> message_;
};

} // namespace velorin
