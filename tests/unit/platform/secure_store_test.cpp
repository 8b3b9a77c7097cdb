/*
 * Exercises the keychain-backed store through its awaited read, write and remove calls. The
 * fixture tests need a Secret Service and are skipped without one; they write under random keys
 * and remove what they wrote. A second group checks the opposite condition, no reachable service,
 * by starting this same test program again as a child with a bus address that leads nowhere. Both
 * groups search the files under the home folder for text that must not have been written there.
 */
#include "platform/secure_store.h"
#include "support/async.h"
#include "support/printers.h"
#include "support/secret_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

QString uniqueKey() { return QStringLiteral("velorin.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Every regular file under the folder whose bytes contain the text (UTF-8).
QStringList filesContaining(const QString& folder, const QString& text)
{
    QStringList found;
    const QByteArray needle = text.toUtf8();
    // Hidden is needed to see dot files and dot folders. Without FollowSymlinks the walk does not
    // descend into linked folders, so a link back to a parent cannot make it loop.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty answer means the service is ready; otherwise the skip here keeps the test body
        // from running.
        const QString why = test::ensureSecretService();
        if (!why.isEmpty())
            GTEST_SKIP() << "no Secret Service: " << why.toStdString();
    }

    KeychainSecureStore store;
};

TEST_F(SecureStoreTest, WritesReadsReplacesAndRemovesAnItem)
{
    const QString key = uniqueKey();
    EXPECT_EQ(test::await(store.read(key)), std::nullopt);
    test::await(store.write(key, QStringLiteral("第一个值")));
    EXPECT_EQ(test::await(store.read(key)).value_or(QString()), QStringLiteral("第一个值"));
    test::await(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(test::await(store.read(key)).value_or(QString()), QStringLiteral("second"));
    test::await(store.remove(key));
    EXPECT_EQ(test::await(store.read(key)), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(test::await(store.remove(key)));
}

TEST_F(SecureStoreTest, ItemsOfOtherServicesStayApart)
{
    const QString key = uniqueKey();
    KeychainSecureStore other(QStringLiteral("VelorinOther"));
    test::await(store.write(key, QStringLiteral("mine")));
    EXPECT_EQ(test::await(other.read(key)), std::nullopt);
    test::await(store.remove(key));
}

TEST_F(SecureStoreTest, NoSecretReachesAFileInTheClear)
{
    const QString key = uniqueKey();
    const QString secret = QStringLiteral("secret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::await(store.write(key, secret));
    // Searched before the remove below, while the item is still stored; the secret is random, so a
    // hit can only come from this test.
    EXPECT_EQ(filesContaining(QDir::homePath(), secret), QStringList());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        EXPECT_EQ(filesContaining(runtime, secret), QStringList());
    }
    test::await(store.remove(key));
}

// Run in a child process whose session bus address leads nowhere: every operation fails, and
// nothing falls back to a file.
TEST(SecureStoreWithoutService, ChildFailsEveryOperation)
{
    // In an ordinary run the variable is unset and the test skips itself, because the bus address
    // would then be the real one.
    if (qEnvironmentVariable("VELORIN_SECURE_STORE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child of WithoutAServiceEveryOperationFails";
    KeychainSecureStore store;
    EXPECT_THROW(test::await(store.write(QStringLiteral("velorin.test.none"), QStringLiteral("x"))), SecureStoreError);
    EXPECT_THROW(test::await(store.read(QStringLiteral("velorin.test.none"))), SecureStoreError);
    EXPECT_EQ(filesContaining(QDir::homePath(), QStringLiteral("velorin.test.none")), QStringList());
}

TEST(SecureStoreWithoutService, WithoutAServiceEveryOperationFails)
{
    QProcess child;
    // Setting an environment replaces the inherited one whole, so starting from a copy keeps HOME
    // and the rest for the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELORIN_SECURE_STORE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/velorin-test-bus"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecureStoreWithoutService.ChildFailsEveryOperation")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a child that skipped its test also exits with 0, but then reports
    // 0 passed tests.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
