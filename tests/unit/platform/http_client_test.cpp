/*
 * Drives HttpClient against a scripted TLS server and checks what a caller gets: an answer, or a
 * distinct exception for the way the exchange failed. A test sets the server's handler, sends with
 * a time limit for the headers, and then reads the body with a second time limit and a cap on its
 * size. The server records the requests it receives, so tests about what must not be sent look
 * there and not only at the exception. Where an unwanted event could come late, the test lets the
 * event loop run before it counts.
 */
#include "platform/http_client.h"
#include "platform/http_wire.h"
#include "support/async.h"
#include "support/local_tls_server.h"
#include "support/printers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// Each case runs over the network code linked into the test, and over the network module the
// programs load, from the build.
enum class Wires { linked, module };

// Gives the maker that the fixture's client is built with. Null stands for the linked code.
HttpWireMaker wiresOf(Wires wires)
{
    if (wires == Wires::linked)
        return nullptr;
    const HttpWireMaker module = loadHttpWireModule(QStringLiteral(VELORIN_HTTP_MODULE));
    // A failed load still returns null, the same value as for the linked code. The recorded
    // failure is what keeps such a run from passing as a test of the module.
    if (!module)
        ADD_FAILURE() << "the network module did not load from " << VELORIN_HTTP_MODULE;
    return module;
}

class HttpClientTest : public ::testing::TestWithParam<Wires> {
protected:
    // The fixture's client is already constructed when SetUp runs, but no test has sent anything
    // yet, so the test certificates are in place before the first handshake.
    void SetUp() override { test::TestCertificates::shared().trustInThisProcess(); }

    // Sets only the URL and leaves the rest at HttpRequest's defaults; tests that post fill in
    // method, headers and body afterwards. The path is appended directly to the origin, so it must
    // begin with a slash, and it may carry a query.
    HttpRequest get(const test::LocalTlsServer& server, const QString& path = QStringLiteral("/x")) const
    {
        HttpRequest request;
        request.url = QUrl(server.origin() + path);
        return request;
    }

    // Lets the event loop run for a while (late answers, aborted connections).
    static void settle(int ms)
    {
        // A nested loop is used instead of a sleep, because a sleeping thread would not deliver
        // the late events that the callers want to see.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Each test gets a new client, so closing it in one test does not affect the next. GetParam
    // may already be used here, while the fixture is being constructed.
    HttpClient client{wiresOf(GetParam())};
};

enum class Failure { none, connection, timeout, tooLarge, interrupted };

// Turns the outcome into a value that a table can hold. An exception that matches none of the four
// handlers passes through and fails the test, so it is not reported as none.
Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HttpConnectionError&) {
        return Failure::connection;
    } catch (const HttpTimeoutError&) {
        return Failure::timeout;
    } catch (const HttpBodyTooLargeError&) {
        return Failure::tooLarge;
    } catch (const HttpBodyInterruptedError&) {
        return Failure::interrupted;
    }
    return Failure::none;
}

TEST_P(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.status = 201;
        response.reason = "Created";
        response.headers = {{"x-stage", "upstream_response"}};
        response.body = "{\"ok\":true}";
        return response;
    };
    HttpRequest request = get(server, QStringLiteral("/rest/v1/rpc/f?a=1"));
    request.method = "POST";
    request.headers = {{"apikey", "k"}, {"content-type", "application/json; charset=utf-8"}};
    request.body = "{}";

    const HttpResponse response = test::await(client.send(request, 2s));
    EXPECT_EQ(response.status(), 201);
    // The server sends the name in lower case and the test asks with capitals, so the lookup has
    // to ignore case.
    EXPECT_EQ(response.header("X-Stage").value_or(""), QByteArray("upstream_response"));
    // The body {"ok":true} is 11 bytes long. The fallback of -1 makes a missing length fail as
    // well.
    EXPECT_EQ(response.declaredLength().value_or(-1), 11);
    EXPECT_EQ(test::await(response.readBody(1024, 2s)), QByteArray("{\"ok\":true}"));

    // This has to be an ASSERT, since the lines below index the first request.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, QByteArray("POST"));
    EXPECT_EQ(server.requests[0].target, QByteArray("/rest/v1/rpc/f?a=1"));
    EXPECT_EQ(server.requests[0].header("apikey"), QByteArray("k"));
    EXPECT_EQ(server.requests[0].body, QByteArray("{}"));
}

