// The sponsored assistant of the running program: the workspace of a signed-in account hands out
// the relay client over HTTPS, authenticated with that account's token, against a local relay.

#include "unit/workspace/workspace_test_support.h"

#include "ai_relay_support.h"

#include "application/ai/http_sponsored_ai_gateway.h"
#include "application/workspace/account_workspace_parts.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/fixed_device_zone.h"
#include "support/local_tls_server.h"
#include "support/test_certificates.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Wraps the fake workspace parts in the real AccountWorkspaceParts and points them at a TLS server
// in the same process. That way the gateway's type, its address and its token can all be checked
// from outside.
class RelayWorkspaceTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The server's test certificate must be trusted before the first HTTPS request, or the
        // handshake would fail.
        TestCertificates::shared().trustInThisProcess();
        // Whatever the request, the reply is the same quota, so the tests check the recorded
        // request rather than rely on routing.
        server.handler = [](const ReceivedRequest&) {
            ScriptedResponse response;
            response.body = "{\"quota\":" + kQuota.toUtf8() + "}";
            return response;
        };
        configureAccount = [](FakeAccountGateway& account) { account.accessToken = QStringLiteral("token-a"); };
        // The lambda reads relayUrl through this when it runs, not when it is set, so a test can
        // still change the address before start().
        makeParts = [this](FakeAccountGateway& account) -> std::unique_ptr<WorkspaceParts> {
            return std::make_unique<AccountWorkspaceParts>(std::make_unique<FakeWorkspaceParts>(world), SupabaseAccountConfig(),
                                                           account, SystemClock::instance(), timers,
                                                           RandomIdSource::instance(), zone, relayUrl);
        };
    }

    // Runs a quota task to its end and reduces the outcome to a string: "ok" on success, otherwise
    // the error code. Other exception types pass through.
    static QString code(QCoro::Task<SponsoredAiQuota>&& task)
    {
        try {
            test::await(std::move(task));
            return QStringLiteral("ok");
        } catch (const SponsoredAiException& error) {
            return error.code();
        }
    }

    LocalTlsServer server;
    FixedDeviceZone zone{"Asia/Shanghai"};
    // The server must stay declared above this member, because its origin is read during member
    // initialisation.
    QString relayUrl = server.origin() + QStringLiteral("/api/ai/v1");
};

TEST_F(RelayWorkspaceTest, ASignedInAccountGetsTheRelayWithItsOwnToken)
{
    start();
    EXPECT_EQ(controller->createSponsoredAiGateway(), nullptr); // the offline space has none
    ASSERT_TRUE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));

    std::unique_ptr<SponsoredAiGateway> relay = controller->createSponsoredAiGateway();
    ASSERT_NE(relay, nullptr);
    EXPECT_NE(dynamic_cast<HttpSponsoredAiGateway*>(relay.get()), nullptr);
    // The inner fake counts the gateways it makes, so zero shows that the outer parts answered
    // without asking it.
    EXPECT_EQ(world.sponsoredGateways, 0); // not the stand-in
    const SponsoredAiQuota quota = test::await(relay->quota());
    EXPECT_EQ(quota.remaining, 7);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/api/ai/v1/quota");
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer token-a");

    // Signed out, the gateway kept from before gets no token and sends nothing.
    ASSERT_TRUE(test::await(controller->signOut()));
    EXPECT_EQ(controller->createSponsoredAiGateway(), nullptr);
    EXPECT_EQ(code(relay->quota()), QStringLiteral("auth_required"));
    // Still the single request from before signing out: the refusal came without any traffic.
    EXPECT_EQ(server.requests.size(), 1);
    relay.reset();
}

TEST_F(RelayWorkspaceTest, ABuildWithoutARelayFallsBackToTheInnerParts)
{
    // Must come before start(), so that the parts are built with an empty address.
    relayUrl.clear();
    start();
    ASSERT_TRUE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    std::unique_ptr<SponsoredAiGateway> relay = controller->createSponsoredAiGateway();
    EXPECT_EQ(dynamic_cast<HttpSponsoredAiGateway*>(relay.get()), nullptr);
    // A count of one shows that the request for a gateway was passed on to the inner fake.
    EXPECT_EQ(world.sponsoredGateways, 1);
    relay.reset();
}

} // namespace
