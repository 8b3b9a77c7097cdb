// The cloud sync gateway against a local TLS server that answers what each case scripts: every
// failure of the road and of the server becomes its documented kind and sentence.

#include "sync_builders.h"

#include "application/account/account_services.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "models/sync/cloud_sync_protocol.h"
#include "platform/clock.h"
#include "support/async.h"
#include "support/local_tls_server.h"
#include "support/log_lines.h"
#include "support/printers.h"
#include "support/test_tokens.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
// Owner of the rows in data() and user of the minted tokens. Other cases use this id with its last
// digit changed, so a comparison that stops short of the whole id would be noticed.
const QString kUser = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f01");
const QString kBatch = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c55");
// The protocol version the planner speaks, and one it does not, as the answers write them.
const QByteArray kProtocol = QByteArray::number(kSyncProtocolVersion);
// One above the spoken version, so an answer that is otherwise complete must be refused for its
// protocol number alone.
const QByteArray kOtherProtocol = QByteArray::number(kSyncProtocolVersion + 1);

// Tail of a network failure during a push: the server may have applied the batch before the
// connection failed, so the text asks for a retry of the same batch. Pulls and version reads
// submit no rows and get the next tail instead. The leading newline lets the tests append either
// one straight to a stage sentence.
const QString kSubmitted = QStringLiteral("\n提交结果尚未确认。原待发批次已保留，请重试同一批次核对。");
const QString kNotSubmitted = QStringLiteral("\n本机资料未修改，请稍后重试。");
// One sentence covers a dropped connection, an expired time limit and a refused certificate, since
// in each of them no usable HTTP answer arrived on the direct road.
const QString kDirectNoAnswer =
    QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。");

struct Outcome {
    CloudSyncErrorKind kind;
    QString text;
};

// Runs the call and turns a CloudSyncException into an Outcome; an empty optional means that the
// call succeeded. An exception of another type is not caught here, so it escapes and fails the
// test instead of passing for a documented failure.
template <typename F>
std::optional<Outcome> failureOf(F&& run)
{
    try {
        run();
    } catch (const CloudSyncException& error) {
        return Outcome{error.kind(), error.text()};
    }
    return std::nullopt;
}