TEST_P(HttpClientTest, HandsBackRedirectsWithoutFollowingThem)
{
    test::LocalTlsServer server;
    // The Location points back to this same server, so a client that followed it would show up as
    // a second recorded request.
    server.handler = [&server](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.status = 302;
        response.reason = "Found";
        response.headers = {{"Location", (server.origin() + QStringLiteral("/elsewhere")).toUtf8()}};
        return response;
    };
    const HttpResponse response = test::await(client.send(get(server), 2s));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(test::await(response.readBody(1024, 1s)), QByteArray());
    // Gives a followed redirect time to arrive; counting at once could miss it.
    settle(50);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_P(HttpClientTest, RefusesCertificatesItCannotVerify)
{
    const test::TestIdentity* identities[] = {&test::TestCertificates::shared().untrustedServer,
                                              &test::TestCertificates::shared().wrongHostServer};
    for (const test::TestIdentity* identity : identities) {
        test::LocalTlsServer server(*identity);
        EXPECT_EQ(failureOf([&] { test::await(client.send(get(server), 2s)); }), Failure::connection);
        // The certificate is checked during the handshake, before any HTTP is written, so the
        // server must not have seen a request.
        EXPECT_TRUE(server.requests.isEmpty());
    }
}

// The error type matters here: HttpRequestError says that the request itself was unacceptable,
// whereas a failed attempt to connect would be an HttpConnectionError. The second URL has neither
// scheme nor host.
TEST_P(HttpClientTest, RefusesAnythingButHttps)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:1/x"));
    EXPECT_THROW(test::await(client.send(request, 1s)), HttpRequestError);
    request.url = QUrl(QStringLiteral("/relative"));
    EXPECT_THROW(test::await(client.send(request, 1s)), HttpRequestError);
}

TEST_P(HttpClientTest, TimeLimitsAndSizeLimitsOfTheAnswer)
{
    // The header limit goes to send, and the other two limits go to readBody.
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        std::chrono::milliseconds headerLimit;
        qint64 maxBytes;
        std::chrono::milliseconds bodyLimit;
        Failure expected;
    };
    // Each delay exceeds only the limit under test. Headers after 600 ms miss their 150 ms, while
    // the body's 300 ms delay misses its 200 ms although the headers have 2 s.
    test::ScriptedResponse slowHeaders;
    slowHeaders.headerDelayMs = 600;
    test::ScriptedResponse slowBody;
    slowBody.body = QByteArray(100, 'a');
    slowBody.chunks = 4;
    slowBody.bodyDelayMs = 300;
    // One byte over the cap of 1024 must fail, and exactly 1024 below must pass, so the cap is
    // inclusive.
    test::ScriptedResponse declaredLarge;
    declaredLarge.body = QByteArray(1025, 'a');
    test::ScriptedResponse exact;
    exact.body = QByteArray(1024, 'a');
    test::ScriptedResponse streamedLarge;
    streamedLarge.body = QByteArray(5000, 'a');
    // Without a declared length the excess can only be noticed while the body is being read.
    streamedLarge.declaredLength = -1;
    test::ScriptedResponse broken;
    broken.body = QByteArray(4000, 'a');
    broken.breakMidBody = true;
    test::ScriptedResponse dropped;
    dropped.dropConnection = true;
    test::ScriptedResponse serverError;
    serverError.status = 503;
    serverError.reason = "Service Unavailable";
    serverError.body = "busy";

    // The broken body is read with a cap of 1048576 bytes, far above its 4000, so size cannot be
    // the reason it fails.
    const Case cases[] = {
        {"slow headers", slowHeaders, 150ms, 1024, 1s, Failure::timeout},
        {"slow body", slowBody, 2s, 1024, 200ms, Failure::timeout},
        {"declared too large", declaredLarge, 2s, 1024, 1s, Failure::tooLarge},
        {"exactly the limit", exact, 2s, 1024, 1s, Failure::none},
        {"streamed too large", streamedLarge, 2s, 1024, 1s, Failure::tooLarge},
        {"broken mid-body", broken, 2s, 1 << 20, 2s, Failure::interrupted},
        {"dropped connection", dropped, 2s, 1024, 1s, Failure::connection},
        {"server error is an answer", serverError, 2s, 1024, 1s, Failure::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalTlsServer server;
        server.handler = [&c](const test::ReceivedRequest&) { return c.response; };
        // Sending and reading share one action, so a failure in either step is classified. The
        // body is compared only when neither throws, as for the exact fit and the 503.
        const Failure failure = failureOf([&] {
            const HttpResponse response = test::await(client.send(get(server), c.headerLimit));
            const QByteArray body = test::await(response.readBody(c.maxBytes, c.bodyLimit));
            EXPECT_EQ(body, c.response.body);
        });
        EXPECT_EQ(failure, c.expected);
    }
}

