/*
 * Runs the relay gateway against a local TLS server and checks the requests it sends and the code
 * under which each failure is reported. A test sets server.handler first, then calls a gateway
 * made by the fixture; code() awaits the call and reduces it to "ok" or the failure's code. The
 * server records requests and counts connections, and the default token provider counts its calls,
 * so a test can prove that a refused call stopped before the token or before the network. Token
 * waits still open when a test ends are released in TearDown().
 */
#include "ai_relay_support.h"

#include "application/ai/http_sponsored_ai_gateway.h"
#include "support/async.h"
#include "support/fixed_device_zone.h"
#include "support/local_tls_server.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// The reason phrase is the same for each status, so only the number and the body can steer the
// gateway.
test::ScriptedResponse relayAnswer(int status, QByteArray body)
{
    test::ScriptedResponse response;
    response.status = status;
    response.reason = "Status";
    response.body = std::move(body);
    return response;
}

// The token after ms, or once released is set, whichever comes first.
QCoro::Task<QString> tokenAfter(int ms, QString token, std::shared_ptr<AsyncEvent> released = {})
{
    if (ms > 0) {
        if (!released)
            released = std::make_shared<AsyncEvent>();
        // The timer holds the event weakly and uses it as its context object, so it neither keeps
        // the event alive nor fires once it is gone. The waiting coroutine's own parameter is what
        // keeps it, and TearDown() relies on that: when the weak pointer has expired, the
        // coroutine has ended.
        QTimer::singleShot(ms, released.get(), [weak = std::weak_ptr<AsyncEvent>(released)] {
            if (const std::shared_ptr<AsyncEvent> event = weak.lock())
                event->set();
        });
        co_await AsyncEvent::wait(released);
    }
    co_return token;
}

QCoro::Task<QString> failingToken()
{
    // The wait comes first, so the exception is thrown after the gateway has begun to wait and not
    // during the provider's call.
    co_await test::waitMs(1);
    throw std::runtime_error("signed out");
}

class RelayGatewayTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestCertificates::shared().trustInThisProcess(); }

    // A token the gateway gave up on comes now, so that the coroutines waiting for it end with the
    // test rather than being held at exit by a timer that never fired.
    void TearDown() override
    {
        for (const std::weak_ptr<AsyncEvent>& wait : std::as_const(lateTokenWaits)) {
            if (const std::shared_ptr<AsyncEvent> event = wait.lock())
                event->set();
        }
        // Setting an event may not finish its coroutine at once, so the event loop runs for up to
        // five seconds until the weak pointers have expired. A wait that is still held then fails
        // the test.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                return std::all_of(lateTokenWaits.cbegin(), lateTokenWaits.cend(),
                                   [](const std::weak_ptr<AsyncEvent>& wait) { return wait.expired(); });
            },
            5000));
    }

    // Tokens that come after ms, or when the test ends.
    HttpSponsoredAiGateway::TokenProvider lateToken(int ms, QString token)
    {
        return [this, ms, token] {
            auto released = std::make_shared<AsyncEvent>();
            // Each call for a token gets an event of its own, and the list keeps only a weak
            // pointer. A strong one would keep the event alive and make the check in TearDown()
            // fail.
            lateTokenWaits.append(released);
            return tokenAfter(ms, token, released);
        };
    }

    std::unique_ptr<HttpSponsoredAiGateway> gateway(const QString& base, HttpSponsoredAiGateway::TokenProvider tokens = {},
                                                    std::chrono::milliseconds timeout = 10s)
    {
        // An empty provider stands for the counting one, which answers without a delay. A test
        // that passes its own provider leaves tokenCalls at 0, so there the count proves nothing.
        if (!tokens)
            tokens = [this] {
                ++tokenCalls;
                return tokenAfter(0, QStringLiteral("token-abc"));
            };
        return std::make_unique<HttpSponsoredAiGateway>(std::move(tokens), zone, base, timeout);
    }
    QString base() const { return server.origin() + QStringLiteral("/api/ai/v1"); }

    SponsoredAiPending pending(const QString& input = QStringLiteral("明天交报告")) const
    {
        // The digest belongs to this input, so submit() has to be given the same text. 480 minutes
        // is eight hours, the offset of the Shanghai zone the gateway gets.
        return {test::kRequestId, QStringLiteral("2026-09-30T14:05:12.345"), SponsoredAiPending::digest(input), 480};
    }

    // The code of the failure of the call, or "ok".
    template <typename T>
    static QString code(QCoro::Task<T>&& task)
    {
        try {
            test::await(std::move(task));
            return QStringLiteral("ok");
        } catch (const SponsoredAiException& error) {
            return error.code();
        }
    }

    QString lookupCode(test::ScriptedResponse response)
    {
        server.handler = [response](const test::ReceivedRequest&) { return response; };
        // The gateway is a temporary, but it lives to the end of the full expression, so the call
        // has been awaited before it is destroyed.
        return code(gateway(base())->lookup(test::kRequestId));
    }

    test::FixedDeviceZone zone{"Asia/Shanghai"};
    test::LocalTlsServer server;
    int tokenCalls = 0;
    QList<std::weak_ptr<AsyncEvent>> lateTokenWaits;
};

