#pragma once

#include "application/workspace/workspace_parts.h"
#include "data/attachments/local_attachment_store.h"
#include "data/backup/local_backup_service.h"

namespace velorin {

class Clock;
class IdSource;

// The backup service of one open space in the running program: the space's attachment files, the
// host's atomic writer and the program's work folder.
class LocalSpaceBackup final : public SpaceBackup {
public:
    LocalSpaceBackup(Database& database, QString filesRoot, const Clock& clock, IdSource& ids,
                     LocalBackupService::TemporaryDirectory temporaryDirectory);

    QCoro::Task<std::optional<LocalBackupResult>> exportBackup() override { return service_.exportBackup(); }
    QCoro::Task<std::optional<LocalBackupResult>> verifyBackup() override { return service_.verifyBackup(); }
    QCoro::Task<std::optional<VerifiedLocalBackup>> readForImport(std::optional<QString> path) override
    {
        return service_.readForImport(std::move(path));
    }

    LocalBackupService& service() { return service_; }

private:
    LocalAttachmentStore attachments_;
    LocalBackupService service_;
};

} // namespace velorin
