/*
 * Builds the attachment store first and hands it to the backup service, so attachments_ must stay
 * declared before service_ in the class.
 */
#include "application/workspace/local_space_backup.h"

namespace velorin {

LocalSpaceBackup::LocalSpaceBackup(Database& database, QString filesRoot, const Clock& clock, IdSource& ids,
                                   LocalBackupService::TemporaryDirectory temporaryDirectory)
    : attachments_([filesRoot] { return filesRoot; }, clock, ids),
      service_(database, attachments_, LocalBackupFiles(), std::move(temporaryDirectory), clock)
{
}

} // namespace velorin
