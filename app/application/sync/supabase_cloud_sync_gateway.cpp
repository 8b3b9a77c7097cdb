/*
 * Sends the three cloud sync calls (pull, push and version check) as JSON POSTs to the project's
 * RPC endpoint and turns each failure into a CloudSyncException with a text for the user. Each
 * call goes through request(), which obtains and checks a token, has exchange() send the POST,
 * reads the body within a size and time limit and sorts out refusals; the caller then validates
 * the decoded answer. The calls share one State, held by shared_ptr, so a suspended call can
 * outlive the gateway. Closing sets a flag in it that request() checks again after its waits.
 */
#include "application/sync/supabase_cloud_sync_gateway.h"

#include "application/account/access_token.h"
#include "application/account/account_services.h"
#include "models/sync/cloud_sync_protocol.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/worker.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcSyncGateway, "velorin.sync")

using std::chrono::milliseconds;

const QString kClosedText = QStringLiteral("这个账号空间已关闭，请回到当前账号空间后重试。");
const QString kMismatchText = QStringLiteral("云端项目配置与当前账号空间不匹配，尚未发送资料。");
// The 16 MiB here and in kResultTooLargeText is fixed text, not computed from kMaxBytes, so a
// change of that limit has to touch both.
const QString kRequestTooLargeText =
    QStringLiteral("同步请求超过 16 MiB 限制，尚未发送。请减少课程主页中的大段内容后重试。");
// The suffixes start with a line break because they are appended to the connection failure's own
// message.
const QString kTokenPendingSuffix = QStringLiteral("\n账号验证尚未完成，本次尚未发送同步资料。本机资料已保留。");
const QString kTokenOfflineText =
    QStringLiteral("暂时无法连接账号服务，本次尚未发送同步资料。本机资料已保留，请检查网络后重试。");
const QString kTokenFailedText =
    QStringLiteral("暂时无法取得当前账号的有效登录状态，请检查网络或重新登录后重试。本机资料已保留。");
const QString kUnrecognisedText = QStringLiteral("云端没有返回可识别的同步结果。本机资料及待发批次已保留，请重试核对。");
const QString kResultTooLargeText = QStringLiteral("云端同步结果超过 16 MiB 限制，未写入本机。");
const QString kVersionTooLargeText = QStringLiteral("云端版本检查结果超过大小限制，未写入本机。");
const QString kSubmittedSuffix = QStringLiteral("\n提交结果尚未确认。原待发批次已保留，请重试同一批次核对。");
const QString kNotSubmittedSuffix = QStringLiteral("\n本机资料未修改，请稍后重试。");
const QString kInvalidPullText =
    QStringLiteral("云端返回的同步资料无效或账号归属不匹配，未写入本机。请检查服务端版本后重试。");
const QString kInvalidBatchText = QStringLiteral("同步批次或基准版本无效，尚未发送。请重新核对同步状态。");
const QString kInvalidLocalText = QStringLiteral("本机同步资料不符合当前协议或账号归属，尚未发送。请先核对资料。");
const QString kUnconfirmedText =
    QStringLiteral("云端确认与本次同步批次不匹配，提交结果尚未确认。原批次已保留，请重试核对。");
const QString kInvalidVersionText =
    QStringLiteral("云端没有返回有效的同步版本，未读取或修改业务资料。请检查服务端版本后重试。");
const QString kAutomaticUnavailableText =
    QStringLiteral("自动同步服务尚未就绪，请联系维护者更新服务；仍可手动预览同步。");

// The kind is `network` in both cases; only the text differs. After a push has gone out, a lost
// answer leaves open whether the server stored the batch, so that text asks to retry the same
// batch instead of saying that nothing changed.
CloudSyncException networkError(bool submitted, const CloudConnectionFailure& failure)
{
    return CloudSyncException(CloudSyncErrorKind::network,
                              failure.message + (submitted ? kSubmittedSuffix : kNotSubmittedSuffix));
}