TEST_F(RelayGatewayTest, RequestsAsDocumented)
{
    server.handler = [](const test::ReceivedRequest& request) {
        if (request.target.endsWith("/quota"))
            return relayAnswer(200, "{\"quota\":" + test::kQuota.toUtf8() + "}");
        return relayAnswer(request.method == "POST" ? 202 : 200, test::relayResult("pending"));
    };
    auto relay = gateway(base() + QStringLiteral("/"));
    // The digest was taken from the text without spaces and the submit is still accepted, so the
    // gateway trims the input before it compares and sends it. The slash at the end of the base
    // must not show up as a double slash in the targets below.
    const SponsoredAiResult submitted = test::await(relay->submit(pending(), QStringLiteral("  明天交报告 ")));
    EXPECT_EQ(submitted.status, QStringLiteral("pending"));
    EXPECT_EQ(submitted.quota.remaining, 7);
    test::await(relay->lookup(test::kRequestId));
    EXPECT_EQ(test::await(relay->quota()).granted, 10);

    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(server.requests[0].target, "/api/ai/v1/requests");
    EXPECT_EQ(server.requests[0].body,
              QStringLiteral(R"({"request_id":"%1","input":"明天交报告","local_time":"2026-09-30T14:05:12.345","utc_offset_minutes":480,"proposal_version":2})")
                  .arg(test::kRequestId)
                  .toUtf8());
    EXPECT_EQ(server.requests[1].method, "GET");
    EXPECT_EQ(server.requests[1].target, "/api/ai/v1/requests/" + test::kRequestId.toUtf8());
    EXPECT_TRUE(server.requests[1].body.isEmpty());
    EXPECT_EQ(server.requests[2].target, "/api/ai/v1/quota");
    for (const test::ReceivedRequest& request : server.requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer token-abc");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(RelayGatewayTest, ConfigurationErrorsSendNothing)
{
    const QString port = QString::number(server.port());
    // The bad bases with a host use the server's real port, so a request that went out would show
    // in the connection count. Building the gateway does not fail; each call does, before it asks
    // for a token.
    for (const QString& bad : {QStringLiteral("http://127.0.0.1:%1/api/ai/v1").arg(port),
                               QStringLiteral("https://user:pw@127.0.0.1:%1/api/ai/v1").arg(port),
                               QStringLiteral("https://127.0.0.1:%1/api/ai/v1?x=1").arg(port),
                               QStringLiteral("https://127.0.0.1:%1/api/ai/v1#top").arg(port),
                               QStringLiteral("/api/ai/v1"), QString()}) {
        auto relay = gateway(bad);
        EXPECT_EQ(code(relay->submit(pending(), QStringLiteral("明天交报告"))), "configuration") << qPrintable(bad);
        EXPECT_EQ(code(relay->lookup(test::kRequestId)), "configuration") << qPrintable(bad);
        EXPECT_EQ(code(relay->quota()), "configuration") << qPrintable(bad);
    }
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(RelayGatewayTest, TokenFailures)
{
    server.handler = [](const test::ReceivedRequest&) { return relayAnswer(200, test::relayResult("pending")); };
    EXPECT_EQ(code(gateway(base(), [] { return failingToken(); })->quota()), "auth_required");
    // The token would come after 400 ms and the gateway gives up after 150. Running out of time at
    // this stage is reported as auth_required, not as timeout.
    EXPECT_EQ(code(gateway(base(), lateToken(400, QStringLiteral("late")), 150ms)->quota()), "auth_required");
    // A token with white space in it, ASCII or ideographic, is refused before it can go into the
    // Authorization header.
    EXPECT_EQ(code(gateway(base(), [] { return tokenAfter(0, QStringLiteral("tok en")); })->quota()), "auth_required");
    EXPECT_EQ(code(gateway(base(), [] { return tokenAfter(0, QStringLiteral("tok\u3000en")); })->quota()), "auth_required");
    EXPECT_EQ(code(gateway(base(), [] { return tokenAfter(0, QString()); })->quota()), "auth_required");
    EXPECT_EQ(server.connections, 0);

    auto waiting = gateway(base(), lateToken(5'000, QStringLiteral("token")));
    // The cancel comes after 50 ms, while the gateway still waits for a token due after five
    // seconds. TearDown() releases that wait, so the test need not sit it out.
    QTimer::singleShot(50, [&waiting] { waiting->cancel(); });
    EXPECT_EQ(code(waiting->lookup(test::kRequestId)), "network");
    EXPECT_EQ(server.connections, 0);
}

TEST_F(RelayGatewayTest, ErrorAnswers)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* expected;
    };
    // For a failing status the body decides. JSON with a text code passes that code on, JSON
    // without one gives service_unavailable, and a body that is not JSON gives invalid_response,
    // as do the two empty redirects.
    const std::vector<Case> cases{
        {"quota exhausted", 402, R"({"error":{"code":"quota_exhausted"}})", "quota_exhausted"},
        {"no code", 500, "{}", "service_unavailable"},
        {"html page", 502, "<html><body>Bad gateway</body></html>", "invalid_response"},
        {"code not text", 503, R"({"error":{"code":7}})", "service_unavailable"},
        {"lookup invalid request", 400, R"({"error":{"code":"invalid_request"}})", "invalid_request"},
        {"not found", 404, R"({"error":{"code":"request_not_found"}})", "request_not_found"},
        {"moved", 301, "", "invalid_response"},
        {"temporary redirect", 307, "", "invalid_response"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupCode(relayAnswer(c.status, c.body)), c.expected) << c.name;
    EXPECT_EQ(SponsoredAiException(QStringLiteral("quota_exhausted")).text(),
              QStringLiteral("赠送次数已用完。可在 AI 设置中自行选择使用自己的 API Key。"));
    EXPECT_EQ(SponsoredAiException(QStringLiteral("service_unavailable")).text(),
              QStringLiteral("赠送 AI 暂时无法完成请求，请核对额度或稍后查询结果；不会自动改用你的 API Key。"));
    // A code this version has no text for falls back to the service_unavailable text.
    EXPECT_EQ(SponsoredAiException(QStringLiteral("something_new")).text(),
              SponsoredAiException(QStringLiteral("service_unavailable")).text());

    // The same 400 to a submit of this request format: a relay that does not know the format.
    server.handler = [](const test::ReceivedRequest&) {
        return relayAnswer(400, R"({"error":{"code":"invalid_request"}})");
    };
    EXPECT_EQ(code(gateway(base())->submit(pending(), QStringLiteral("明天交报告"))), "service_version");
}

TEST_F(RelayGatewayTest, MalformedResults)
{
    // 3 + 2 + 5 is 10, so this quota adds up and is refused for the reserved count alone. The next
    // gives 3 + 0 + 6 = 9 against 10 granted. The third adds up but writes 10.0, and a count must
    // be written as an integer.
    const QString reservedTwo = QStringLiteral(R"({"enabled":true,"granted":10,"used":3,"reserved":2,"remaining":5})");
    const QString notAddingUp = QStringLiteral(R"({"enabled":true,"granted":10,"used":3,"reserved":0,"remaining":6})");
    const QString realCount = QStringLiteral(R"({"enabled":true,"granted":10.0,"used":3,"reserved":0,"remaining":7})");
    struct Case {
        const char* name;
        QByteArray body;
        const char* expected;
    };
    // The answer must repeat the id that was asked for. What else it needs depends on its status:
    // succeeded a proposal that parses, failed and unknown an error code. A pending answer may
    // carry a proposal, which is not looked at.
    const std::vector<Case> cases{
        {"another request", test::relayResult("pending", {}, QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3302")), "invalid_response"},
        {"reserved 2", test::relayResult("pending", {}, test::kRequestId, reservedTwo), "invalid_response"},
        {"quota not adding up", test::relayResult("pending", {}, test::kRequestId, notAddingUp), "invalid_response"},
        {"real count", test::relayResult("pending", {}, test::kRequestId, realCount), "invalid_response"},
        {"no quota", R"({"request_id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","status":"pending"})", "invalid_response"},
        {"unknown status", test::relayResult("queued"), "invalid_response"},
        {"succeeded with an extra key", test::relayResult("succeeded", R"(,"proposal":{"kind":"clarify","message":"x","id":"1"})"), "invalid_response"},
        {"succeeded without proposal", test::relayResult("succeeded"), "invalid_response"},
        {"succeeded", test::relayResult("succeeded", ",\"proposal\":" + test::kClarifyProposal), "ok"},
        {"pending without proposal", test::relayResult("pending"), "ok"},
        {"pending with a proposal that is ignored", test::relayResult("pending", R"(,"proposal":{"kind":"x"})"), "ok"},
        {"failed without error", test::relayResult("failed"), "invalid_response"},
        {"failed with a code", test::relayResult("failed", R"(,"error":{"code":"invalid_proposal"})"), "ok"},
        {"unknown without error", test::relayResult("unknown", R"(,"error":{})"), "invalid_response"},
        {"not an object", "[]", "invalid_response"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupCode(relayAnswer(200, c.body)), c.expected) << c.name;

    server.handler = [](const test::ReceivedRequest&) {
        // An extra key beside the known ones is tolerated here, unlike one inside a proposal.
        return relayAnswer(200, test::relayResult("failed", R"(,"error":{"code":"invalid_proposal"},"extra":1)"));
    };
    const SponsoredAiResult failed = test::await(gateway(base())->lookup(test::kRequestId));
    EXPECT_EQ(failed.code, QStringLiteral("invalid_proposal"));
    EXPECT_FALSE(failed.proposal);

    server.handler = [](const test::ReceivedRequest&) { return relayAnswer(200, R"({"quota":{"enabled":true}})"); };
    EXPECT_EQ(code(gateway(base())->quota()), "invalid_response");
}

TEST_F(RelayGatewayTest, BodyCap)
{
    QByteArray exact = test::relayResult("pending");
    // Spaces after the JSON value are legal, so the padded body still parses and only its size can
    // decide. 131072 bytes, or 128 × 1024, is the largest accepted.
    exact.append(QByteArray(HttpSponsoredAiGateway::kMaxBytes - exact.size(), ' '));
    ASSERT_EQ(exact.size(), 131'072);
    EXPECT_EQ(lookupCode(relayAnswer(200, exact)), "ok");
    test::ScriptedResponse streamed = relayAnswer(200, exact + ' ');
    // With -1 in place of the true length and the body cut into three chunks, the one byte too
    // many has to be noticed while counting what arrives.
    streamed.declaredLength = -1;
    streamed.chunks = 3;
    EXPECT_EQ(lookupCode(streamed), "invalid_response");
    EXPECT_EQ(lookupCode(relayAnswer(202, exact + ' ')), "invalid_response");
    // A failing status is judged before the size limit.
    EXPECT_EQ(lookupCode(relayAnswer(503, exact + ' ')), "service_unavailable");
}

TEST_F(RelayGatewayTest, SubmitAndLookupChecksSendNothing)
{
    auto relay = gateway(base());
    EXPECT_EQ(code(relay->submit(pending(QStringLiteral("别的内容")), QStringLiteral("明天交报告"))), "invalid_request");
    const QString long2001(2001, QChar(u'字'));
    // The digest is made from the same long text, so it matches and the length is the only thing
    // left to refuse.
    EXPECT_EQ(code(relay->submit(pending(long2001), long2001)), "invalid_request");
    EXPECT_EQ(code(relay->submit(pending(QStringLiteral(" ")), QStringLiteral(" "))), "invalid_request");
    SponsoredAiPending badId = pending();
    badId.id = QStringLiteral("not-a-uuid");
    EXPECT_EQ(code(relay->submit(badId, QStringLiteral("明天交报告"))), "invalid_request");
    SponsoredAiPending badTime = pending();
    badTime.localTime = QStringLiteral("2026-09-30T14:05");
    EXPECT_EQ(code(relay->submit(badTime, QStringLiteral("明天交报告"))), "invalid_request");
    SponsoredAiPending badOffset = pending();
    // One minute more than 14 hours, the largest offset from UTC in use.
    badOffset.utcOffsetMinutes = 841;
    EXPECT_EQ(code(relay->submit(badOffset, QStringLiteral("明天交报告"))), "invalid_request");
    // The third group starts with 9, which is where a UUID holds its version. The next id would,
    // if put into the path as it is, lead to the quota address instead of a request.
    EXPECT_EQ(code(relay->lookup(QStringLiteral("3f2504e0-4f89-91d3-9a0c-0305e82c3301"))), "invalid_request");
    EXPECT_EQ(code(relay->lookup(QStringLiteral("../quota"))), "invalid_request");
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(RelayGatewayTest, CancelAndTimeout)
{
    test::ScriptedResponse slow = relayAnswer(200, test::relayResult("pending"));
    // Three seconds is far beyond both the cancel at 150 ms and the timeout of 300 ms, so neither
    // call can win by getting its answer first.
    slow.headerDelayMs = 3'000;
    server.handler = [slow](const test::ReceivedRequest&) { return slow; };
    auto relay = gateway(base());
    QTimer::singleShot(150, [&relay] { relay->cancel(); });
    EXPECT_EQ(code(relay->lookup(test::kRequestId)), "network");
    EXPECT_EQ(code(gateway(base(), {}, 300ms)->lookup(test::kRequestId)), "timeout");

    test::LocalTlsServer untrusted(test::TestCertificates::shared().untrustedServer);
    EXPECT_EQ(code(gateway(untrusted.origin() + QStringLiteral("/api/ai/v1"))->quota()), "network");
}

} // namespace