test::ScriptedResponse answer(int status, QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    test::ScriptedResponse response;
    response.status = status;
    response.reason = "Status";
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// Pads with spaces at the end, which JSON allows after a value, so the document stays valid and
// its length is the one thing left to refuse. The size must not be below the length of the body.
QByteArray padded(QByteArray body, qsizetype size)
{
    return body + QByteArray(size - body.size(), ' ');
}

QByteArray pullBody(const test::Dataset& data, qint64 version = 3)
{
    return "{\"protocol_version\":" + kProtocol + ",\"server_version\":" + QByteArray::number(version)
           + ",\"tables\":" + data.json().toUtf8() + "}";
}

// GoogleTest builds a new fixture for each test, so the request list, token settings and counter
// start afresh. Gateways made here keep a callback that captures the fixture and must not outlive
// it.
class SyncGatewayTest : public ::testing::Test {
protected:
    // Without this trust the local server's certificate would be refused, and each exchange would
    // end as a connection failure before a scripted answer could arrive.
    void SetUp() override { test::TestCertificates::shared().trustInThisProcess(); }

    AccountIdentity identity() const { return AccountIdentity{projectUrl(), kUser, QStringLiteral("a@example.com")}; }
    QString projectUrl() const { return server.origin(); }

    // Without a relay the setting is an empty string and requests go straight to the project URL.
    // The limit bounds the wait for an answer; a case that needs a quick timeout or sends a large
    // body passes its own.
    std::unique_ptr<SupabaseCloudSyncGateway> gateway(std::optional<QString> relay = std::nullopt,
                                                      std::chrono::milliseconds limit = 3s)
    {
        const SupabaseAccountConfig config(
            SupabaseAccountSettings{projectUrl(), kKey, relay.value_or(QString()), {}, {}});
        return std::make_unique<SupabaseCloudSyncGateway>(
            config, identity(),
            [this](AccountIdentity who) -> QCoro::Task<QString> {
                ++tokenRequests;
                // A set failure wins over a set token. Thrown inside the coroutine, it is stored
                // in the task and reappears where the gateway awaits it.
                if (tokenFailure)
                    std::rethrow_exception(tokenFailure);
                // An empty token means that a matching one is minted for the asking identity. A
                // non-empty one is handed over unchanged, which is how bad tokens reach the
                // gateway.
                co_return token.isEmpty() ? test::accessToken(who.userId, who.projectUrl, farFuture()) : token;
            },
            SystemClock::instance(), limit);
    }

    static qint64 farFuture() { return QDateTime::currentSecsSinceEpoch() + 3600; }

    test::Dataset data() const { return test::sampleDataset().setOwner(kUser); }

    test::LocalTlsServer server;
    int tokenRequests = 0;
    QString token;
    std::exception_ptr tokenFailure;
};

TEST_F(SyncGatewayTest, PullsPushesAndReadsTheVersion)
{
    server.handler = [this](const test::ReceivedRequest& request) {
        if (request.target.endsWith(syncFunctionName(SyncFunction::pull).toUtf8()))
            return answer(200, pullBody(data()));
        if (request.target.endsWith(syncFunctionName(SyncFunction::push).toUtf8()))
            return answer(200, "{\"server_version\":4,\"batch_id\":\"" + kBatch.toUtf8() + "\",\"replayed\":false}");
        return answer(200, "{\"protocol_version\":" + kProtocol + ",\"server_version\":3}");
    };
    auto sync = gateway();
    const CloudSnapshot snapshot = test::await(sync->pull());
    EXPECT_EQ(snapshot.serverVersion(), 3);
    EXPECT_TRUE(sameSyncTables(snapshot.tables(), data().tables()));
    EXPECT_EQ(test::await(sync->readVersion()), 3);
    // The push is based on version 3, so the acknowledgement has to name 4.
    const CloudPushAck ack = test::await(sync->push(kBatch, 3, data().tables()));
    EXPECT_EQ(ack.serverVersion, 4);

    ASSERT_EQ(server.requests.size(), 3);
    const test::ReceivedRequest& push = server.requests[2];
    EXPECT_EQ(push.method, QByteArray("POST"));
    EXPECT_EQ(push.target, QByteArray("/rest/v1/rpc/" + syncFunctionName(SyncFunction::push).toUtf8()));
    EXPECT_EQ(push.header("apikey"), kKey.toUtf8());
    EXPECT_TRUE(push.header("authorization").startsWith("Bearer "));
    EXPECT_EQ(push.header("content-type"), QByteArray("application/json; charset=utf-8"));
    // Compared byte for byte, which also fixes the order of the keys and the absence of spaces.
    // The size limit test computes its body length from this same envelope.
    EXPECT_EQ(push.body, "{\"p_batch_id\":\"" + kBatch.toUtf8() + "\",\"p_expected_version\":3,\"p_tables\":"
                             + encodeSyncTables(data().tables()).toUtf8() + "}");
    EXPECT_EQ(server.requests[0].body, QByteArray("{}"));
}

// Each case scripts one answer, runs one of the three calls and compares both kind and text. The
// call belongs to the case because it changes the result: a 503 ends with the unconfirmed tail for
// a push and the unchanged tail for a pull, and PGRST202 has a separate sentence for the version
// check.
TEST_F(SyncGatewayTest, MapsEveryFailingAnswerToItsKindAndSentence)
{
    using Kind = CloudSyncErrorKind;
    enum Call { pull, push, version };
    test::ScriptedResponse dropped;
    dropped.dropConnection = true;
    test::ScriptedResponse slow = answer(200, "{}");
    // Headers come after 600 ms against the 400 ms limit used in the loop, so the time limit ends
    // the call.
    slow.headerDelayMs = 600;
    test::ScriptedResponse oversized = answer(200, "{}");
    // Declares 16 * 1024 * 1024 + 1 bytes but delivers 16, so the refusal has to follow from the
    // declared length and not from counting what arrived.
    oversized.declaredLength = 16777217;
    oversized.body = QByteArray(16, ' ');
    struct Case {
        const char* name;
        Call call;
        test::ScriptedResponse response;
        Kind kind;
        QString text;
    };
    const QString generic = QStringLiteral("云端拒绝了本次同步资料，原资料已保留。请检查同步结构、关联记录和服务端版本。");
    // A code or VL_ message in the body is more precise than the status: the same 400 becomes
    // authentication for PGRST303, versionConflict for VL_VERSION_CONFLICT and payloadRejected for
    // VL_INVALID_PAYLOAD. Without a body the status decides, so 403 names missing permission while
    // 409 and the redirect, which is not followed, get the generic sentence. The padded version
    // answer is valid JSON of 1025 bytes and fails for its size alone.
    const Case cases[] = {
        {"401", pull, answer(401, "{\"message\":\"JWT expired\"}"), Kind::authentication,
         QStringLiteral("云端认证未通过，请重新登录后重试。本机资料已保留。")},
        {"PGRST303 on 400", pull, answer(400, "{\"code\":\"PGRST303\"}"), Kind::authentication,
         QStringLiteral("云端认证未通过，请重新登录后重试。本机资料已保留。")},
        {"VL_AUTH_REQUIRED", pull, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_AUTH_REQUIRED\"}"),
         Kind::authentication, QStringLiteral("云端认证未通过，请重新登录后重试。本机资料已保留。")},
        {"403 without body", push, answer(403, {}), Kind::rejected,
         QStringLiteral("当前账号没有权限提交这份同步资料，请检查账号归属和云端权限设置。")},
        {"409 without body", push, answer(409, {}), Kind::rejected, generic},
        {"redirect", pull, answer(302, {}, {{"Location", "https://example.com/"}}), Kind::rejected, generic},
        {"missing function", pull, answer(404, "{\"code\":\"PGRST202\"}"), Kind::schemaMissing,
         QStringLiteral("云端同步结构尚未初始化或版本不匹配。请先按配置指引安装 Phase 4C 数据库脚本。")},
        {"missing function for the version", version, answer(404, "{\"code\":\"PGRST202\"}"), Kind::schemaMissing,
         QStringLiteral("自动同步服务尚未就绪，请联系维护者更新服务；仍可手动预览同步。")},
        {"version conflict", push, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_VERSION_CONFLICT\"}"),
         Kind::versionConflict, QStringLiteral("云端资料已被另一设备更新，本次提交未覆盖云端。请重新核对两边资料。")},
        {"identity conflict", push, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_IDENTITY_CONFLICT\"}"),
         Kind::identityConflict,
         QStringLiteral("两边存在相同规则来源但编号不同的记录，或来源身份被改动。本次提交已暂停，双方资料均保留。")},
        {"batch reused", push, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_BATCH_REUSED\"}"), Kind::rejected,
         QStringLiteral("本次批次编号与云端已记录的提交内容不一致。已暂停同步，请保留本机资料并核对状态。")},
        {"payload refused", push, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_INVALID_PAYLOAD\"}"),
         Kind::payloadRejected,
         QStringLiteral("云端明确拒绝了本次资料，未保存这个批次。本机修改已保留，请重新预览并检查关联内容。")},
        {"owner mismatch", push, answer(400, "{\"code\":\"P0001\",\"message\":\"VL_OWNER_MISMATCH\"}"), Kind::rejected,
         QStringLiteral("当前账号没有权限提交这份同步资料，请检查账号归属和云端权限设置。")},
        {"503 during a push", push, answer(503, "busy"), Kind::network,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。") + kSubmitted},
        {"503 during a pull", pull, answer(503, "busy"), Kind::network,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。") + kNotSubmitted},
        {"408", pull, answer(408, {}), Kind::network,
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 408），请稍后重试。") + kNotSubmitted},
        {"429", version, answer(429, {}), Kind::network,
         QStringLiteral("连接环节：云端服务。请求过于频繁，请稍后重试，无需退出账号。") + kNotSubmitted},
        {"malformed JSON", pull, answer(200, "{\"protocol_version\":" + kProtocol + ","), Kind::invalidResponse,
         QStringLiteral("云端没有返回可识别的同步结果。本机资料及待发批次已保留，请重试核对。")},
        {"oversized result", pull, oversized, Kind::invalidResponse,
         QStringLiteral("云端同步结果超过 16 MiB 限制，未写入本机。")},
        {"oversized version", version,
         answer(200, padded("{\"protocol_version\":" + kProtocol + ",\"server_version\":3}", 1025)),
         Kind::invalidResponse, QStringLiteral("云端版本检查结果超过大小限制，未写入本机。")},
        {"no answer to a push", push, dropped, Kind::network, kDirectNoAnswer + kSubmitted},
        {"no answer in time", pull, slow, Kind::network, kDirectNoAnswer + kNotSubmitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.handler = [&c](const test::ReceivedRequest&) { return c.response; };
        auto sync = gateway(std::nullopt, 400ms);
        const std::optional<Outcome> outcome = failureOf([&] {
            if (c.call == pull)
                test::await(sync->pull());
            else if (c.call == push)
                test::await(sync->push(kBatch, 3, data().tables()));
            else
                test::await(sync->readVersion());
        });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.kind);
        EXPECT_EQ(outcome->text, c.text);
    }
}

// Only the server's own refusals of the batch itself are final for it: a reused batch id and rows
// of another owner; a bare 403 or any other refusal is not.
TEST_F(SyncGatewayTest, MarksTheRefusalsFinalForTheBatch)
{
    struct Case {
        const char* name;
        test::ScriptedResponse response;
        bool finalForTheBatch;
    };
    // A bare 403 has the same kind and sentence as VL_OWNER_MISMATCH, so the exception type is
    // what tells the two apart for a caller who must decide what to do with the batch.
    const Case cases[] = {
        {"batch reused", answer(400, "{\"code\":\"P0001\",\"message\":\"VL_BATCH_REUSED\"}"), true},
        {"owner mismatch", answer(400, "{\"code\":\"P0001\",\"message\":\"VL_OWNER_MISMATCH\"}"), true},
        {"403 without body", answer(403, {}), false},
        {"409 without body", answer(409, {}), false},
        {"version conflict", answer(400, "{\"code\":\"P0001\",\"message\":\"VL_VERSION_CONFLICT\"}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.handler = [&c](const test::ReceivedRequest&) { return c.response; };
        auto sync = gateway();
        // Tracked apart from final, because a push that succeeded would also leave final false and
        // pass for a refusal that is not final.
        bool refused = false;
        bool final = false;
        // The handler for CloudBatchRefusedException has to stand first: it is also a
        // CloudSyncException, and C++ takes the first handler that matches.
        try {
            test::await(sync->push(kBatch, 3, data().tables()));
        } catch (const CloudBatchRefusedException& error) {
            refused = true;
            final = true;
            EXPECT_EQ(error.kind(), CloudSyncErrorKind::rejected);
        } catch (const CloudSyncException&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(final, c.finalForTheBatch);
    }
}

TEST_F(SyncGatewayTest, RelayStagesNameTheStretchThatFailed)
{
    const QString relay = server.origin() + QStringLiteral("/api/cloud/v1");
    struct Case {
        test::ScriptedResponse response;
        QString text;
    };
    // The first answer is a valid version result with status 200, yet it fails because no stage
    // header says that it came from the cloud. With the header, the stage selects the stretch
    // named in the text: upstream_timeout and upstream_connection lie between relay and cloud,
    // relay_request is the relay itself, and upstream_response passes a 503 on as the cloud's own.
    const Case cases[] = {
        {answer(200, "{\"protocol_version\":" + kProtocol + ",\"server_version\":3}"),
         QStringLiteral("连接环节：中转服务。服务未能正常转发请求（HTTP 200），请稍后重试或联系维护者。")},
        {answer(504, {}, {{"x-velorin-relay-stage", "upstream_timeout"}}),
         QStringLiteral("连接环节：中转服务 → 云端服务。等待云端回复超时，请稍后重试。")},
        {answer(502, {}, {{"x-velorin-relay-stage", "upstream_connection"}}),
         QStringLiteral("连接环节：中转服务 → 云端服务。中转暂时无法连接云端，请稍后重试。")},
        {answer(413, {}, {{"x-velorin-relay-stage", "relay_request"}}),
         QStringLiteral("连接环节：中转服务。请求超过服务大小限制，请联系维护者核对。")},
        {answer(503, {}, {{"x-velorin-relay-stage", "upstream_response"}}),
         QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP 503），请稍后重试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        server.handler = [&c](const test::ReceivedRequest&) { return c.response; };
        auto sync = gateway(relay);
        const std::optional<Outcome> outcome = failureOf([&] { test::await(sync->readVersion()); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, CloudSyncErrorKind::network);
        EXPECT_EQ(outcome->text, c.text + kNotSubmitted);
    }
    server.handler = [](const test::ReceivedRequest&) {
        return answer(200, "{\"protocol_version\":" + kProtocol + ",\"server_version\":3}",
                      {{"x-velorin-relay-stage", "upstream_response"}});
    };
    EXPECT_EQ(test::await(gateway(relay)->readVersion()), 3);
    // The relay's own path stays in front of the REST path and is not replaced by it.
    EXPECT_EQ(server.requests.last().target,
              QByteArray("/api/cloud/v1/rest/v1/rpc/" + syncFunctionName(SyncFunction::version).toUtf8()));
}

TEST_F(SyncGatewayTest, AServerItCannotTrustIsAConnectionFailure)
{
    test::LocalTlsServer untrusted(test::TestCertificates::shared().untrustedServer);
    // Configuration, identity and token all name the untrusted origin, so the project checks pass
    // and the TLS handshake is what fails.
    const SupabaseAccountConfig config(SupabaseAccountSettings{untrusted.origin(), kKey, {}, {}, {}});
    const AccountIdentity who{untrusted.origin(), kUser, QStringLiteral("a@example.com")};
    SupabaseCloudSyncGateway sync(
        config, who,
        [](AccountIdentity id) -> QCoro::Task<QString> { co_return test::accessToken(id.userId, id.projectUrl, farFuture()); },
        SystemClock::instance());
    const std::optional<Outcome> outcome = failureOf([&] { test::await(sync.push(kBatch, 0, data().tables())); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, CloudSyncErrorKind::network);
    EXPECT_EQ(outcome->text, kDirectNoAnswer + kSubmitted);
    // Neither the bearer token nor the rows may leave before the certificate is accepted.
    EXPECT_TRUE(untrusted.requests.isEmpty());
}

TEST_F(SyncGatewayTest, RefusesPulledDataThatIsNotThisAccountsDataset)
{
    const QString invalid = QStringLiteral("云端返回的同步资料无效或账号归属不匹配，未写入本机。请检查服务端版本后重试。");
    const QByteArray tables = data().json().toUtf8();
    // In order: an unknown top-level key, another protocol number, a fractional version, a
    // negative version, rows of an owner whose id differs in the last digit, and an array in place
    // of the object. The first five are complete in other respects, so each tests one fault.
    const QByteArray cases[] = {
        "{\"protocol_version\":" + kProtocol + ",\"server_version\":3,\"tables\":" + tables + ",\"extra\":1}",
        "{\"protocol_version\":" + kOtherProtocol + ",\"server_version\":3,\"tables\":" + tables + "}",
        "{\"protocol_version\":" + kProtocol + ",\"server_version\":1.5,\"tables\":" + tables + "}",
        "{\"protocol_version\":" + kProtocol + ",\"server_version\":-1,\"tables\":" + tables + "}",
        pullBody(test::sampleDataset().setOwner(QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f02"))),
        "[]",
    };
    for (const QByteArray& body : cases) {
        SCOPED_TRACE(body.left(60).toStdString());
        server.handler = [&body](const test::ReceivedRequest&) { return answer(200, body); };
        const std::optional<Outcome> outcome = failureOf([&] { test::await(gateway()->pull()); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, CloudSyncErrorKind::invalidResponse);
        EXPECT_EQ(outcome->text, invalid);
    }

    // A backend of a newer contract: the user reads the same sentence, the log names the column.
    test::Dataset newer = data();
    // The unknown column goes into each task row, yet the log below is expected to hold a single
    // line and not one for each row.
    for (JsonObject& row : newer.rows(QStringLiteral("tasks")))
        row.insert(QStringLiteral("server_note"), 2);
    const QByteArray body = pullBody(newer);
    server.handler = [&body](const test::ReceivedRequest&) { return answer(200, body); };
    test::LogLines log("velorin.sync");
    const std::optional<Outcome> outcome = failureOf([&] { test::await(gateway()->pull()); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->text, invalid);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "Sync dataset refused: pulled dataset: tasks.server_note: in a row, but not a column "
                               "of the contract")});
}

TEST_F(SyncGatewayTest, ChecksTheAcknowledgementAndTheVersionAnswer)
{
    const QString unconfirmed =
        QStringLiteral("云端确认与本次同步批次不匹配，提交结果尚未确认。原批次已保留，请重试核对。");
    const QByteArray batch = kBatch.toUtf8();
    struct Case {
        QByteArray body;
        bool accepted;
    };
    // The push is based on 3, so 4 is accepted and 5 is not. The foreign batch id differs in its
    // last digit. The replayed field may be true or false but has to be a boolean, so the string
    // is refused. The protocol version may be absent, but when present it has to match.
    const Case acks[] = {
        {"{\"server_version\":4,\"batch_id\":\"" + batch + "\",\"replayed\":true}", true},
        {"{\"server_version\":4,\"batch_id\":\"" + batch + "\",\"replayed\":false,\"protocol_version\":" + kProtocol
             + "}",
         true},
        {"{\"server_version\":5,\"batch_id\":\"" + batch + "\",\"replayed\":false}", false},
        {"{\"server_version\":4,\"batch_id\":\"5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c56\",\"replayed\":false}", false},
        {"{\"server_version\":4,\"batch_id\":\"" + batch + "\",\"replayed\":\"true\"}", false},
        {"{\"server_version\":4,\"batch_id\":\"" + batch + "\",\"replayed\":false,\"note\":1}", false},
        {"{\"server_version\":4,\"batch_id\":\"" + batch + "\",\"replayed\":false,\"protocol_version\":"
             + kOtherProtocol + "}",
         false},
    };
    for (const Case& c : acks) {
        SCOPED_TRACE(c.body.toStdString());
        server.handler = [&c](const test::ReceivedRequest&) { return answer(200, c.body); };
        const std::optional<Outcome> outcome = failureOf([&] { test::await(gateway()->push(kBatch, 3, data().tables())); });
        EXPECT_EQ(outcome.has_value(), !c.accepted);
        if (outcome) {
            EXPECT_EQ(outcome->kind, CloudSyncErrorKind::invalidResponse);
            EXPECT_EQ(outcome->text, unconfirmed);
        }
    }
    const QString invalidVersion =
        QStringLiteral("云端没有返回有效的同步版本，未读取或修改业务资料。请检查服务端版本后重试。");
    // Unlike the acknowledgement, the version answer has to carry protocol_version: the last body
    // lacks it and is refused. The others have an extra key, another protocol and a negative
    // version.
    for (const QByteArray& body : {QByteArray("{\"protocol_version\":" + kProtocol + ",\"server_version\":3,\"x\":0}"),
                                  QByteArray("{\"protocol_version\":" + kOtherProtocol + ",\"server_version\":3}"),
                                  QByteArray("{\"protocol_version\":" + kProtocol + ",\"server_version\":-3}"),
                                  QByteArray("{\"server_version\":3}")}) {
        SCOPED_TRACE(body.toStdString());
        server.handler = [&body](const test::ReceivedRequest&) { return answer(200, body); };
        const std::optional<Outcome> outcome = failureOf([&] { test::await(gateway()->readVersion()); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->text, invalidVersion);
    }
}

TEST_F(SyncGatewayTest, RefusesBeforeSendingWhatItMayNotSend)
{
    // Would answer a request that slips out; the check at the end that the list is empty covers
    // the whole test, so no case here may reach the server.
    server.handler = [](const test::ReceivedRequest&) {
        return answer(200, "{\"server_version\":1,\"batch_id\":\"x\",\"replayed\":false}");
    };
    const QString invalidBatch = QStringLiteral("同步批次或基准版本无效，尚未发送。请重新核对同步状态。");
    EXPECT_EQ(failureOf([&] { test::await(gateway()->push(QStringLiteral("batch-1"), 0, data().tables())); })->text,
              invalidBatch);
    EXPECT_EQ(failureOf([&] { test::await(gateway()->push(kBatch, -1, data().tables())); })->text, invalidBatch);
    // This is 2^53 - 1, the end of the range in which a double holds each integer exactly. A push
    // based on it would have to be acknowledged with 2^53, one past that range, and the base is
    // refused like a negative one.
    EXPECT_EQ(failureOf([&] { test::await(gateway()->push(kBatch, 9007199254740991LL, data().tables())); })->text,
              invalidBatch);
    EXPECT_EQ(failureOf([&] { test::await(gateway()->push(kBatch, 0, test::sampleDataset().tables())); })->text,
              QStringLiteral("本机同步资料不符合当前协议或账号归属，尚未发送。请先核对资料。"));

    // Tokens: expired, of another user, of another project.
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 1;
    // Each token has one fault: expired a second ago, a user id changed in the last digit, another
    // project, or no token format at all. The callback hands them over as if they were good, so
    // the gateway has to check the claims itself.
    for (const QString& bad : {test::accessToken(kUser, projectUrl(), past),
                               test::accessToken(QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f02"), projectUrl(), farFuture()),
                               test::accessToken(kUser, QStringLiteral("https://other.example.com"), farFuture()),
                               QStringLiteral("not a token")}) {
        token = bad;
        const std::optional<Outcome> outcome = failureOf([&] { test::await(gateway()->pull()); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, CloudSyncErrorKind::authentication);
        EXPECT_EQ(outcome->text,
                  QStringLiteral("暂时无法取得当前账号的有效登录状态，请检查网络或重新登录后重试。本机资料已保留。"));
    }
    token.clear();

    // The account gateway could not renew the session for lack of network.
    CloudConnectionFailure failure{CloudConnectionStage::directCloud, kDirectNoAnswer, std::nullopt};
    // With the flag set and a connection failure attached, the gateway keeps the text of that
    // failure and adds that no sync data was sent.
    tokenFailure = std::make_exception_ptr(AccountAuthException(kDirectNoAnswer, failure, true));
    EXPECT_EQ(failureOf([&] { test::await(gateway()->pull()); })->text,
              kDirectNoAnswer + QStringLiteral("\n账号验证尚未完成，本次尚未发送同步资料。本机资料已保留。"));
    // The flag is enough for the network kind even without failure details. Left out, as in the
    // next case, the failure counts as authentication.
    tokenFailure = std::make_exception_ptr(AccountAuthException(QStringLiteral("x"), std::nullopt, true));
    EXPECT_EQ(failureOf([&] { test::await(gateway()->pull()); })->kind, CloudSyncErrorKind::network);
    tokenFailure = std::make_exception_ptr(AccountAuthException(QStringLiteral("账号会话已失效或无法安全保存，请重新登录后再同步。")));
    EXPECT_EQ(failureOf([&] { test::await(gateway()->pull()); })->kind, CloudSyncErrorKind::authentication);
    tokenFailure = nullptr;

    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(SyncGatewayTest, SendsExactlySixteenMebibytesAndNotAByteMore)
{
    server.handler = [](const test::ReceivedRequest& request) {
        const QByteArray batch = JsonValue::parseUtf8(request.body).toObject().value(QStringLiteral("p_batch_id")).toString().toUtf8();
        return answer(200, "{\"server_version\":1,\"batch_id\":\"" + batch + "\",\"replayed\":false}");
    };
    // One task whose notes fill the body to the byte.
    auto tablesOfBodySize = [this](qint64 size) {
        test::Dataset d;
        d.add("tasks", {{"id", "t1"}, {"title", "大作业"}, {"user_id", kUser}, {"notes", ""}});
        // The body is wrapper + base + notes. Wrapper and base are measured in UTF-8 bytes while
        // notes is empty, as the three characters of the title take nine bytes. The letter n is
        // one byte and needs no JSON escape, so size - wrapper - base of them fill the rest
        // exactly.
        const qint64 wrapper = QByteArray("{\"p_batch_id\":\"" + kBatch.toUtf8() + "\",\"p_expected_version\":0,\"p_tables\":}").size();
        const qint64 base = encodeSyncTables(d.tables()).toUtf8().size();
        d.set("tasks", "t1", {{"notes", QString(size - wrapper - base, QLatin1Char('n'))}});
        return d.tables();
    };
    // A generous limit, because 16 MiB have to be encoded, sent and parsed, and the size and not
    // the clock should decide here.
    auto sync = gateway(std::nullopt, 30s);
    EXPECT_EQ(test::await(sync->push(kBatch, 0, tablesOfBodySize(16777216))).serverVersion, 1);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body.size(), 16777216);

    // The size is checked before the token is fetched, so an oversized push must leave the counter
    // as it was.
    const int tokensBefore = tokenRequests;
    const std::optional<Outcome> outcome = failureOf([&] { test::await(sync->push(kBatch, 0, tablesOfBodySize(16777217))); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, CloudSyncErrorKind::rejected);
    EXPECT_EQ(outcome->text, QStringLiteral("同步请求超过 16 MiB 限制，尚未发送。请减少课程主页中的大段内容后重试。"));
    EXPECT_EQ(tokenRequests, tokensBefore);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(SyncGatewayTest, AClosedSpaceSendsNothing)
{
    const QString closed = QStringLiteral("这个账号空间已关闭，请回到当前账号空间后重试。");
    auto sync = gateway();
    test::await(sync->dispose());
    EXPECT_EQ(failureOf([&] { test::await(sync->pull()); })->text, closed);

    // Closed while the token was fetched.
    auto other = gateway();
    // The callback has to dispose the gateway it belongs to, which does not exist yet while the
    // callback is being built. It therefore captures raw by reference; raw points at the other
    // gateway for the moment and is redirected to slowTokens before the pull starts.
    SupabaseCloudSyncGateway* raw = other.get();
    const SupabaseAccountConfig config(SupabaseAccountSettings{projectUrl(), kKey, {}, {}, {}});
    SupabaseCloudSyncGateway slowTokens(
        config, identity(),
        [&raw](AccountIdentity id) -> QCoro::Task<QString> {
            // The pull is waiting for this callback, so dispose must not in turn wait for the
            // pull, or neither would finish. The token returned afterwards is valid, which means
            // the gateway has to check for closure again once it has the token.
            co_await raw->dispose();
            co_return test::accessToken(id.userId, id.projectUrl, farFuture());
        },
        SystemClock::instance());
    raw = &slowTokens;
    const std::optional<Outcome> outcome = failureOf([&] { test::await(slowTokens.pull()); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, CloudSyncErrorKind::authentication);
    EXPECT_EQ(outcome->text, closed);

    // An identity of another project is refused as a mismatch.
    const SupabaseAccountConfig elsewhere(
        SupabaseAccountSettings{QStringLiteral("https://other.example.com"), kKey, {}, {}, {}});
    // The callback would hand over an empty token, but the expected kind is configuration and not
    // authentication: the project comparison comes first.
    SupabaseCloudSyncGateway mismatched(
        elsewhere, identity(), [](AccountIdentity) -> QCoro::Task<QString> { co_return QString(); },
        SystemClock::instance());
    const std::optional<Outcome> mismatch = failureOf([&] { test::await(mismatched.readVersion()); });
    EXPECT_EQ(mismatch->kind, CloudSyncErrorKind::configuration);
    EXPECT_EQ(mismatch->text, QStringLiteral("云端项目配置与当前账号空间不匹配，尚未发送资料。"));
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
