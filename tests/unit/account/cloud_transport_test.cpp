/*
 * Checks how cloud requests are routed, sent and judged, first in CloudHttpTransport and then in
 * AccountHttpClient. Routing and judging are checked with tables that call target and
 * failureForResponse directly, without a server. The sending tests talk to a LocalTlsServer, whose
 * handler scripts the answer and whose requests list shows what really arrived. The account client
 * tests reuse the certificate setup and the post helper, and add a server and a short time limit.
 * Failures are compared down to the sentence shown to the user, so a changed wording has to be
 * changed here as well.
 */
#include "application/account/account_http_client.h"
#include "application/account/cloud_http_transport.h"
#include "support/async.h"
#include "support/local_tls_server.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

const QString kPublishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");

// A configuration with only project and key, so requests go straight to the project.
SupabaseAccountConfig direct(const QString& project)
{
    return SupabaseAccountConfig(SupabaseAccountSettings{project, kPublishableKey, {}, {}, {}});
}

// A relay of the user's own goes in the third setting; the built-in one goes in the fourth, with
// the project it serves in the fifth. The difference shows in the failure texts, which say
// "Velorin 中转" for the built-in relay and "中转服务" for the other.
SupabaseAccountConfig relayed(const QString& project, const QString& relay, bool builtIn = false)
{
    return builtIn ? SupabaseAccountConfig(SupabaseAccountSettings{project, kPublishableKey, {}, relay, project})
                   : SupabaseAccountConfig(SupabaseAccountSettings{project, kPublishableKey, relay, {}, {}});
}

// The reason phrase is the same for every status, so the tests tell answers apart by number,
// headers and body alone.
test::ScriptedResponse answer(int status, QByteArray body = "{}", QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    test::ScriptedResponse response;
    response.status = status;
    response.reason = "Status";
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

class CloudTransportTest : public ::testing::Test {
protected:
    // Runs before each test, so that each one can also be run alone.
    void SetUp() override { test::TestCertificates::shared().trustInThisProcess(); }

    // The apikey header and the body are compared with what the server received in the relay test,
    // so a change here must be made there too.
    HttpRequest post(const QString& url)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(url);
        request.headers = {{"apikey", kPublishableKey.toUtf8()}};
        request.body = "{}";
        return request;
    }
};

