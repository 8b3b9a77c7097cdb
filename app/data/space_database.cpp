#include "data/space_database.h"

#include "data/migrations/migrations.h"
#include "data/space_model.h"

namespace velorin {

Database initializeDatabase(const QString& path)
{
    return initializeDatabase(path, installedSpaceModel(), SystemClock::instance());
}

Database initializeDatabase(const QString& path, const QString& model, const Clock& clock)
{
    // The copy is an empty file at this version; the open below then finds nothing to migrate.
    if (!model.isEmpty())
        createSpaceFromModel(path, model, clock);
    return openSpaceDatabaseAt(path, kSpaceSchemaVersion, {}, clock);
}

} // namespace velorin
