// The account gateway against the answers a hosted backend's authentication API gives (as its
// own source and documentation show them), served by a local TLS server: token answers with and
// without "expires_at", and sign-up answers with e-mail confirmation on and off.

#include "account_refusal.h"
#include "application/account/supabase_account_auth_gateway.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_secure_store.h"
#include "support/local_tls_server.h"
#include "support/manual_timer_source.h"
#include "support/printers.h"
#include "support/test_tokens.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace velorin;
using velorin::test::refusalOf;

namespace {

// Gives the gateway scripted answers from a local TLS server and checks what it makes of them. The
// fixture's handler looks up each request by its target in a map and calls the function found
// there, so a test changes the server's behaviour by replacing entries. Token answers are made at
// the time of the request from the same fake clock the gateway uses, which allows exact comparison
// of expiry times. The tests then look at the saved session, the status and the requests the
// server has recorded.
const QString kHostedKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
const QString kAda = QStringLiteral("3b241101-e2bb-4255-8caf-4136c566a962");
const QString kAdaPassword = QStringLiteral("password-1");
const QString kTaken = QStringLiteral("该邮箱已有账号，请直接登录。");

// The user record as the API writes it; `identities` empty for an address it will not tell about.
JsonObject userRecord(const QString& id, bool withIdentity = true)
{
    // For a taken address the member is still written, as an empty list. The gateway therefore has
    // to look at what the list holds and not at whether it is there.
    JsonArray identities;
    if (withIdentity)
        identities.push_back(JsonValue(
            JsonObject{{QStringLiteral("identity_id"), QStringLiteral("9f0e2d1c-6b5a-4c3d-8e7f-0a1b2c3d4e5f")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("user_id"), id},
                       {QStringLiteral("identity_data"),
                        JsonValue(JsonObject{{QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                             {QStringLiteral("email_verified"), false},
                                             {QStringLiteral("sub"), id}})},
                       {QStringLiteral("provider"), QStringLiteral("email")},
                       {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                       {QStringLiteral("created_at"), QStringLiteral("2025-03-01T08:00:00.000000Z")}}));
    // The other members are the same for both kinds of record, confirmation_sent_at included, so
    // the empty list of identities is what gives a taken address away.
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("aud"), QStringLiteral("authenticated")},
                      {QStringLiteral("role"), QStringLiteral("authenticated")},
                      {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                      {QStringLiteral("phone"), QString()},
                      {QStringLiteral("confirmation_sent_at"), QStringLiteral("2025-03-01T08:00:00.000000Z")},
                      {QStringLiteral("app_metadata"),
                       JsonValue(JsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                                            {QStringLiteral("providers"), JsonValue(JsonArray{JsonValue("email")})}})},
                      {QStringLiteral("user_metadata"), JsonValue(JsonObject{})},
                      {QStringLiteral("identities"), JsonValue(identities)},
                      {QStringLiteral("created_at"), QStringLiteral("2025-03-01T08:00:00.000000Z")},
                      {QStringLiteral("updated_at"), QStringLiteral("2025-03-01T08:00:00.000000Z")},
                      {QStringLiteral("is_anonymous"), false}};
}

// Says which expiry members a token answer carries: "expires_at" with "expires_in", "expires_in"
// alone, or neither.
enum class Expiry { atAndIn, inOnly, none };

class HostedAnswersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first request, because the server uses a test certificate that
        // the TLS layer would otherwise reject.
        test::TestCertificates::shared().trustInThisProcess();
        clock.set(QDateTime::currentMSecsSinceEpoch());
        // The server's origin serves as the project address here and as the issuer in
        // tokenAnswer(). Keep the two equal, as a token from another issuer does not make a valid
        // session.
        config =
            std::make_unique<SupabaseAccountConfig>(SupabaseAccountSettings{server.origin(), kHostedKey, {}, {}, {}});
        server.handler = [this](const test::ReceivedRequest& request) {
            test::ScriptedResponse response;
            response.headers = {{"Content-Type", "application/json"}};
            // The whole target is compared, query included, so password and refresh requests to
            // the same path have separate entries.
            const auto answer = answers.find(request.target);
            // A target without an entry gets a 404 with an empty object, so a request the test did
            // not plan for shows up as a failure and does not hang.
            if (answer == answers.end()) {
                response.status = 404;
                response.body = "{}";
                return response;
            }
            // The function is called anew for each request, so an answer carries the time at which
            // it was asked for and not the time at which it was set up.
            std::tie(response.status, response.body) = answer->second();
            return response;
        };
        gateway = std::make_unique<SupabaseAccountAuthGateway>(
            *config, std::make_unique<SecureAccountSessionStore>(store, config->sessionStorageKey()), clock, timers);
        test::await(gateway->initialize());
    }

    // A token answer of the API for Ada, with the expiry given as `expiry` says.
    std::pair<int, QByteArray> tokenAnswer(Expiry expiry, const QString& refreshToken)
    {
        // In whole seconds, as the API counts. A clock at 1,700,000,000,000 ms gives
        // 1,700,000,000, and with it an "expires_at" of 1,700,003,600.
        const qint64 now = clock.now() / 1000;
        // The token itself ends in an hour whatever `expiry` says. The variants differ in the
        // members around it, which are what the gateway has to go by.
        JsonObject object{{QStringLiteral("access_token"), test::accessToken(kAda, server.origin(), now + 3600)},
                          {QStringLiteral("token_type"), QStringLiteral("bearer")}};
        if (expiry != Expiry::none)
            object.insert(QStringLiteral("expires_in"), 3600);
        if (expiry == Expiry::atAndIn)
            object.insert(QStringLiteral("expires_at"), now + 3600);
        object.insert(QStringLiteral("refresh_token"), refreshToken);
        object.insert(QStringLiteral("user"), JsonValue(userRecord(kAda)));
        return {200, JsonValue(object).toUtf8()};
    }

    void answerTokens(Expiry expiry)
    {
        // The two grants return different refresh tokens, so the one in the saved session tells
        // whether it came from the sign-in or from a renewal.
        answers["/auth/v1/token?grant_type=password"] = [this, expiry] { return tokenAnswer(expiry, "refresh-1"); };
        answers["/auth/v1/token?grant_type=refresh_token"] = [this, expiry] {
            return tokenAnswer(expiry, "refresh-2");
        };
    }

    int requestsTo(const QByteArray& target) const
    {
        // Counts everything the server has recorded since the list was last cleared, so repeated
        // attempts at one request count separately.
        int count = 0;
        for (const test::ReceivedRequest& request : server.requests)
            count += request.target == target ? 1 : 0;
        return count;
    }

    JsonObject savedSession() const
    {
        // Read from the store and not from the gateway, so the tests see what a later run would
        // find.
        return JsonValue::parse(store.items.value(config->sessionStorageKey()))
            .toObject()
            .value(QStringLiteral("session"))
            .toObject();
    }

    test::LocalTlsServer server;
    std::map<QByteArray, std::function<std::pair<int, QByteArray>()>> answers;
    std::unique_ptr<SupabaseAccountConfig> config;
    test::FakeSecureStore store;
    test::FakeClock clock;
    test::ManualTimerSource timers;
    std::unique_ptr<SupabaseAccountAuthGateway> gateway;
};