// The answer of a status outside 200–299, by its code and the server's own refusal.
[[noreturn]] void throwServerError(int status, const std::optional<JsonValue>& decoded)
{
    // Both stay empty when the body was not a JSON object, and then the status alone decides: 401
    // is authentication, anything else ends in one of the two `rejected` cases at the bottom.
    QString code;
    QString refusal;
    if (decoded && decoded->isObject()) {
        const JsonValue codeValue = decoded->toObject().value(QStringLiteral("code"));
        if (codeValue.isString())
            code = codeValue.toString();
        // The message counts as a refusal only under P0001, the code PostgreSQL gives an exception
        // raised by a database function. The same words under another code are ignored.
        const JsonValue message = decoded->toObject().value(QStringLiteral("message"));
        if (code == QLatin1String("P0001") && message.isString())
            refusal = message.toString();
    }
    using Kind = CloudSyncErrorKind;
    // Tested first, so a 401 asks for a new sign-in whatever code the body carries.
    if (status == 401 || code == QLatin1String("PGRST301") || code == QLatin1String("PGRST302")
        || code == QLatin1String("PGRST303") || refusal == QLatin1String("VL_AUTH_REQUIRED"))
        throw CloudSyncException(Kind::authentication, QStringLiteral("云端认证未通过，请重新登录后重试。本机资料已保留。"));
    // The database lacks the called function or a table it uses, reported either by PostgREST or
    // by PostgreSQL itself. readVersion() catches this kind to replace its text.
    if (code == QLatin1String("PGRST202") || code == QLatin1String("PGRST205") || code == QLatin1String("42P01")
        || code == QLatin1String("42883"))
        throw CloudSyncException(
            Kind::schemaMissing,
            QStringLiteral("云端同步结构尚未初始化或版本不匹配。请先按配置指引安装 Phase 4C 数据库脚本。"));
    if (refusal == QLatin1String("VL_VERSION_CONFLICT"))
        throw CloudSyncException(Kind::versionConflict,
                                 QStringLiteral("云端资料已被另一设备更新，本次提交未覆盖云端。请重新核对两边资料。"));
    if (refusal == QLatin1String("VL_IDENTITY_CONFLICT"))
        throw CloudSyncException(
            Kind::identityConflict,
            QStringLiteral("两边存在相同规则来源但编号不同的记录，或来源身份被改动。本次提交已暂停，双方资料均保留。"));
    // Thrown as the derived type because the kind is the same `rejected` as for other refusals;
    // only the type tells the controllers that this batch must be discarded.
    if (refusal == QLatin1String("VL_BATCH_REUSED"))
        throw CloudBatchRefusedException(
            Kind::rejected,
            QStringLiteral("本次批次编号与云端已记录的提交内容不一致。已暂停同步，请保留本机资料并核对状态。"));
    if (refusal == QLatin1String("VL_INVALID_PAYLOAD"))
        throw CloudSyncException(
            Kind::payloadRejected,
            QStringLiteral("云端明确拒绝了本次资料，未保存这个批次。本机修改已保留，请重新预览并检查关联内容。"));
    const QString forbidden = QStringLiteral("当前账号没有权限提交这份同步资料，请检查账号归属和云端权限设置。");
    // Must stay ahead of the plain 403 test. An owner mismatch that arrives with status 403 would
    // otherwise become an ordinary `rejected`, and the controllers would not learn that the batch
    // can never be acknowledged.
    if (refusal == QLatin1String("VL_OWNER_MISMATCH"))
        throw CloudBatchRefusedException(Kind::rejected, forbidden);
    if (status == 403)
        throw CloudSyncException(Kind::rejected, forbidden);
    throw CloudSyncException(Kind::rejected,
                             QStringLiteral("云端拒绝了本次同步资料，原资料已保留。请检查同步结构、关联记录和服务端版本。"));
}

// The small answer of a push or a version check.
JsonValue decodeAnswer(const QByteArray& bytes)
{
    try {
        return JsonValue::parseUtf8(bytes);
    } catch (const FormatError&) {
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kUnrecognisedText);
    }
}

// Checks the shape only: 8-4-4-4-12 hex digits in either case, without looking at the UUID version
// bits. The braced form that QUuid::toString() gives by default does not pass.
bool isBatchId(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}

} // namespace

// Holds what a call needs after it suspends, so coroutines carry a shared_ptr to this instead of
// going back to the gateway's members.
struct SupabaseCloudSyncGateway::State {
    State(SupabaseAccountConfig config, AccountIdentity identity, AccessTokenSource tokens, Clock& clock,
          milliseconds timeLimit)
        : config(config), identity(std::move(identity)), tokens(std::move(tokens)), clock(clock),
          timeLimit(timeLimit), transport(std::move(config))
    {
    }

    // Refuses a closed space and a project that is not the space's.
    void checkReady() const
    {
        // A closed space is reported as `authentication`, ahead of the configuration test, so
        // callers see the same kind for it whatever the project is.
        if (closed)
            throw CloudSyncException(CloudSyncErrorKind::authentication, kClosedText);
        if (!config.usable() || config.projectUrl() != identity.projectUrl)
            throw CloudSyncException(CloudSyncErrorKind::configuration, kMismatchText);
    }

