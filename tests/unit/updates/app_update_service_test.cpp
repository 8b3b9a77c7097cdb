// The feed client against a local HTTPS server with a test certificate: every failure ends in
// one of its sentences.

#include "application/updates/app_update_service.h"
#include "models/updates/app_update_status.h"
#include "support/async.h"
#include "support/local_tls_server.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// One release with relative links. The foreign link case replaces the quoted "/install.html" in
// this text, so a change of its spelling here must be made there too.
const QByteArray kFeed = R"({"schema_version":1,"releases":[{"platform":"linux","channel":"website",)"
                         R"("version":"1.4.0","build":27,"summary":"新版","download_url":"/install.html",)"
                         R"("notes_url":"/whats-new.html#v1.4.0"}]})";

class AppUpdateServiceTest : public ::testing::Test {
protected:
    // Runs before each test, so the HTTPS client accepts the local server's test certificate.
    void SetUp() override { test::TestCertificates::shared().trustInThisProcess(); }

    // The sentence the fetch failed with, or "" when it gave a feed.
    static QString failureOf(AppUpdateService& service)
    {
        // Catches the service's own exception type alone; another type escapes and fails the test,
        // which holds the service to its sentences.
        try {
            test::await(service.fetch());
        } catch (const AppUpdateException& error) {
            return error.text();
        }
        return QString();
    }

    // Sets the body and leaves the rest of the response at its defaults; cases then change single
    // fields of the result.
    static test::ScriptedResponse answer(const QByteArray& body)
    {
        test::ScriptedResponse response;
        response.body = body;
        return response;
    }
};

TEST_F(AppUpdateServiceTest, ReadsTheFeedWithOneGetOfUpdatesJson)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) { return answer(kFeed); };
    AppUpdateService service(server.origin());
    EXPECT_EQ(service.feedUrl(), QUrl(server.origin() + QStringLiteral("/updates.json")));

    const AppUpdateFeed feed = test::await(service.fetch());
    ASSERT_EQ(feed.releases().size(), 1);
    EXPECT_EQ(feed.releases()[0].downloadUrl(), server.origin() + QStringLiteral("/install.html"));
    // Exactly one request may arrive, so a retry or a probe before the fetch would fail here.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, QByteArray("GET"));
    EXPECT_EQ(server.requests[0].target, QByteArray("/updates.json"));
    EXPECT_EQ(server.requests[0].header("accept"), QByteArray("application/json"));
    EXPECT_TRUE(server.requests[0].body.isEmpty());
    // The count of running fetches must fall back to zero after a success as well as after a
    // failure.
    EXPECT_EQ(service.openFetches(), 0);
}

TEST_F(AppUpdateServiceTest, EachFailureHasItsSentence)
{
    test::LocalTlsServer server;
    const QByteArray empty = R"({"schema_version":1,"releases":[]})";
    struct Case {
        const char* name;
        // A function, so the response is built when the request comes in.
        std::function<test::ScriptedResponse()> response;
        QString sentence;
    };
    // Returns a function that builds the response later. It captures the code and the location by
    // value, because both parameters are gone by the time it runs.
    const auto status = [](int code, QByteArray location = {}) {
        return [code, location] {
            test::ScriptedResponse response;
            response.status = code;
            response.reason = "Status";
            if (!location.isEmpty())
                response.headers = {{"Location", location}};
            return response;
        };
    };
    // An empty sentence means the fetch must succeed. The size limit lies between 16384 bytes,
    // accepted, and 16385, refused. Both redirects end in the status sentence, even the one that
    // stays on the same origin, so neither is followed.
    const Case cases[] = {
        {"exactly 16384 bytes", [&] { return answer(empty + QByteArray(16384 - empty.size(), ' ')); }, QString()},
        {"permanent redirect", status(301, server.origin().toUtf8() + "/other.json"), AppUpdateService::kStatusText},
        {"temporary redirect", status(302, "https://elsewhere.example/updates.json"), AppUpdateService::kStatusText},
        {"not found", status(404), AppUpdateService::kStatusText},
        {"server error", status(503), AppUpdateService::kStatusText},
        {"declared 16385 bytes",
         [&] {
             // The body itself is short; the declared length alone must be enough for the refusal.
             test::ScriptedResponse response = answer(empty);
             response.declaredLength = 16385;
             return response;
         },
         AppUpdateService::kFormatText},
        {"16385 bytes without a declared length",
         [&] {
             // Here no length warns the client, so it has to count the bytes as the four chunks
             // arrive.
             test::ScriptedResponse response = answer(empty + QByteArray(16385 - empty.size(), ' '));
             response.declaredLength = -1;
             response.chunks = 4;
             return response;
         },
         AppUpdateService::kFormatText},
        {"not JSON", [] { return answer("<html></html>"); }, AppUpdateService::kFormatText},
        {"bad UTF-8", [] { return answer("{\"schema_version\":1,\"releases\":[],\"x\":\"\xc3\"}"); },
         AppUpdateService::kFormatText},
        {"feed rules broken", [] { return answer(R"({"schema_version":2,"releases":[]})"); },
         AppUpdateService::kFormatText},
        {"foreign link",
         [] {
             // Works on a copy, since replace changes the array in place and kFeed is shared by
             // the tests.
             QByteArray feed = kFeed;
             return answer(feed.replace("\"/install.html\"", "\"https://evil.example/install.html\""));
         },
         AppUpdateService::kFormatText},
        {"connection dropped",
         [] {
             test::ScriptedResponse response;
             response.dropConnection = true;
             return response;
         },
         AppUpdateService::kNetworkText},
        {"body broken off",
         [&] {
             test::ScriptedResponse response = answer(kFeed);
             response.breakMidBody = true;
             return response;
         },
         AppUpdateService::kNetworkText},
    };
    // One service serves all the rows, so a failed fetch must not spoil the next one.
    AppUpdateService service(server.origin());
    for (const Case& c : cases) {
        // Captures the row by reference, which holds because the fetch ends within this pass of
        // the loop.
        server.handler = [&c](const test::ReceivedRequest&) { return c.response(); };
        EXPECT_EQ(failureOf(service), c.sentence) << c.name;
        EXPECT_EQ(service.openFetches(), 0) << c.name;
    }
}

