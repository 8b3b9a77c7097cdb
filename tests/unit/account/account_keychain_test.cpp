// The saved session in the Secret Service (gnome-keyring on the private bus of the test run): the
// next start restores it without network, and no token or password reaches a file or a log line.

#include "application/account/supabase_account_auth_gateway.h"
#include "platform/clock.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/manual_timer_source.h"
#include "support/printers.h"
#include "support/secret_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Guards logLines and the list it points to, because Qt calls a message handler on whichever
// thread logs.
QMutex logMutex;
QStringList* logLines = nullptr;
QtMessageHandler previousHandler = nullptr;

// Appends the text under the lock, then passes the message on to the handler that was installed
// before. The inner block ends the lock first, so the mutex is not held while the other handler
// runs.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&logMutex);
        if (logLines)
            logLines->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Reads every file below the folder whole and compares raw bytes. Hidden and System are needed
// because Files alone leaves out dot files; a file that cannot be opened is passed over.
QStringList filesContaining(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

class AccountKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = test::ensureSecretService();
        if (!why.isEmpty())
            GTEST_SKIP() << "no Secret Service: " << why.toStdString();
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        config = std::make_unique<SupabaseAccountConfig>(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
        // Set before the handler goes in, so the first message it receives is already kept.
        logLines = &lines;
        previousHandler = qInstallMessageHandler(collect);
        // Turns on all levels of the velorin categories, debug included, so that the search for
        // secrets covers those lines too.
        QLoggingCategory::setFilterRules(QStringLiteral("velorin.*=true"));
    }

    void TearDown() override
    {
        // Takes collect out before the pointer is cleared, as lines dies with the fixture. This
        // also runs after a skipped SetUp; previousHandler may then be null, which gives Qt its
        // default handler back.
        qInstallMessageHandler(previousHandler);
        QMutexLocker lock(&logMutex);
        logLines = nullptr;
    }

    // Each call builds a new gateway and session store over the same keychain and storage key, so
    // a second gateway can know the first one's session only from what was saved.
    std::unique_ptr<SupabaseAccountAuthGateway> gateway()
    {
        return std::make_unique<SupabaseAccountAuthGateway>(
            *config, std::make_unique<SecureAccountSessionStore>(keychain, config->sessionStorageKey()),
            SystemClock::instance(), timers);
    }

    test::LocalBackend backend;
    std::unique_ptr<SupabaseAccountConfig> config;
    KeychainSecureStore keychain;
    test::ManualTimerSource timers;
    QStringList lines;
};

TEST_F(AccountKeychainTest, TheNextStartRestoresTheSessionWithoutNetworkAndNothingSecretIsWritten)
{
    const QString password = QStringLiteral("keychain-password-417");
    AccountIdentity identity;
    {
        auto first = gateway();
        test::await(first->initialize());
        identity = test::await(first->signUp(QStringLiteral("kai@example.com"), password)).identity.value();
        // Disposes without signing out, so the entry stays in the keychain for the next gateway.
        test::await(first->dispose());
    }
    // Reads past the gateway to learn the real tokens, which serve below as expected value and as
    // search needles.
    const std::optional<QString> saved = test::await(keychain.read(config->sessionStorageKey()));
    ASSERT_TRUE(saved.has_value());
    const JsonObject session = JsonValue::parse(*saved).toObject().value(QStringLiteral("session")).toObject();
    const QString accessToken = session.value(QStringLiteral("access_token")).toString();
    const QString refreshToken = session.value(QStringLiteral("refresh_token")).toString();

    // No network on the next start: every authentication request is dropped.
    backend.setFaults(JsonArray{JsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/token")},
                                           {QStringLiteral("action"), QStringLiteral("drop")},
                                           {QStringLiteral("times"), 100}}});
    auto next = gateway();
    test::await(next->initialize());
    EXPECT_EQ(next->status(), (AccountAuthStatus{identity, std::nullopt, true}));
    // The same token as the saved one, so no refresh has replaced it.
    EXPECT_EQ(test::await(next->accessTokenFor(identity)), accessToken);

    for (const QString& secret : {accessToken, refreshToken, password}) {
        const QByteArray needle = secret.toUtf8();
        EXPECT_EQ(filesContaining(QDir::homePath(), needle), QStringList());
        // Searched separately because the cache folder can be set to a place outside the home
        // folder.
        EXPECT_EQ(filesContaining(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), needle),
                  QStringList());
        // Threads may still log while the list is read. The lock ends with each round, so collect
        // can append again during the sign-out.
        QMutexLocker lock(&logMutex);
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }

    // Signing out, unlike dispose, has to remove the saved entry.
    test::await(next->signOut());
    EXPECT_EQ(test::await(keychain.read(config->sessionStorageKey())), std::nullopt);
}

} // namespace