    // The token must name this account of this project and still be valid.
    void checkAccessToken(const QString& token) const
    {
        const std::optional<JsonObject> claims = accessTokenClaims(token);
        if (!claims)
            throw FormatError(QStringLiteral("Invalid access token."));
        const JsonValue sub = claims->value(QStringLiteral("sub"));
        const JsonValue iss = claims->value(QStringLiteral("iss"));
        const JsonValue exp = claims->value(QStringLiteral("exp"));
        // The issuer is the project address plus a path that begins with a slash, so projectUrl
        // has to come without a trailing one. `exp` is in seconds and the clock in milliseconds:
        // an `exp` of 1700000000 becomes 1700000000000, and a clock at exactly that value already
        // counts as expired.
        if (!sub.isString() || sub.toString() != identity.userId || !iss.isString()
            || iss.toString() != identity.projectUrl + QStringLiteral("/auth/v1") || !exp.isInteger()
            || clock.now() >= exp.toInteger() * 1000)
            throw FormatError(QStringLiteral("Access token does not match this account."));
    }

    // Has to stay declared before `transport`. Members are initialised in declaration order, and
    // this one copies the constructor parameter that `transport` then moves from.
    SupabaseAccountConfig config;
    AccountIdentity identity;
    AccessTokenSource tokens;
    // Held by reference, so the clock must outlive not just the gateway but also each suspended
    // call that still holds this state.
    Clock& clock;
    milliseconds timeLimit;
    CloudHttpTransport transport;
    // Goes from false to true once and is never reset; a closed gateway cannot be reopened.
    bool closed = false;
};

SupabaseCloudSyncGateway::SupabaseCloudSyncGateway(SupabaseAccountConfig config, AccountIdentity identity,
                                                   AccessTokenSource tokens, Clock& clock,
                                                   std::chrono::milliseconds timeLimit)
    : state_(std::make_shared<State>(std::move(config), std::move(identity), std::move(tokens), clock, timeLimit))
{
}

SupabaseCloudSyncGateway::~SupabaseCloudSyncGateway()
{
    // Set before the transport closes, so a call that wakes up because of the closing already
    // finds the space closed at its next checkReady().
    state_->closed = true;
    state_->transport.close();
}

QCoro::Task<> SupabaseCloudSyncGateway::dispose()
{
    // A second dispose() does nothing. The destructor has no such test and calls transport.close()
    // again after a dispose().
    if (!state_->closed) {
        state_->closed = true;
        state_->transport.close();
    }
    co_return;
}

QCoro::Task<HttpResponse> SupabaseCloudSyncGateway::exchange(std::shared_ptr<State> state, QString function,
                                                             QByteArray body, QString token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(state->config.projectUrl() + QStringLiteral("/rest/v1/rpc/") + function);
    // The publishable key identifies the project, while the bearer token identifies the user on
    // whose behalf the function runs.
    request.headers = {{"apikey", state->config.publishableKey().toUtf8()},
                       {"authorization", "Bearer " + token.toUtf8()},
                       {"content-type", "application/json; charset=utf-8"},
                       {"accept", "application/json"}};
    request.body = std::move(body);
    auto sendTask = state->transport.send(std::move(request), state->timeLimit);
    co_return co_await sendTask;
}