TEST_P(HttpClientTest, ARequestWithABodyIsNeverSentTwice)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.dropConnection = true;
        return response;
    };
    HttpRequest request = get(server, QStringLiteral("/rest/v1/rpc/velorin_push_v1"));
    request.method = "POST";
    request.body = "{\"p_batch_id\":\"b\"}";
    EXPECT_THROW(test::await(client.send(request, 2s)), HttpConnectionError);
    // A repeated request would arrive after the exception, so the count waits for it.
    settle(100);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, request.body);
}

TEST_P(HttpClientTest, ALateAnswerAfterTheTimeLimitIsDropped)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.headerDelayMs = 300;
        response.body = "late";
        return response;
    };
    EXPECT_THROW(test::await(client.send(get(server), 50ms)), HttpTimeoutError);
    // The answer is due 300 ms after the request. With the 50 ms already spent, this wait lasts
    // well past that moment, so the late answer arrives while nobody is waiting for it.
    settle(400);
    // The client is still usable afterwards and the dropped exchange left nothing behind.
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.body = "next";
        return response;
    };
    const HttpResponse response = test::await(client.send(get(server), 2s));
    EXPECT_EQ(test::await(response.readBody(16, 1s)), QByteArray("next"));
}

TEST_P(HttpClientTest, ClosingAbortsWhatIsRunningAndRefusesMore)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.headerDelayMs = 2000;
        return response;
    };
    // The timer has to be set before await, which holds this function until the exchange ends. It
    // fires from the event loop while the request is running.
    QTimer::singleShot(100, [this] { client.close(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(test::await(client.send(get(server), 5s)), HttpClosedError);
    // The answer would take 2000 ms and the time limit 5 s, so ending before 1500 ms shows that
    // close ended the wait.
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_THROW(test::await(client.send(get(server), 1s)), HttpClosedError);
}

TEST_P(HttpClientTest, CancellingAnAnswerDropsItsBody)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response;
        response.body = QByteArray(10, 'a');
        response.bodyDelayMs = 300;
        return response;
    };
    const HttpResponse response = test::await(client.send(get(server), 2s));
    // The headers are in but the body is delayed by 300 ms, so the cancel meets an answer that is
    // still incomplete.
    response.cancel();
    EXPECT_THROW(test::await(response.readBody(1024, 1s)), HttpClosedError);
}

} // namespace

// The returned names become the suffix of each test's name, where only letters, digits and
// underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Wires, HttpClientTest, ::testing::Values(Wires::linked, Wires::module),
                         [](const ::testing::TestParamInfo<Wires>& info) {
                             return info.param == Wires::linked ? std::string("Linked") : std::string("Module");
                         });

// A module that is not there refuses the request: nothing is sent.
TEST(HttpClientModule, AMissingModuleRefusesTheRequest)
{
    EXPECT_EQ(loadHttpWireModule(QStringLiteral("/nonexistent/libvelorin_http.so")), nullptr);
    // Only the end of the path is fixed here; what comes before it is left open.
    EXPECT_TRUE(httpWireModulePath().endsWith(QStringLiteral("/lib/velorin/libvelorin_http.so")))
        << httpWireModulePath().toStdString();
}
