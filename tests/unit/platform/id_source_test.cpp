#include "platform/id_source.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using velorin::RandomIdSource;

// Ids are drawn from a buffer of random bytes: past several refills they keep the v4 form and
// never repeat, also between threads.
TEST(RandomIdSource, GivesDistinctLowerCaseVersionFourUuids)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    constexpr int kPerThread = 2000;
    QStringList other;
    std::thread worker([&other] {
        for (int i = 0; i < kPerThread; ++i)
            other.append(RandomIdSource::instance().newId());
    });
    QStringList here;
    for (int i = 0; i < kPerThread; ++i)
        here.append(RandomIdSource::instance().newId());
    worker.join();
    QSet<QString> seen;
    for (const QString& id : here + other) {
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2 * kPerThread);
}