// `submitted` is true only for push() and affects nothing but the text of network errors.
// maxResponseBytes limits the answer; the outgoing body is held to kMaxBytes in each case.
QCoro::Task<QByteArray> SupabaseCloudSyncGateway::request(std::shared_ptr<State> state, QString function,
                                                         QByteArray body, bool submitted, qint64 maxResponseBytes)
{
    state->checkReady();
    // Tested before a token is fetched, so an oversized request costs no network traffic. A body
    // of exactly kMaxBytes still passes.
    if (body.size() > kMaxBytes)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kRequestTooLargeText);

    QString token;
    try {
        auto tokensTask = state->tokens(state->identity);
        token = co_await tokensTask;
        state->checkAccessToken(token);
    } catch (const AccountAuthException& error) {
        // A lasting failure needs a new sign-in and becomes `authentication`. Temporary ones
        // become `network`, with the connection's own message where there is one and a general
        // text otherwise.
        if (!error.temporary())
            throw CloudSyncException(CloudSyncErrorKind::authentication, kTokenFailedText);
        if (error.connectionFailure())
            throw CloudSyncException(CloudSyncErrorKind::network,
                                     error.connectionFailure()->message + kTokenPendingSuffix);
        throw CloudSyncException(CloudSyncErrorKind::network, kTokenOfflineText);
    } catch (...) {
        // Also takes the FormatError of checkAccessToken(), so a token of another account or an
        // expired one is reported like a failed sign-in, before any sync data is sent.
        throw CloudSyncException(CloudSyncErrorKind::authentication, kTokenFailedText);
    }
    // The space may have been closed while the token was awaited; without this second test the
    // dataset would still go out.
    state->checkReady();

    // Started after the token has arrived, so the time spent on signing in does not count against
    // the exchange.
    QElapsedTimer watch;
    watch.start();
    QByteArray bytes;
    int status = 0;
    try {
        // The body is moved away here, so there is one attempt per call; repeating a push is up to
        // the caller, with the same batch id.
        auto exchangeTask = exchange(state, function, std::move(body), token);
        const HttpResponse response = co_await exchangeTask;
        state->checkReady();
        // A failing status or relay stage is judged before the size of the body.
        if (const auto failure = CloudHttpTransport::failureForResponse(state->config, response)) {
            response.cancel();
            throw networkError(submitted, *failure);
        }
        // Sending and reading share one time limit. With a limit of 20 s and headers that arrive
        // after 5 s, for example, the body gets the remaining 15 s.
        const milliseconds remaining = state->timeLimit - milliseconds(watch.elapsed());
        try {
            auto readBodyTask = response.readBody(maxResponseBytes, remaining);
            bytes = co_await readBodyTask;
        } catch (const HttpBodyTooLargeError&) {
            // The limit itself tells which text fits: pull() and push() pass kMaxBytes,
            // readVersion() passes kVersionMaxBytes.
            throw CloudSyncException(CloudSyncErrorKind::invalidResponse,
                                     maxResponseBytes == kMaxBytes ? kResultTooLargeText : kVersionTooLargeText);
        }
        state->checkReady();
        status = response.status();
    } catch (const CloudSyncException&) {
        // Lets the errors of checkReady(), of the relay test and of the size limit through
        // unchanged; the catch-all below would turn them into connection failures.
        throw;
    } catch (const CloudTransportException& error) {
        throw networkError(submitted, error.failure());
    } catch (...) {
        throw networkError(submitted, CloudHttpTransport::connectionFailure(state->config));
    }

    if (status < 200 || status > 299) {
        std::optional<JsonValue> decoded;
        // An unreadable error body is not a failure of its own. `decoded` stays empty and
        // throwServerError(), which never returns, judges by the status.
        try {
            decoded = JsonValue::parseUtf8(bytes);
        } catch (const FormatError&) {
        }
        throwServerError(status, decoded);
    }
    co_return bytes;
}

QCoro::Task<CloudSnapshot> SupabaseCloudSyncGateway::pull()
{
    // Taken before the first co_await, so nothing after a suspension touches `this`, which may be
    // destroyed by then.
    const std::shared_ptr<State> state = state_;
    auto requestTask = request(state, syncFunctionName(SyncFunction::pull), QByteArray("{}"), false, kMaxBytes);
    QByteArray bytes = co_await requestTask;
    // Up to 16 MiB of text: decoded and normalised on a worker, where its JSON also goes again.
    struct Decoded {
        // Two separate failures: `recognised` false means the bytes were not JSON, while
        // `recognised` true without a snapshot means JSON that breaks the dataset contract or
        // belongs to another owner. Each has its own text.
        std::optional<CloudSnapshot> snapshot;
        bool recognised = false;
    };
    auto decoding = runOnWorker<Decoded>([bytes = std::move(bytes), owner = state->identity.userId] {
        Decoded decoded;
        JsonValue value;
        try {
            value = JsonValue::parseUtf8(bytes);
        } catch (const FormatError&) {
            return decoded;
        }
        decoded.recognised = true;
        try {
            // The owner is this space's user id, so the rows are checked against the account
            // before the caller sees any of them. The detail of a refusal goes to the log, not
            // into the user's text.
            decoded.snapshot = CloudSnapshot::fromJson(value, owner);
        } catch (const SyncFormatError& error) {
            // Where the server's dataset breaks the contract: a backend of another contract names
            // its column here.
            qCWarning(lcSyncGateway).noquote() << "Sync dataset refused: pulled dataset:" << error.detail();
        } catch (const std::exception& error) {
            qCWarning(lcSyncGateway) << "Sync dataset refused: pulled dataset:" << errorTypeName(error);
        } catch (...) {
        }
        return decoded;
    });
    Decoded decoded = co_await decoding;
    if (!decoded.recognised)
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kUnrecognisedText);
    if (!decoded.snapshot)
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kInvalidPullText);
    co_return std::move(*decoded.snapshot);
}

