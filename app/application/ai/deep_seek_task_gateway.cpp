/*
 * Runs one completion request against the provider. propose creates a client and hands it to
 * exchange, which sends the body from requestBody and passes the reply through completionContent
 * and withoutFence before AiTaskProposal parses it. client_ is what propose and cancel share, so a
 * cancel from outside can reach a suspended exchange. Errors travel back to propose, which closes
 * the client first and only then picks the sentence for the user.
 */
#include "application/ai/deep_seek_task_gateway.h"

#include "build_config.h"
#include "domain/ai/ai_local_time.h"
#include "domain/ai/ai_request_exception.h"
#include "domain/ai/ai_system_prompt.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace velorin {

namespace {

using std::chrono::milliseconds;

const QString kTimeout = QStringLiteral("请求超时，未保存任何更改。可稍后手动重试；服务方可能已计算本次用量。");
// Also the sentence for a body larger than kMaxBytes.
const QString kFormat = QStringLiteral("AI 返回的方案未通过格式检查，未保存任何更改。请重试或简化描述。");
const QString kConnection = QStringLiteral("无法连接 DeepSeek，未保存任何更改。请检查网络后手动重试。");
const QString kLength = QStringLiteral("AI 回复达到长度限制，未保存任何更改。请缩短描述后重试。");
const QString kTools = QStringLiteral("AI 请求了本版未开放的操作，未保存任何更改。请描述一项支持的任务或知识点复习操作。");

// The tests run from specific to general: 404 falls to the sentence for codes below 500, 503 to
// the last one. exchange calls this only when the status is not 200.
QString statusText(int status)
{
    if (status == 401 || status == 403)
        return QStringLiteral("API Key 无效或无权访问，请在 AI 设置中检查。");
    if (status == 402)
        return QStringLiteral("DeepSeek 账户余额不足，请到服务商账户查看。");
    if (status == 429)
        return QStringLiteral("DeepSeek 请求过于频繁，请稍后手动重试。");
    if (status < 500)
        return QStringLiteral("DeepSeek 未接受本次请求，未保存任何更改。请检查配置或稍后重试。");
    return QStringLiteral("DeepSeek 暂时不可用，请稍后手动重试。");
}

// Throws FormatError rather than AiRequestException so that propose handles a wrong envelope and a
// wrong proposal in the same branch.
[[noreturn]] void badShape() { throw FormatError(kFormat); }

// The content of the one choice of a completion.
QString completionContent(const QByteArray& body)
{
    const JsonValue value = JsonValue::parseUtf8(body);
    if (!value.isObject())
        badShape();
    const JsonValue choices = value.toObject().value(QStringLiteral("choices"));
    // The size is tested before front(), so an empty array is refused without touching its first
    // element.
    if (!choices.isArray() || choices.toArray().size() != 1 || !choices.toArray().front().isObject())
        badShape();
    const JsonObject& choice = choices.toArray().front().toObject();
    const JsonValue reason = choice.value(QStringLiteral("finish_reason"));
    // Has to come before the "stop" test below, which would report a truncated reply as a format
    // error and lose the advice to shorten the text.
    if (reason.isString() && reason.toString() == QLatin1String("length"))
        throw AiRequestException(kLength);
    const JsonValue message = choice.value(QStringLiteral("message"));
    if (!reason.isString() || reason.toString() != QLatin1String("stop") || !message.isObject()
        || !message.toObject().value(QStringLiteral("content")).isString())
        badShape();
    // A missing, null or empty tool_calls is accepted; anything else, even a value that is not an
    // array, is refused. This point is reached only when the finish reason is "stop".
    const JsonValue* tools = message.toObject().find(QStringLiteral("tool_calls"));
    if (tools && !tools->isNull() && (!tools->isArray() || !tools->toArray().empty()))
        throw AiRequestException(kTools);
    return message.toObject().value(QStringLiteral("content")).toString();
}

// A whole answer wrapped in one code fence, with or without "json", loses the fence.
QString withoutFence(const QString& content)
{
    // Anchored at both ends: words before or after the fence prevent a match, and the text then
    // goes to the JSON parser as it is.
    static const QRegularExpression fence(QStringLiteral("^```(?:json)?\\s*([\\s\\S]*?)\\s*```$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = trimText(content);
    const QRegularExpressionMatch match = fence.match(trimmed);
    return match.hasMatch() ? match.captured(1) : trimmed;
}

} // namespace

DeepSeekTaskGateway::DeepSeekTaskGateway(const DeviceZone& zone, QString baseUrl, milliseconds timeout,
                                         ClientFactory clientFactory)
    : zone_(zone), baseUrl_(std::move(baseUrl)), timeout_(timeout), clientFactory_(std::move(clientFactory))
{
    // An empty std::function would throw when propose calls it.
    if (!clientFactory_)
        clientFactory_ = [] { return std::make_shared<HttpClient>(); };
}

DeepSeekTaskGateway::~DeepSeekTaskGateway() { cancel(); }

QString DeepSeekTaskGateway::defaultBaseUrl() { return QStringLiteral(VELORIN_AI_PROVIDER_URL); }

// Takes the instant as a parameter instead of reading a clock, so the time, weekday and offset in
// the prompt all describe the same moment.
QByteArray DeepSeekTaskGateway::requestBody(const QString& input, qint64 now) const
{
    const QString system = aiSystemPrompt() + QLatin1Char('\n') + QStringLiteral("设备当前时间：")
                           + aiLocalTimeText(now, zone_) + QStringLiteral("；周")
                           + QString::number(aiWeekday(now, zone_)) + QStringLiteral("；UTC偏移分钟：")
                           + QString::number(aiUtcOffsetMinutes(now, zone_)) + QStringLiteral("。");
    // Streaming is off because completionContent parses one complete JSON document.
    const JsonObject body{
        {QStringLiteral("model"), "deepseek-flash"},
        {QStringLiteral("stream"), false},
        {QStringLiteral("thinking"), JsonObject{{QStringLiteral("type"), "disabled"}}},
        {QStringLiteral("max_tokens"), 6000},
        {QStringLiteral("response_format"), JsonObject{{QStringLiteral("type"), "json_object"}}},
        {QStringLiteral("messages"),
         JsonArray{JsonObject{{QStringLiteral("role"), "system"}, {QStringLiteral("content"), system}},
                   JsonObject{{QStringLiteral("role"), "user"}, {QStringLiteral("content"), input}}}},
    };
    return JsonValue(body).toUtf8();
}

QCoro::Task<AiTaskProposal> DeepSeekTaskGateway::propose(QString apiKey, QString input, qint64 now)
{
    std::shared_ptr<HttpClient> client = clientFactory_();
    client_ = client;
    // Expires with the gateway. The coroutine can outlive it, so this is tested before any member
    // is used after the wait.
    const std::weak_ptr<int> alive = alive_;
    std::exception_ptr failure;
    std::optional<AiTaskProposal> proposal;
    try {
        auto task = exchange(client, apiKey, input, now);
        proposal = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // The local pointer keeps the client valid even if cancel has already reset client_. The
    // comparison below leaves client_ alone when a newer propose has stored its own client there.
    client->close();
    // The gateway may be gone by now (a late answer after dispose).
    if (!alive.expired() && client_ == client)
        client_.reset();
    if (proposal)
        co_return std::move(*proposal);
    // Without a proposal, failure is set. An AiRequestException already carries its sentence and
    // passes unchanged; the other types are translated.
    try {
        std::rethrow_exception(failure);
    } catch (const AiRequestException&) {
        throw;
    } catch (const HttpTimeoutError&) {
        throw AiRequestException(kTimeout);
    } catch (const HttpBodyTooLargeError&) {
        throw AiRequestException(kFormat);
    } catch (const FormatError&) {
        throw AiRequestException(kFormat);
    } catch (...) {
        throw AiRequestException(kConnection);
    }
}

QCoro::Task<AiTaskProposal> DeepSeekTaskGateway::exchange(std::shared_ptr<HttpClient> client, QString apiKey,
                                                          QString input, qint64 now)
{
    // One budget covers sending and reading: with 60 s allowed and the response arriving after 45
    // s, readBody gets 15 s.
    QElapsedTimer watch;
    watch.start();
    // Nothing of the gateway is read after the first wait.
    const DeviceZone& zone = zone_;
    const milliseconds timeout = timeout_;
    QString base = baseUrl_;
    // A base ending in "/v1/" gives "/v1/chat/completions", not a double slash.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = QUrl(base + QStringLiteral("/chat/completions"), QUrl::StrictMode);
    request.headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8()},
                       {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = requestBody(input, now);
    auto sending = client->send(std::move(request), timeout);
    const HttpResponse response = co_await sending;
    // The status alone decides the sentence, so the body is dropped unread.
    if (response.status() != 200) {
        response.cancel();
        throw AiRequestException(statusText(response.status()));
    }
    const milliseconds remaining = timeout - milliseconds(watch.elapsed());
    auto reading = response.readBody(kMaxBytes, remaining);
    const QByteArray body = co_await reading;
    const QString content = withoutFence(completionContent(body));
    // The content is itself JSON text inside the JSON envelope, hence a second parse. zone refers
    // to the DeviceZone and not to the gateway's member, so it stays usable after the gateway is
    // gone.
    co_return AiTaskProposal::fromJson(JsonValue::parse(content), zone);
}

void DeepSeekTaskGateway::cancel()
{
    // Resetting the member makes running() false immediately, without waiting for propose to
    // resume and clean up.
    if (client_)
        client_->close();
    client_.reset();
}

} // namespace velorin
