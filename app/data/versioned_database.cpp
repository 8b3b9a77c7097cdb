#include "data/versioned_database.h"

#include "platform/errors.h"
#include "platform/private_files.h"

namespace velorin {

QString newerSchemaText()
{
    return QStringLiteral("数据文件来自更新版本的 Velorin，当前版本无法打开；原资料未更改。");
}

Database openVersionedDatabase(const QString& path, const SchemaSteps& steps)
{
    // The program's databases hold the student's data: theirs alone, with the files beside them.
    preparePrivateDatabase(path);
    Database db = Database::open(path);
    if (steps.configure)
        steps.configure(db);
    const int stored = db.userVersion();
    if (stored == steps.version)
        return db;
    if (stored > steps.version || stored < 0)
        throw StateError(newerSchemaText());
    db.transaction(
        [&](Transaction& tx) {
            // Read again inside the lock: another connection may have upgraded meanwhile.
            const int current = tx.userVersion();
            if (current == steps.version)
                return;
            if (current > steps.version || current < 0)
                throw StateError(newerSchemaText());
            if (current == 0) {
                if (steps.create)
                    steps.create(tx);
            } else if (steps.upgrade) {
                steps.upgrade(tx, current);
            }
            tx.exec(QStringLiteral("PRAGMA user_version = ") + QString::number(steps.version));
        },
        TransactionMode::Exclusive);
    return db;
}

} // namespace velorin