QCoro::Task<CloudPushAck> SupabaseCloudSyncGateway::push(QString batchId, qint64 expectedVersion, SyncTables tables)
{
    const std::shared_ptr<State> state = state_;
    // The upper bound leaves room for the next version: the server has to answer with
    // expectedVersion + 1, which must not pass kSyncIntegerLimit.
    if (!isBatchId(batchId) || expectedVersion < 0 || expectedVersion > kSyncIntegerLimit - 1)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kInvalidBatchText);
    // The parameters in their order, the tables in their canonical text, encoded on a worker.
    auto encoding = runOnWorker<std::optional<QByteArray>>(
        [tables, batchId, expectedVersion, owner = state->identity.userId]() -> std::optional<QByteArray> {
            SyncTables normalized;
            try {
                // Any exception here becomes an empty result and then kInvalidLocalText, so tables
                // that fail normalisation for this owner are never sent.
                normalized = normalizeSyncTables(tables, owner);
            } catch (...) {
                return std::nullopt;
            }
            // The object is put together by hand, so the canonical table text goes in as it is,
            // without being parsed and written again. The closing brace is added after the tables.
            QString head = QStringLiteral("{\"p_batch_id\":");
            appendJsonString(head, batchId);
            head += QStringLiteral(",\"p_expected_version\":") + QString::number(expectedVersion)
                    + QStringLiteral(",\"p_tables\":");
            return head.toUtf8() + encodeSyncTablesUtf8(normalized) + '}';
        });
    std::optional<QByteArray> body = co_await encoding;
    if (!body)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kInvalidLocalText);
    auto requestTask = request(state, syncFunctionName(SyncFunction::push), std::move(*body), true, kMaxBytes);
    const QByteArray answer = co_await requestTask;
    const JsonValue value = decodeAnswer(answer);
    try {
        const CloudPushAck ack = CloudPushAck::fromJson(value);
        // The acknowledgement must name this batch and the very next version: a push on version 7
        // accepts only 8. Anything else, including an answer that fromJson() refuses, leaves the
        // push unconfirmed, since the server may already have stored the batch.
        if (ack.batchId != batchId || ack.serverVersion != expectedVersion + 1)
            throw FormatError(kUnconfirmedText);
        co_return ack;
    } catch (...) {
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kUnconfirmedText);
    }
}

QCoro::Task<qint64> SupabaseCloudSyncGateway::readVersion()
{
    const std::shared_ptr<State> state = state_;
    JsonValue value;
    try {
        auto reading =
            request(state, syncFunctionName(SyncFunction::version), QByteArray("{}"), false, kVersionMaxBytes);
        const QByteArray answer = co_await reading;
        value = decodeAnswer(answer);
    } catch (const CloudSyncException& error) {
        // Only the text changes, to one about automatic sync that points to the manual preview;
        // the kind stays, and other errors pass through as they are.
        if (error.kind() == CloudSyncErrorKind::schemaMissing)
            throw CloudSyncException(CloudSyncErrorKind::schemaMissing, kAutomaticUnavailableText);
        throw;
    }
    // Points into `value`, which therefore has to stay alive and unchanged until the fields are
    // read. Exactly two fields are accepted, so an answer with an additional one is refused too.
    const JsonObject* object = value.isObject() ? &value.toObject() : nullptr;
    if (!object || object->size() != 2)
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kInvalidVersionText);
    const JsonValue protocol = object->value(QStringLiteral("protocol_version"));
    const JsonValue version = object->value(QStringLiteral("server_version"));
    // A version equal to kSyncIntegerLimit can still be read here, though push() accepts at most
    // one less as its base.
    if (!protocol.isInteger() || protocol.toInteger() != kSyncProtocolVersion || !version.isInteger()
        || version.toInteger() < 0 || version.toInteger() > kSyncIntegerLimit)
        throw CloudSyncException(CloudSyncErrorKind::invalidResponse, kInvalidVersionText);
    co_return version.toInteger();
}

} // namespace velorin
