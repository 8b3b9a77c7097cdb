#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QString>

namespace velorin::test {

// The secure store in memory, with switches that make it fail the way a locked or missing
// Secret Service does.
class FakeSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw SecureStoreError("read refused");
        if (!items.contains(key))
            co_return std::nullopt;
        co_return items.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        if (failWrites)
            throw SecureStoreError("write refused");
        items.insert(key, garbleWrites ? value + QStringLiteral("~") : value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failRemoves)
            throw SecureStoreError("remove refused");
        if (!keepOnRemove)
            items.remove(key);
        co_return;
    }

    QHash<QString, QString> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    // Stores something other than what was written (the read-back check must notice).
    bool garbleWrites = false;
    // Reports a removal but keeps the item.
    bool keepOnRemove = false;
    int reads = 0;
    int writes = 0;
};

} // namespace velorin::test