// The first part waits 250 ms for the headers and 250 ms for the body, 500 ms against a limit of
// 400. A limit that started again with the body would let it pass.
TEST_F(AppUpdateServiceTest, TheTimeLimitCoversHeadersAndBodyTogether)
{
    test::LocalTlsServer server;
    // Each wait alone fits in the limit; together they do not.
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response = answer(kFeed);
        response.headerDelayMs = 250;
        response.bodyDelayMs = 250;
        return response;
    };
    AppUpdateService service(server.origin(), 400ms);
    EXPECT_EQ(failureOf(service), AppUpdateService::kTimeoutText);

    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response = answer(kFeed);
        // The headers alone now exceed the limit, so the time runs out before any part of the
        // answer is there.
        response.headerDelayMs = 600;
        return response;
    };
    EXPECT_EQ(failureOf(service), AppUpdateService::kTimeoutText);
    EXPECT_EQ(service.openFetches(), 0);
}

// One certificate comes from an untrusted issuer and the other names the wrong host. The feed
// behind them is valid, so the certificate is the one thing that can fail the fetch.
TEST_F(AppUpdateServiceTest, CertificatesThatCannotBeVerifiedAreRefused)
{
    for (const test::TestIdentity* identity :
         {&test::TestCertificates::shared().untrustedServer, &test::TestCertificates::shared().wrongHostServer}) {
        test::LocalTlsServer server(*identity);
        server.handler = [](const test::ReceivedRequest&) { return answer(kFeed); };
        AppUpdateService service(server.origin());
        EXPECT_EQ(failureOf(service), AppUpdateService::kNetworkText);
        // The handshake fails before HTTP begins, so the server must not have seen a request.
        EXPECT_TRUE(server.requests.isEmpty());
    }
}

TEST_F(AppUpdateServiceTest, DisposingEndsARunningFetchAtOnceAndRefusesLaterOnes)
{
    test::LocalTlsServer server;
    server.handler = [](const test::ReceivedRequest&) {
        test::ScriptedResponse response = answer(kFeed);
        response.headerDelayMs = 3000;
        return response;
    };
    AppUpdateService service(server.origin());
    // Fires while failureOf waits below. After 100 ms the server still holds its headers back, so
    // one fetch is open when the service is disposed.
    QTimer::singleShot(100, [&service] {
        EXPECT_EQ(service.openFetches(), 1);
        service.dispose();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(failureOf(service), AppUpdateService::kClosedText);
    // The server answers after 3000 ms, so ending in under 2000 shows that the disposal ended the
    // fetch.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(service.openFetches(), 0);
    // A fetch started after the disposal fails with the same sentence.
    EXPECT_EQ(failureOf(service), AppUpdateService::kClosedText);
}

} // namespace