// The relay address takes the place of the project's origin, while path and query stay:
// "/auth/v1/token?grant_type=password" is appended to ".../api/cloud/v1". Anything that is not
// exactly the project's origin gives no target, be it another host, port or scheme, and so does a
// URL with a user name or a fragment. An address already on the relay is refused as well, so
// callers must always name the project.
TEST_F(CloudTransportTest, ForwardsOnlyRequestsForTheProject)
{
    const SupabaseAccountConfig relay =
        relayed(QStringLiteral("https://demo.example.com"), QStringLiteral("https://relay.example.com/api/cloud/v1"));
    struct Case {
        const char* url;
        // Null means that the URL must get no target.
        const char* target;
    };
    const Case cases[] = {
        {"https://demo.example.com/auth/v1/token?grant_type=password",
         "https://relay.example.com/api/cloud/v1/auth/v1/token?grant_type=password"},
        {"https://demo.example.com/rest/v1/rpc/velorin_pull_v1",
         "https://relay.example.com/api/cloud/v1/rest/v1/rpc/velorin_pull_v1"},
        {"https://relay.example.com/api/cloud/v1/rest/v1/rpc/velorin_pull_v1", nullptr},
        {"https://other.example.com/auth/v1/user", nullptr},
        {"https://demo.example.com:8443/auth/v1/user", nullptr},
        {"https://me@demo.example.com/auth/v1/user", nullptr},
        {"https://demo.example.com/auth/v1/user#top", nullptr},
        {"http://demo.example.com/auth/v1/user", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<QUrl> target = CloudHttpTransport::target(relay, QUrl(QString::fromLatin1(c.url)));
        // An absent target becomes an empty URL, so it shows as a text mismatch and the remaining
        // cases still run.
        if (c.target)
            EXPECT_EQ(target.value_or(QUrl()).toString(), QString::fromLatin1(c.target));
        else
            EXPECT_EQ(target, std::nullopt);
    }
    // Without a relay the URL comes back unchanged, query included.
    const SupabaseAccountConfig plain = direct(QStringLiteral("https://demo.example.com"));
    EXPECT_EQ(CloudHttpTransport::target(plain, QUrl(QStringLiteral("https://demo.example.com/auth/v1/user?a=1")))
                  .value_or(QUrl())
                  .toString(),
              QStringLiteral("https://demo.example.com/auth/v1/user?a=1"));
    // With no project configured, no URL can belong to it.
    EXPECT_EQ(CloudHttpTransport::target(direct(QString()), QUrl(QStringLiteral("https://demo.example.com/x"))),
              std::nullopt);
}

// On a direct connection the stage is ignored, as the 404 with "upstream_timeout" shows: 401 and
// 404 count as answers, while 408, 429 and 503 are failures. Behind a relay only
// "upstream_response" marks an answer as the cloud's own, which is then judged by its status. So a
// 200 without a stage, or with an unknown one, is a failure of the relay.
TEST_F(CloudTransportTest, JudgesAnswersByStatusAndRelayStage)
{
    const SupabaseAccountConfig plain = direct(QStringLiteral("https://demo.example.com"));
    const SupabaseAccountConfig relay =
        relayed(QStringLiteral("https://demo.example.com"), QStringLiteral("https://relay.example.com/api/cloud/v1"));
    const SupabaseAccountConfig builtIn = relayed(QStringLiteral("https://demo.example.com"),
                                                  QStringLiteral("https://relay.example.com/api/cloud/v1"), true);
    using Stage = CloudConnectionStage;
    struct Case {
        // A pointer lets the cases share the three configurations above, which must outlive the
        // table.
        const SupabaseAccountConfig* config;
        int status;
        const char* stage;
        // Empty means that the response is a proper answer for the caller to handle, whatever its
        // status.
        std::optional<Stage> expectedStage;
        QString text;
    };
    const Case cases[] = {
        {&plain, 200, nullptr, std::nullopt, {}},
        {&plain, 401, nullptr, std::nullopt, {}},
        {&plain, 404, "upstream_timeout", std::nullopt, {}},
        {&plain, 503, nullptr, Stage::cloudService,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。")},
        {&plain, 408, nullptr, Stage::cloudService,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 408），请稍后重试。")},
        {&plain, 429, nullptr, Stage::cloudService,
         QStringLiteral("连接环节：云端服务。请求过于频繁，请稍后重试，无需退出账号。")},
        {&relay, 200, "upstream_response", std::nullopt, {}},
        {&relay, 404, "upstream_response", std::nullopt, {}},
        {&relay, 200, nullptr, Stage::relayService,
         QStringLiteral("连接环节：中转服务。服务未能正常转发请求（HTTP 200），请稍后重试或联系维护者。")},
        {&relay, 502, "upstream_timeout", Stage::relayToCloud,
         QStringLiteral("连接环节：中转服务 → 云端服务。等待云端回复超时，请稍后重试。")},
        {&relay, 502, "upstream_connection", Stage::relayToCloud,
         QStringLiteral("连接环节：中转服务 → 云端服务。中转暂时无法连接云端，请稍后重试。")},
        {&relay, 413, "relay_request", Stage::relayService,
         QStringLiteral("连接环节：中转服务。请求超过服务大小限制，请联系维护者核对。")},
        {&relay, 503, "relay_request", Stage::relayService, QStringLiteral("连接环节：中转服务。服务繁忙，请稍后重试。")},
        {&relay, 200, "something_else", Stage::relayService,
         QStringLiteral("连接环节：中转服务。服务未能正常转发请求（HTTP 200），请稍后重试或联系维护者。")},
        {&relay, 503, "upstream_response", Stage::cloudService,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。")},
        {&builtIn, 429, "relay_request", Stage::relayService,
         QStringLiteral("连接环节：Velorin 中转。服务繁忙，请稍后重试。")},
    };
    for (const Case& c : cases) {
        // The cases have no names, so status and stage identify a failing one; "-" stands for no
        // stage.
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.stage ? c.stage : "-"));
        // Keeps a missing header apart from one with a value, which failureForResponse must judge
        // differently.
        const std::optional<QByteArray> stage = c.stage ? std::optional<QByteArray>(c.stage) : std::nullopt;
        const auto failure = CloudHttpTransport::failureForResponse(*c.config, c.status, stage);
        // Stops here on a mismatch, so past the check for a failure below, the expected stage is
        // known to exist and can be read.
        ASSERT_EQ(failure.has_value(), c.expectedStage.has_value());
        if (!failure)
            continue;
        EXPECT_EQ(failure->stage, *c.expectedStage);
        EXPECT_EQ(failure->message, c.text);
        EXPECT_EQ(failure->statusCode, c.status);
    }
}

// Follows one transport through an answer, a redirect, a foreign URL and its closing; the request
// count tells which of them reached the server.
TEST_F(CloudTransportTest, SendsThroughTheRelayAndHandsBackWhatComes)
{
    test::LocalTlsServer server;
    // The redirect points back to this same server, so following it would show as one more
    // request. It carries no relay stage, and send still hands its status back.
    server.handler = [&server](const test::ReceivedRequest& request) {
        if (request.target.startsWith("/api/cloud/v1/moved"))
            return answer(307, {}, {{"Location", (server.origin() + QStringLiteral("/elsewhere")).toUtf8()}});
        return answer(200, "{}", {{"x-velorin-relay-stage", "upstream_response"}});
    };
    // This relay address ends in a slash; the path received below must not contain a double one.
    CloudHttpTransport transport(
        relayed(QStringLiteral("https://demo.example.com"), server.origin() + QStringLiteral("/api/cloud/v1/")));
    const HttpResponse ok =
        test::await(transport.send(post(QStringLiteral("https://demo.example.com/auth/v1/token?grant_type=password")), 2s));
    EXPECT_EQ(ok.status(), 200);
    // Has to hold before the first request is read.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, QByteArray("/api/cloud/v1/auth/v1/token?grant_type=password"));
    EXPECT_EQ(server.requests[0].header("apikey"), kPublishableKey.toUtf8());
    EXPECT_EQ(server.requests[0].body, QByteArray("{}"));

    const HttpResponse moved = test::await(transport.send(post(QStringLiteral("https://demo.example.com/moved")), 2s));
    EXPECT_EQ(moved.status(), 307);
    // One request for each of the two sends; a followed redirect would have made it three.
    EXPECT_EQ(server.requests.size(), 2);

    EXPECT_THROW(test::await(transport.send(post(QStringLiteral("https://elsewhere.example.com/x")), 2s)),
                 HttpRequestError);
    // The foreign URL was refused before anything was sent, so the count has not moved.
    EXPECT_EQ(server.requests.size(), 2);
    transport.close();
    // The URL belongs to the project, so closing is the only reason for this refusal.
    EXPECT_THROW(test::await(transport.send(post(QStringLiteral("https://demo.example.com/x")), 2s)), HttpClosedError);
}

// A rejected certificate is reported like a broken connection, and the stage names the first hop:
// the cloud when direct, the relay when there is one. The project in the second case is never
// contacted, since the relay itself already fails.
TEST_F(CloudTransportTest, AServerItCannotTrustIsNoAnswer)
{
    test::LocalTlsServer untrusted(test::TestCertificates::shared().untrustedServer);
    struct Case {
        SupabaseAccountConfig config;
        QString url;
        CloudConnectionStage stage;
        QString text;
    };
    const Case cases[] = {
        {direct(untrusted.origin()), untrusted.origin() + QStringLiteral("/rest/v1/rpc/velorin_pull_v1"),
         CloudConnectionStage::directCloud,
         QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。")},
        {relayed(QStringLiteral("https://demo.example.com"), untrusted.origin() + QStringLiteral("/api/cloud/v1"), true),
         QStringLiteral("https://demo.example.com/rest/v1/rpc/velorin_pull_v1"), CloudConnectionStage::deviceToRelay,
         QStringLiteral("连接环节：设备 → Velorin 中转。连接中断或未能及时收到回复，请检查网络后重试。")},
    };
    for (const Case& c : cases) {
        CloudHttpTransport transport(c.config);
        try {
            test::await(transport.send(post(c.url), 2s));
            ADD_FAILURE() << "an untrusted server was accepted";
        } catch (const CloudTransportException& error) {
            EXPECT_EQ(error.failure().stage, c.stage);
            EXPECT_EQ(error.failure().message, c.text);
            // No HTTP answer arrived, so there is no status to report.
            EXPECT_EQ(error.failure().statusCode, std::nullopt);
        }
    }
    // The TLS handshake has to fail before the request is written, so the key in its header never
    // reaches this server.
    EXPECT_TRUE(untrusted.requests.isEmpty());
}

// ---- the authentication client's exchanges ----

class AccountHttpClientTest : public CloudTransportTest {
protected:
    // The limit must stay well below the 1500 ms body delay of the slow answer in the failure
    // test.
    AccountHttpClient client() { return AccountHttpClient(direct(server.origin()), 400ms); }
    HttpRequest request() { return post(server.origin() + QStringLiteral("/auth/v1/user")); }

    // Each test gets its own server, so request counts start at zero.
    test::LocalTlsServer server;
};

TEST_F(AccountHttpClientTest, LimitsAnswersToOneMebibyte)
{
    // 1048574 letters and two quotes make exactly 1048576 bytes, and the whole is still valid
    // JSON.
    const QByteArray exact = "\"" + QByteArray(1048576 - 2, 'a') + "\"";
    server.handler = [&](const test::ReceivedRequest&) { return answer(200, exact); };
    // A longer limit than client() uses, so that the time needed for the large body does not
    // decide the result.
    AccountHttpClient http(direct(server.origin()), 5s);
    EXPECT_EQ(test::await(http.send(request())).body.size(), 1048576);
    EXPECT_EQ(http.lastFailure(), std::nullopt);

    // The space makes it 1048577 bytes but leaves the JSON valid, so size is the only possible
    // reason for refusal.
    server.handler = [&](const test::ReceivedRequest&) { return answer(200, exact + " "); };
    EXPECT_THROW(test::await(http.send(request())), AccountResponseTooLarge);
    ASSERT_TRUE(http.lastFailure().has_value());
    EXPECT_EQ(http.lastFailure()->message,
              QStringLiteral("账号验证环节：云端回复超过安全大小限制，请稍后重试或联系维护者。"));
}

// Each failure must both reach the caller as the right exception type and leave its sentence in
// lastFailure.
TEST_F(AccountHttpClientTest, FailsAndRecordsWhereItFailed)
{
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        std::function<void(const std::exception_ptr&)> check;
        QString lastFailure;
    };
    // Rethrowing is the way to learn the type behind an exception_ptr. The expected type returns
    // early; any other falls through to the failure below.
    auto isTimeout = [](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const HttpTimeoutError&) {
            return;
        } catch (...) {
        }
        ADD_FAILURE() << "not a time-out";
    };
    auto isTemporary = [](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const AccountTemporaryFailure&) {
            return;
        } catch (...) {
        }
        ADD_FAILURE() << "not a temporary failure";
    };
    // Compares the sentence as well, because CloudTransportException also reports connection
    // failures.
    auto isMalformed = [](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const CloudTransportException& error) {
            EXPECT_EQ(error.failure().message, QStringLiteral("账号验证环节：云端回复格式异常，请稍后重试。"));
            return;
        } catch (...) {
        }
        ADD_FAILURE() << "not a format failure";
    };
    // Headers well inside the 400 ms limit even on a loaded machine, the body far outside it.
    test::ScriptedResponse slow = answer(200, "{\"a\":1}");
    // The headers come in time and the body does not, so the case passes only if the limit covers
    // the whole exchange.
    slow.headerDelayMs = 50;
    slow.bodyDelayMs = 1500;
    const QString noAnswer = QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。");
    const Case cases[] = {
        {"headers in time, body too late", slow, isTimeout, noAnswer},
        {"service unavailable", answer(503, "busy"), isTemporary,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。")},
        {"too many requests", answer(429, "{}"), isTemporary,
         QStringLiteral("连接环节：云端服务。请求过于频繁，请稍后重试，无需退出账号。")},
        {"request timeout", answer(408, "{}"), isTemporary,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 408），请稍后重试。")},
        {"not JSON", answer(200, "<html>"), isMalformed, QStringLiteral("账号验证环节：云端回复格式异常，请稍后重试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.handler = [&c](const test::ReceivedRequest&) { return c.response; };
        // A new client for each case, so a recorded failure cannot stem from the case before.
        AccountHttpClient http = client();
        std::exception_ptr failure;
        try {
            test::await(http.send(request()));
        } catch (...) {
            // Kept for after the try block, so that a send without any exception is caught by the
            // assertion.
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        c.check(failure);
        // A missing record becomes an empty message and shows as a mismatch.
        EXPECT_EQ(http.lastFailure().value_or(CloudConnectionFailure{}).message, c.lastFailure);
    }
}

// Uses one client throughout, because the point is what a later answer does to the failure
// recorded earlier.
TEST_F(AccountHttpClientTest, RefusalsAndRedirectsAreAnswersAndClearTheLastFailure)
{
    AccountHttpClient http = client();
    server.handler = [](const test::ReceivedRequest&) { return answer(503, "{}"); };
    EXPECT_THROW(test::await(http.send(request())), AccountTemporaryFailure);
    EXPECT_TRUE(http.lastFailure().has_value());

    // This body is not JSON either, yet the 400 is handed back, whereas the 200 with "<html>"
    // above is a format failure. The record left by the 503 must be gone afterwards.
    server.handler = [](const test::ReceivedRequest&) { return answer(400, "not json either"); };
    EXPECT_EQ(test::await(http.send(request())).status, 400);
    EXPECT_EQ(http.lastFailure(), std::nullopt);

    server.handler = [](const test::ReceivedRequest&) { return answer(302, {}, {{"Location", "https://example.com/"}}); };
    EXPECT_EQ(test::await(http.send(request())).status, 302);
    // Three sends, three requests: the 503 was not retried.
    EXPECT_EQ(server.requests.size(), 3);
}

} // namespace
