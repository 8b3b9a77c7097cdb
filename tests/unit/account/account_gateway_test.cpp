// The account gateway against the local front and a real PostgreSQL, with the secure store in
// memory (the keychain itself is tested in account_keychain_test.cpp).

#include "account_refusal.h"
#include "application/account/supabase_account_auth_gateway.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_secure_store.h"
#include "support/local_backend.h"
#include "support/manual_timer_source.h"
#include "support/printers.h"
#include "support/test_tokens.h"
#include "support/workspace_fakes.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velorin;
using velorin::test::refusalOf;

namespace {

// Drives the account gateway through sign-up, sign-in, restoring, token renewal, sign-out and
// closing, and compares the published status, the client and the item in the fake store with what
// each step should leave. Most tests share a fixture whose backend, store and clock outlive the
// gateways built on them, so building a second gateway over the same store plays a restart of the
// program. Time moves through the fake clock and the manual timers, apart from the waits for real
// answers. The tests towards the end need no backend: they place hand-made items in the store, or
// hold back a removal while the gateway is destroyed.
const QString kPassword = QStringLiteral("password-1");

// A gateway over a store that outlives it, as one run of the program.
struct ProgramRun {
    // The gateway owns the session store wrapper, but the secure store beneath it belongs to the
    // caller. That is why a saved item survives the end of a run and can be found by the next one.
    ProgramRun(const SupabaseAccountConfig& config, test::FakeSecureStore& store, Clock& clock, TimerSource& timers)
        : gateway(config, std::make_unique<SecureAccountSessionStore>(store, config.sessionStorageKey()), clock, timers),
          published(&gateway, &AccountAuthGateway::statusChanged)
    {
    }
    // Must stay declared before the spy: members are built in this order and destroyed in reverse,
    // so the spy attaches to a finished gateway and is gone before the gateway is.
    SupabaseAccountAuthGateway gateway;
    // Records from construction on, so signals sent during initialize() would count too. Compare
    // its size with an earlier size rather than with zero.
    QSignalSpy published;
};

class AccountGatewayTest : public ::testing::Test {
protected:
    // Derived fixtures pass other options here, because the backend is built with the fixture and
    // cannot be switched over later in SetUp().
    explicit AccountGatewayTest(test::LocalBackend::Options options = {}) : backend(options) {}

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp() and keeps the test body from running, so no test meets
        // the config pointer while it is still null.
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        // Built here and not in the constructor, since the address and key come from the backend
        // and have a use once it is known to be ready.
        config = std::make_unique<SupabaseAccountConfig>(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
        // The backend issues tokens that end at a real time, while the gateway judges them by this
        // clock. Both have to start from the same moment, or a new token could look expired.
        clock.set(QDateTime::currentMSecsSinceEpoch());
    }

    // Returns after initialize() has finished, so a saved session has already been restored or
    // turned down when the test takes its first look at the status. Each call makes a new gateway
    // over the fixture's one store.
    std::unique_ptr<ProgramRun> start()
    {
        auto run = std::make_unique<ProgramRun>(*config, store, clock, timers);
        test::await(run->gateway.initialize());
        return run;
    }

    // Looks into the fake store directly, past the gateway. A missing key gives an empty string,
    // so isEmpty() in the tests means that nothing was saved or that it was removed.
    QString savedItem() const { return store.items.value(config->sessionStorageKey()); }

