#include "data/space_database.h"

#include "data/migrations/migrations.h"

namespace velorin {

Database initializeDatabase(const QString& path)
{
    return openSpaceDatabaseAt(path, kSpaceSchemaVersion);
}

} // namespace velorin