// Older self-hosted backends give only "expires_in": the session then expires that long after it
// arrived, is saved with that "expires_at" and serves tokens until shortly before it.
TEST_F(HostedAnswersTest, ATokenAnswerWithOnlyItsLifetimeExpiresThatLongAfterReceipt)
{
    // The answer with both members is the yardstick: the one with "expires_in" alone has to pass
    // the very same checks. The clock keeps running on from the first pass to the second, so each
    // pass takes its own starting time.
    for (const Expiry expiry : {Expiry::atAndIn, Expiry::inOnly}) {
        SCOPED_TRACE(expiry == Expiry::inOnly ? "expires_in only" : "expires_at and expires_in");
        answerTokens(expiry);
        // The fake clock stands still during the sign-in, which is why the end can be compared
        // exactly, without a margin.
        const qint64 received = clock.now() / 1000;
        const AccountIdentity identity = test::await(gateway->signIn(QStringLiteral("ada@example.com"), kAdaPassword));
        EXPECT_EQ(savedSession().value(QStringLiteral("expires_at")), JsonValue(received + 3600));
        EXPECT_EQ(savedSession().value(QStringLiteral("expires_in")), JsonValue(3600));

        // Within the hour the token is handed out as it is; near its end it is renewed, and the
        // renewed session expires an hour after the renewal.
        const QString first = savedSession().value(QStringLiteral("access_token")).toString();
        // After 3000 of the 3600 seconds there are 600 left, so the token is handed out again and
        // no refresh request is made.
        clock.advance(3000'000);
        EXPECT_EQ(test::await(gateway->accessTokenFor(identity)), first);
        EXPECT_EQ(requestsTo("/auth/v1/token?grant_type=refresh_token"), 0);
        // Together 3580 seconds have passed and 20 are left, which is close enough to the end for
        // a renewal. The new session then ends 3600 seconds after this moment, at `received` +
        // 7180.
        clock.advance(580'000);
        EXPECT_FALSE(test::await(gateway->accessTokenFor(identity)).isEmpty());
        EXPECT_EQ(requestsTo("/auth/v1/token?grant_type=refresh_token"), 1);
        EXPECT_EQ(savedSession().value(QStringLiteral("expires_at")), JsonValue(clock.now() / 1000 + 3600));
        EXPECT_EQ(savedSession().value(QStringLiteral("refresh_token")), JsonValue("refresh-2"));
        EXPECT_EQ(gateway->status(), (AccountAuthStatus{identity, std::nullopt, false}));

        // The next pass needs a signed-out gateway to sign in again, and an empty list of requests
        // because its counts start from zero.
        test::await(gateway->signOut());
        server.requests.clear();
    }
}

// An answer with neither member names no expiry: the sign-in is kept, but the first token request
// renews it, and a renewal without expiry is not a usable session.
TEST_F(HostedAnswersTest, ATokenAnswerWithoutAnyExpiryIsNoUsableSession)
{
    answerTokens(Expiry::none);
    const AccountIdentity identity = test::await(gateway->signIn(QStringLiteral("ada@example.com"), kAdaPassword));
    // The missing end is saved as missing. The gateway does not make one up, nor does it take the
    // one inside the token.
    EXPECT_EQ(savedSession().value(QStringLiteral("expires_at")), JsonValue());
    EXPECT_EQ(refusalOf([&] { test::await(gateway->accessTokenFor(identity)); }),
              QStringLiteral("账号会话已失效或无法安全保存，请重新登录后再同步。"));
    // At least one and not exactly one, so the test does not depend on whether the gateway repeats
    // the renewal before giving up.
    EXPECT_GE(requestsTo("/auth/v1/token?grant_type=refresh_token"), 1);
    // The useless renewal ends the session altogether: the account is signed out and its item
    // removed, so a later run does not restore it.
    EXPECT_FALSE(gateway->status().identity.has_value());
    EXPECT_TRUE(store.items.value(config->sessionStorageKey()).isEmpty());
}

TEST_F(HostedAnswersTest, SignUpAnswersWithAndWithoutConfirmation)
{
    struct Case {
        const char* name;
        std::function<std::pair<int, QByteArray>()> answer;
        bool signedIn;
        QString refusal;
    };
    // A taken address is told in three ways: a user record without identities, the same record
    // nested under "user" beside a null session, and a 422 error. All must lead to the one
    // refusal, even though the first two arrive with status 200. The second case also has status
    // 200 and no session, but its record has an identity, so it counts as a new account.
    const Case cases[] = {
        {"a session (no confirmation)", [this] { return tokenAnswer(Expiry::atAndIn, "refresh-1"); }, true, QString()},
        {"a new address awaiting confirmation",
         [] {
             return std::pair{200, JsonValue(userRecord(kAda)).toUtf8()};
         },
         false, QString()},
        {"a taken address behind confirmation",
         [] {
             return std::pair{
                 200, JsonValue(userRecord(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), false)).toUtf8()};
         },
         false, kTaken},
        {"a taken address behind confirmation, the user nested",
         [] {
             return std::pair{200, JsonValue(JsonObject{{QStringLiteral("user"), JsonValue(userRecord(kAda, false))},
                                                        {QStringLiteral("session"), JsonValue()}})
                                       .toUtf8()};
         },
         false, kTaken},
        {"a taken address without confirmation",
         [] {
             return std::pair{
                 422, QByteArray(R"({"code":422,"error_code":"user_already_exists","msg":"User already registered"})")};
         },
         false, kTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers["/auth/v1/signup"] = c.answer;
        // Stays empty if signUp() throws, so the checks on it below apply to the cases without a
        // refusal.
        std::optional<AccountSignUpResult> result;
        const QString refusal =
            refusalOf([&] { result = test::await(gateway->signUp(QStringLiteral("ada@example.com"), kAdaPassword)); });
        // refusalOf() gives an empty string when nothing was thrown, which is what the cases with
        // an empty refusal expect.
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(gateway->status().identity.has_value(), c.signedIn);
        EXPECT_EQ(store.items.value(config->sessionStorageKey()).isEmpty(), !c.signedIn);
        // An accepted sign-up leaves no message, whether or not it signed in. A refused one keeps
        // its text in the status and leaves no client.
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->identity.has_value(), c.signedIn);
            EXPECT_EQ(gateway->status().message, std::nullopt);
        } else {
            EXPECT_EQ(gateway->status(), (AccountAuthStatus{std::nullopt, c.refusal, false}));
            EXPECT_EQ(gateway->client(), nullptr);
        }
        // All cases share one gateway, so a session that was opened has to be closed before the
        // next sign-up.
        if (c.signedIn)
            test::await(gateway->signOut());
    }
}

} // namespace