    // These members outlive every ProgramRun, which the tests hold as a local of the test body.
    // The gateway may therefore refer to the config, store, clock and timers for its whole life.
    test::LocalBackend backend;
    std::unique_ptr<SupabaseAccountConfig> config;
    test::FakeSecureStore store;
    test::FakeClock clock;
    test::ManualTimerSource timers;
};

TEST_F(AccountGatewayTest, SignsUpInAndOutAndKeepsTheSessionInTheStore)
{
    auto run = start();
    // Typed with surrounding blanks and capitals on purpose: the identity below must carry the
    // trimmed, lower-case form, and the later sign-in with that form must reach the same account.
    const AccountSignUpResult created =
        test::await(run->gateway.signUp(QStringLiteral("  Ada@Example.com "), kPassword));
    ASSERT_TRUE(created.identity.has_value());
    EXPECT_EQ(created.identity->projectUrl, backend.projectUrl());
    EXPECT_EQ(created.identity->email, QStringLiteral("ada@example.com"));
    // The parts of the status are the identity, the message and the restored flag. The flag is
    // false because this session came from the backend in this run and not from the store.
    EXPECT_EQ(run->gateway.status(), (AccountAuthStatus{created.identity, std::nullopt, false}));

    const JsonObject saved = JsonValue::parse(savedItem()).toObject();
    // Lists compare in order, so this pins the order of the members as well as their names. The
    // project address is stored beside the session because a later run turns down an item that
    // belongs to another project.
    EXPECT_EQ(saved.keys(), QStringList({"version", "project_url", "session"}));
    EXPECT_EQ(saved.value(QStringLiteral("project_url")), JsonValue(backend.projectUrl()));
    EXPECT_EQ(saved.value(QStringLiteral("session")).toObject().keys(),
              QStringList({"access_token", "expires_in", "expires_at", "refresh_token", "token_type", "provider_token",
                           "provider_refresh_token", "user"}));

    // A sign-out that was asked for leaves a status without a message, unlike a session that ends
    // by itself, which leaves a sentence for the user.
    test::await(run->gateway.signOut());
    EXPECT_EQ(run->gateway.status(), AccountAuthStatus{});
    EXPECT_TRUE(savedItem().isEmpty());
    EXPECT_EQ(run->gateway.client(), nullptr);

    // Signing in again creates a new session, yet the space key has to stay the same, so it must
    // depend on the account and not on the session.
    const AccountIdentity again = test::await(run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword));
    EXPECT_EQ(again.spaceKey(), created.identity->spaceKey());
    EXPECT_FALSE(savedItem().isEmpty());
}

TEST_F(AccountGatewayTest, RefusesWhatItCannotSignIn)
{
    auto run = start();
    // The last two cases need an address that already has an account. Signing out afterwards lets
    // the loop start from the signed-out state that it checks after each refusal.
    test::await(run->gateway.signUp(QStringLiteral("taken@example.com"), kPassword));
    test::await(run->gateway.signOut());
    struct Case {
        const char* name;
        bool signUp;
        QString email;
        QString password;
        QString text;
    };
    // The password "1234567" appears twice to show that the minimum of 8 characters applies to
    // signing up alone. With 7 characters a sign-up is refused for the length, while a sign-in
    // gets as far as the answer that address or password is wrong.
    const Case cases[] = {
        {"no domain", false, QStringLiteral("ada@example"), kPassword, QStringLiteral("请输入完整的邮箱地址。")},
        {"space inside", true, QStringLiteral("a da@example.com"), kPassword, QStringLiteral("请输入完整的邮箱地址。")},
        {"no password", false, QStringLiteral("ada@example.com"), QString(), QStringLiteral("请输入密码。")},
        {"seven characters", true, QStringLiteral("ada@example.com"), QStringLiteral("1234567"),
         QStringLiteral("注册密码请至少输入 8 个字符。")},
        {"wrong password", false, QStringLiteral("taken@example.com"), QStringLiteral("1234567"),
         QStringLiteral("邮箱或密码不正确，请重试。")},
        {"taken address", true, QStringLiteral("taken@example.com"), kPassword,
         QStringLiteral("该邮箱已有账号，请直接登录。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = refusalOf([&] {
            if (c.signUp)
                test::await(run->gateway.signUp(c.email, c.password));
            else
                test::await(run->gateway.signIn(c.email, c.password));
        });
        EXPECT_EQ(text, c.text);
        // A refusal must leave nothing behind: no identity, no saved item and no client. This also
        // keeps the cases independent, as they share one gateway.
        EXPECT_FALSE(run->gateway.status().identity.has_value());
        EXPECT_TRUE(savedItem().isEmpty());
        EXPECT_EQ(run->gateway.client(), nullptr);
    }

    // With an account signed in, even the right password for that same account is refused, and the
    // current identity stays as it was. Switching accounts takes a signOut() first.
    test::await(run->gateway.signIn(QStringLiteral("taken@example.com"), kPassword));
    EXPECT_EQ(refusalOf([&] { test::await(run->gateway.signIn(QStringLiteral("taken@example.com"), kPassword)); }),
              QStringLiteral("请先退出当前账号，再登录其他账号。"));
    EXPECT_TRUE(run->gateway.status().identity.has_value());
}

TEST_F(AccountGatewayTest, ASessionThatCannotBeStoredSafelyIsNotUsed)
{
    auto run = start();
    // The first pass makes writes fail, the second garbles what is written. Both must end in the
    // same refusal, so a write that does not throw is not enough for the session to be used.
    for (bool garble : {false, true}) {
        store.failWrites = !garble;
        store.garbleWrites = garble;
        EXPECT_EQ(refusalOf([&] { test::await(run->gateway.signUp(QStringLiteral("safe%1@example.com").arg(garble), kPassword)); }),
                  QStringLiteral("无法安全保存登录状态，本次登录未启用。请检查钥匙串后重试。"));
        EXPECT_FALSE(run->gateway.status().identity.has_value());
        EXPECT_EQ(run->gateway.client(), nullptr);
    }
}

TEST_F(AccountGatewayTest, RestoresTheSavedSessionWithoutTheNetwork)
{
    AccountIdentity identity;
    {
        // The inner scope ends the first run completely before the next one starts. dispose()
        // closes the gateway but leaves the saved item in place, where signOut() would remove it.
        auto first = start();
        identity = test::await(first->gateway.signUp(QStringLiteral("ada@example.com"), kPassword)).identity.value();
        test::await(first->gateway.dispose());
    }
    // Drops the requests for tokens from here on. The count is high so that repeated attempts are
    // dropped as well and none gets through by chance.
    backend.setFaults(JsonArray{JsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/token")},
                                           {QStringLiteral("action"), QStringLiteral("drop")},
                                           {QStringLiteral("times"), 100}}});
    auto next = start();
    // The restored flag marks a session that was read from the store and has not yet been
    // confirmed by handing out a token.
    EXPECT_EQ(next->gateway.status(), (AccountAuthStatus{identity, std::nullopt, true}));
    // The one write is the sign-up's. Restoring reads the item and must not write it back.
    EXPECT_EQ(store.writes, 1);

    // The token is still fresh: no request, and the session is saved again as confirmed.
    const QString token = test::await(next->gateway.accessTokenFor(identity));
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(next->gateway.status(), (AccountAuthStatus{identity, std::nullopt, false}));

    // Near its expiry it must be renewed, and the network is gone: still signed in, with where it
    // failed.
    clock.set(JsonValue::parse(savedItem()).toObject().value(QStringLiteral("session")).toObject()
                  .value(QStringLiteral("expires_at")).toInteger() * 1000 - 29'000);
    // Caught by hand because the test also needs temporary(), which refusalOf() does not give.
    // ADD_FAILURE covers the case that nothing is thrown at all.
    try {
        test::await(next->gateway.accessTokenFor(identity));
        ADD_FAILURE() << "renewed without network";
    } catch (const AccountAuthException& error) {
        // A temporary failure keeps the account signed in and its item saved, so a later attempt
        // can still renew. A refresh that the backend refuses ends the session instead.
        EXPECT_TRUE(error.temporary());
        EXPECT_EQ(error.text(), QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。"));
    }
    EXPECT_EQ(next->gateway.status().identity, identity);
    EXPECT_TRUE(next->gateway.status().restored);
    // The status carries the text of the exception plus one more sentence, which tells the user
    // that the data on this device can still be used.
    EXPECT_EQ(next->gateway.status().message.value_or(QString()),
              QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。可继续使用本机数据。"));
    EXPECT_FALSE(savedItem().isEmpty());
}

TEST_F(AccountGatewayTest, RenewsTokensShortlyBeforeTheyExpire)
{
    AccountIdentity identity;
    {
        auto first = start();
        identity = test::await(first->gateway.signUp(QStringLiteral("ada@example.com"), kPassword)).identity.value();
        test::await(first->gateway.dispose());
    }
    // The saved session says when it ends; the next run believes it.
    const auto savedSession = [this] {
        return JsonValue::parse(savedItem()).toObject().value(QStringLiteral("session")).toObject();
    };
    // Rewrites just the end time in the saved item and leaves the token and the other members as
    // they are. With the clock at 1,000,000 s, endingIn(29) stores 1,000,029. Call it between
    // runs, since a gateway takes the item in during initialize().
    const auto endingIn = [&](qint64 seconds) {
        JsonObject item = JsonValue::parse(savedItem()).toObject();
        JsonObject session = item.value(QStringLiteral("session")).toObject();
        session.insert(QStringLiteral("expires_at"), clock.now() / 1000 + seconds);
        item.insert(QStringLiteral("session"), session);
        store.items.insert(config->sessionStorageKey(), JsonValue(item).toText());
    };
    const QString first = savedSession().value(QStringLiteral("access_token")).toString();

    // 31 seconds before the end the old token is still handed out, and 29 seconds before it is
    // renewed, so the two runs enclose the limit from both sides.
    endingIn(31);
    {
        auto run = start();
        EXPECT_EQ(test::await(run->gateway.accessTokenFor(identity)), first);
        test::await(run->gateway.dispose());
    }
    endingIn(29);
    auto run = start();
    const QString renewed = test::await(run->gateway.accessTokenFor(identity));
    EXPECT_NE(renewed, first);
    // The renewed token must be in the store as well as in the caller's hands, or the next run
    // would start from the session it replaced.
    EXPECT_EQ(savedSession().value(QStringLiteral("access_token")).toString(), renewed);
    // Shows that the hand-written end of 29 seconds was replaced by the backend's. The bound of
    // 3000 seconds leaves room for real time passing during the test.
    EXPECT_GT(savedSession().value(QStringLiteral("expires_at")).toInteger(), clock.now() / 1000 + 3000);

    // Differs from the signed-in identity in the user id alone, with project and e-mail the same.
    // That must be enough to refuse the token, and the refusal must not disturb the account that
    // is signed in.
    AccountIdentity stranger = identity;
    stranger.userId = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f02");
    EXPECT_EQ(refusalOf([&] { test::await(run->gateway.accessTokenFor(stranger)); }),
              QStringLiteral("登录账号已变化，请返回当前账号空间后重试同步。"));
    EXPECT_EQ(run->gateway.status().identity, identity);
}

TEST_F(AccountGatewayTest, ARefusedRefreshSignsOut)
{
    auto run = start();
    const AccountIdentity identity =
        test::await(run->gateway.signUp(QStringLiteral("ada@example.com"), kPassword)).identity.value();
    // Revokes the refresh token in the database, so the gateway does not learn of it until it next
    // asks for a renewal.
    backend.sql(QStringLiteral("UPDATE auth.refresh_tokens SET revoked = true;"));
    // Moves the clock one hour on, 3,600,000 ms, so that the token is due. Without this the token
    // in hand would be returned and the revocation would go unnoticed.
    clock.advance(3600'000);
    EXPECT_EQ(refusalOf([&] { test::await(run->gateway.accessTokenFor(identity)); }),
              QStringLiteral("账号会话已失效或无法安全保存，请重新登录后再同步。"));
    // The status and the exception word the same end differently: the caller is told to sync again
    // after signing in, the user that the local data is kept.
    EXPECT_EQ(run->gateway.status(),
              (AccountAuthStatus{std::nullopt, QStringLiteral("账号会话已失效或无法安全保存，请重新登录。本机数据仍保留。"),
                                 false}));
    EXPECT_TRUE(savedItem().isEmpty());
}

TEST_F(AccountGatewayTest, TheAutomaticRefreshKeepsTheSessionAndItsEndSignsOut)
{
    auto run = start();
    const AccountIdentity identity =
        test::await(run->gateway.signUp(QStringLiteral("ada@example.com"), kPassword)).identity.value();
    const QString first = savedItem();
    // The clock must move before the timers do, because the timer's check judges the token by the
    // clock. In the other order it would find a token that is still fresh.
    clock.advance(3600'000);
    QSignalSpy changes(&run->gateway, &AccountAuthGateway::statusChanged);
    timers.advance(std::chrono::seconds(30));
    // wait() counts signals that arrive while it is waiting, so the renewal has to finish through
    // the event loop after the timer has fired. The assertion stops the test here if it did not,
    // as the checks below read its outcome.
    ASSERT_TRUE(changes.wait(10000));
    EXPECT_NE(savedItem(), first);
    EXPECT_EQ(run->gateway.status(), (AccountAuthStatus{identity, std::nullopt, false}));

    // The second half ends the session without any caller asking for a token. The gateway must
    // sign out by itself and publish this, with a sentence of its own that does not mention
    // storage.
    backend.sql(QStringLiteral("UPDATE auth.refresh_tokens SET revoked = true;"));
    clock.advance(3600'000);
    timers.advance(std::chrono::seconds(30));
    ASSERT_TRUE(changes.wait(10000));
    EXPECT_EQ(run->gateway.status(),
              (AccountAuthStatus{std::nullopt, QStringLiteral("账号会话已失效，请重新登录。本机数据仍保留。"), false}));
    EXPECT_TRUE(savedItem().isEmpty());
}

TEST_F(AccountGatewayTest, OperationsRunOneAfterAnotherAndAFailureBlocksNothing)
{
    auto run = start();
    test::await(run->gateway.signUp(QStringLiteral("ada@example.com"), kPassword));
    test::await(run->gateway.signOut());
    // Both attempts are started before either is awaited. The second must wait its turn and then
    // succeed, although the one ahead of it ends in an exception.
    auto wrong = run->gateway.signIn(QStringLiteral("ada@example.com"), QStringLiteral("not-it-at-all"));
    auto right = run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword);
    EXPECT_EQ(refusalOf([&] { test::await(std::move(wrong)); }), QStringLiteral("邮箱或密码不正确，请重试。"));
    EXPECT_EQ(test::await(std::move(right)).email, QStringLiteral("ada@example.com"));

    test::await(run->gateway.dispose());
    // The number of signals is taken after dispose(). A call on a closed gateway has to fail with
    // the closed sentence and must not publish another status.
    const int published = run->published.size();
    EXPECT_EQ(refusalOf([&] { test::await(run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword)); }),
              QStringLiteral("账号服务已关闭。"));
    EXPECT_EQ(run->published.size(), published);
}

class ConfirmingAccountGatewayTest : public AccountGatewayTest {
protected:
    // The first option turns e-mail confirmation on in the backend, so a sign-up there gives no
    // session.
    ConfirmingAccountGatewayTest() : AccountGatewayTest(test::LocalBackend::Options{true, 3600}) {}
};

TEST_F(ConfirmingAccountGatewayTest, ASignUpAwaitingConfirmationStaysSignedOut)
{
    auto run = start();
    const AccountSignUpResult result = test::await(run->gateway.signUp(QStringLiteral("ada@example.com"), kPassword));
    // Waiting for confirmation is a success without an identity. The call does not throw, and the
    // status stays at its default without a message.
    EXPECT_FALSE(result.identity.has_value());
    EXPECT_EQ(run->gateway.status(), AccountAuthStatus{});
    EXPECT_EQ(refusalOf([&] { test::await(run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword)); }),
              QStringLiteral("请先在邮箱中确认注册，再返回登录。"));
    // Stands in for the user confirming the address from the e-mail. The password given at sign-up
    // then works unchanged.
    backend.confirmEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(test::await(run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword)).email,
              QStringLiteral("ada@example.com"));
}

// The local front answers a second sign-up of an address as a hosted project does: with e-mail
// confirmation on, a user record without identities and no session; without it, a refusal.
class SignUpInEitherModeTest : public AccountGatewayTest, public ::testing::WithParamInterface<bool> {
protected:
    // GetParam() is a static function whose value is set before the fixture is built, so it can be
    // used here although the WithParamInterface base is not constructed yet.
    SignUpInEitherModeTest() : AccountGatewayTest(test::LocalBackend::Options{GetParam(), 3600}) {}
};

TEST_P(SignUpInEitherModeTest, ASecondSignUpOfAnAddressSaysItHasAnAccount)
{
    const bool confirming = GetParam();
    auto run = start();
    const AccountSignUpResult first = test::await(run->gateway.signUp(QStringLiteral("ada@example.com"), kPassword));
    EXPECT_EQ(first.identity.has_value(), !confirming);
    // Without confirmation this ends the session of the first sign-up. With confirmation nobody is
    // signed in, and the call must simply do nothing harmful.
    test::await(run->gateway.signOut());

    const QString taken = QStringLiteral("该邮箱已有账号，请直接登录。");
    // The second spelling becomes the first once trimmed and put in lower case, so it must be
    // recognised as the same address.
    for (const QString& email : {QStringLiteral("ada@example.com"), QStringLiteral(" ADA@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        EXPECT_EQ(refusalOf([&] { test::await(run->gateway.signUp(email, kPassword)); }), taken);
        EXPECT_EQ(run->gateway.status(), (AccountAuthStatus{std::nullopt, taken, false}));
        EXPECT_TRUE(savedItem().isEmpty());
        EXPECT_EQ(run->gateway.client(), nullptr);
    }

    // The first account is untouched: once confirmed, its own password signs in.
    if (confirming)
        backend.confirmEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(test::await(run->gateway.signIn(QStringLiteral("ada@example.com"), kPassword)).email,
              QStringLiteral("ada@example.com"));
}

// Bool() runs the suite with false and with true, and the function names the two runs by mode
// instead of by index.
INSTANTIATE_TEST_SUITE_P(Modes, SignUpInEitherModeTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithEmailConfirmation" : "WithoutEmailConfirmation");
});

// ---- saved items that are not used (no backend needed) ----

TEST(AccountGatewayRestore, LeavesUnusableSavedSessionsAloneAndSignedOut)
{
    const QString project = QStringLiteral("https://demo.example.com");
    const SupabaseAccountConfig config(
        SupabaseAccountSettings{project, QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234"), {}, {}, {}});
    const QString user = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f01");
    // One hour ahead of real time, from which the fake clocks below also start, so no item is
    // turned down for being expired.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    auto saved = [&](const QString& projectUrl, const QString& id, const QString& email, const QString& refresh,
                     const QString& issuer) {
        const JsonValue session = JsonObject{
            {QStringLiteral("access_token"), test::accessToken(id, issuer, later)},
            {QStringLiteral("expires_in"), 3600},
            {QStringLiteral("expires_at"), later},
            {QStringLiteral("refresh_token"), refresh},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("provider_token"), nullptr},
            {QStringLiteral("provider_refresh_token"), nullptr},
            {QStringLiteral("user"), JsonObject{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}}}};
        return JsonValue(JsonObject{{QStringLiteral("version"), 1},
                                    {QStringLiteral("project_url"), projectUrl},
                                    {QStringLiteral("session"), session}})
            .toText();
    };
    const QString invalid = QStringLiteral("保存的登录状态无效，未打开账号空间。请重新登录。");
    struct Case {
        const char* name;
        QString item;
        bool failRead;
        QString message;
    };
    // The last case holds the good item but cannot read it, so it gets its own message about
    // unlocking the keychain rather than the one about an invalid session.
    const Case cases[] = {
        {"another project", saved(QStringLiteral("https://other.example.com"), user, "a@x.cn", "r", project), false,
         invalid},
        {"upper-case user id", saved(project, user.toUpper(), "a@x.cn", "r", project), false, invalid},
        {"no e-mail", saved(project, user, "", "r", project), false, invalid},
        {"no refresh token", saved(project, user, "a@x.cn", "", project), false, invalid},
        {"token of another issuer", saved(project, user, "a@x.cn", "r", QStringLiteral("https://other.example.com")),
         false, invalid},
        {"not JSON", QStringLiteral("{"), false, invalid},
        {"unreadable store", saved(project, user, "a@x.cn", "r", project), true,
         QStringLiteral("无法读取系统安全存储，未打开账号空间。请解锁钥匙串后重试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSecureStore store;
        store.items.insert(config.sessionStorageKey(), c.item);
        store.failReads = c.failRead;
        test::ManualTimerSource timers;
        test::FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        SupabaseAccountAuthGateway gateway(
            config, std::make_unique<SecureAccountSessionStore>(store, config.sessionStorageKey()), clock, timers);
        test::await(gateway.initialize());
        EXPECT_EQ(gateway.status(), (AccountAuthStatus{std::nullopt, c.message, false}));
        // An item that cannot be used is left exactly as it was, not removed. After a read error
        // in particular it may be perfectly good and usable in the next run.
        EXPECT_EQ(store.items.value(config.sessionStorageKey()), c.item);
        EXPECT_EQ(gateway.client(), nullptr);
    }

    // The good item restores, and a second initialize changes nothing.
    test::FakeSecureStore store;
    store.items.insert(config.sessionStorageKey(), saved(project, user, "a@x.cn", "r", project));
    test::ManualTimerSource timers;
    test::FakeClock clock(QDateTime::currentMSecsSinceEpoch());
    SupabaseAccountAuthGateway gateway(
        config, std::make_unique<SecureAccountSessionStore>(store, config.sessionStorageKey()), clock, timers);
    test::await(gateway.initialize());
    EXPECT_EQ(gateway.status(), (AccountAuthStatus{AccountIdentity{project, user, "a@x.cn"}, std::nullopt, true}));
    // Emptying the store makes a second read visible: if initialize() read again, it would find
    // nothing and the restored flag would be lost.
    store.items.clear();
    test::await(gateway.initialize());
    EXPECT_TRUE(gateway.status().restored);
}

TEST(AccountGatewayRestore, AnUnconfiguredBuildSaysSoAndRefuses)
{
    const SupabaseAccountConfig config(SupabaseAccountSettings{});
    test::FakeSecureStore store;
    test::ManualTimerSource timers;
    test::FakeClock clock;
    SupabaseAccountAuthGateway gateway(config, std::make_unique<SecureAccountSessionStore>(store, QStringLiteral("k")),
                                       clock, timers);
    test::await(gateway.initialize());
    EXPECT_EQ(gateway.status().message.value_or(QString()), SupabaseAccountConfig::notConfiguredText());
    EXPECT_EQ(refusalOf([&] { test::await(gateway.signIn(QStringLiteral("a@x.cn"), QStringLiteral("password"))); }),
              SupabaseAccountConfig::notConfiguredText());
    EXPECT_EQ(refusalOf([&] {
                  // No account is signed in here, so a token request gets the sentence about a
                  // changed account, not the one about the missing configuration.
                  test::await(gateway.accessTokenFor(AccountIdentity{QString(), QStringLiteral("u"), QStringLiteral("e")}));
              }),
              QStringLiteral("登录账号已变化，请返回当前账号空间后重试同步。"));
    EXPECT_NO_THROW(test::await(gateway.signOut()));
    // Without a configuration the secure store is never read, neither by initialize() nor by the
    // calls after it.
    EXPECT_EQ(store.reads, 0);
}


// ---- closing while the keychain answers (no backend needed) ----

template <class T> QCoro::Task<> withoutResult(QCoro::Task<T> task)
{
    // Dropping the result lets signUp() and signIn(), which return different types, share one
    // variable in the test below. An exception still passes through to whoever awaits the outer
    // task.
    co_await task;
}

// A store whose removals wait until the test opens the gate.
class HeldRemovalStore final : public SecureStore {
public:
    // Reading and writing go straight through to the fake store. Removal is the one operation that
    // can be held.
    QCoro::Task<std::optional<QString>> read(QString key) override { return items.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override { return items.write(std::move(key), std::move(value)); }
    QCoro::Task<> remove(QString key) override
    {
        // Counted before the wait, so a test can tell that a removal has begun while it is still
        // held at the gate.
        ++removals;
        auto waiting = gate.wait();
        co_await waiting;
        // The key is a parameter taken by value and lives in the coroutine's frame, so it is still
        // valid after the wait, even if the caller has gone by then.
        auto removing = items.remove(std::move(key));
        co_await removing;
    }

    test::FakeSecureStore items;
    test::Gate gate;
    int removals = 0;
};

// Signing in or up first removes the saved session; a gateway closed meanwhile ends the attempt
// with its closed sentence instead of carrying on with what is gone.
TEST(AccountGatewayLifetime, ClosingWhileTheSavedSessionIsRemovedEndsTheAttempt)
{
    const SupabaseAccountConfig config(SupabaseAccountSettings{
        QStringLiteral("https://demo.example.com"), QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234"),
        {}, {}, {}});
    for (const bool signUp : {false, true}) {
        SCOPED_TRACE(signUp ? "sign-up" : "sign-in");
        // Declared before the gateway and in scope until the attempt is over, because the held
        // removal carries on in this store after the gateway is destroyed.
        HeldRemovalStore store;
        test::ManualTimerSource timers;
        test::FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        auto gateway = std::make_unique<SupabaseAccountAuthGateway>(
            config, std::make_unique<SecureAccountSessionStore>(store, config.sessionStorageKey()), clock, timers);
        test::await(gateway->initialize());
        // The task starts running when it is called and goes on up to the closed gate. It is kept
        // unawaited, since awaiting it here would never finish.
        QCoro::Task<> attempt = signUp ? withoutResult(gateway->signUp(QStringLiteral("ada@example.com"), kPassword))
                                       : withoutResult(gateway->signIn(QStringLiteral("ada@example.com"), kPassword));
        // Makes sure the attempt is waiting inside the removal. If it had not got that far,
        // destroying the gateway would test a different moment.
        ASSERT_EQ(store.removals, 1);
        // The gateway goes first and the gate opens second. The attempt thus resumes with the
        // gateway already gone and must end in the closed sentence without using any of its
        // members.
        gateway.reset();
        store.gate.open();
        EXPECT_EQ(refusalOf([&] { test::await(std::move(attempt)); }), QStringLiteral("账号服务已关闭。"));
    }
}

} // namespace
