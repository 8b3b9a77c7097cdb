/*
 * Turns a relay answer from JSON into a checked result, and error codes into the sentences shown
 * to the user. SponsoredAiResult::fromJson first ties the answer to the request by its id, then
 * reads the quota and, on success, the proposal. A value that breaks a rule here ends the parse
 * through malformed, so the caller gets a complete result or an exception. SponsoredAiException
 * carries the code itself along with the sentence that message finds for it.
 */
#include "domain/ai/sponsored_ai_result.h"

#include "platform/json_value.h"

#include <QHash>

namespace velorin {

namespace {

const QString kMalformed = QStringLiteral("赠送 AI 返回的内容未通过检查，请查询本次结果；不会自动重新生成。");

[[noreturn]] void malformed() { throw FormatError(kMalformed); }

qint64 count(const JsonObject& object, const char* key)
{
    const JsonValue* value = object.find(QString::fromLatin1(key));
    // The upper limit also keeps the sum in SponsoredAiQuota::fromJson far from overflow: three
    // counts reach at most 3,000,000,000, which fits a qint64.
    if (!value || !value->isInteger() || value->toInteger() < 0 || value->toInteger() > 1'000'000'000)
        malformed();
    return value->toInteger();
}

} // namespace

// The base class is initialised before code_, so message still reads the full code before it is
// moved away.
SponsoredAiException::SponsoredAiException(QString code) : VelorinError(message(code)), code_(std::move(code)) {}

QString SponsoredAiException::message(const QString& code)
{
    // Built on the first call and then kept. Some codes repeat the same sentence, such as timeout
    // and network, so a change of wording has to be made at each of them.
    static const QHash<QString, QString> texts{
        {QStringLiteral("auth_required"), QStringLiteral("请登录当前 Velorin 账号后再使用赠送 AI。")},
        {QStringLiteral("email_unverified"), QStringLiteral("请先完成账号邮箱验证，再使用赠送 AI。")},
        {QStringLiteral("account_disabled"), QStringLiteral("这个账号的赠送 AI 已暂停；可联系应用提供者，或自行选择自带 API Key。")},
        {QStringLiteral("service_paused"), QStringLiteral("赠送 AI 服务暂时暂停；不会自动改用你的 API Key。")},
        {QStringLiteral("quota_exhausted"), QStringLiteral("赠送次数已用完。可在 AI 设置中自行选择使用自己的 API Key。")},
        {QStringLiteral("request_in_progress"), QStringLiteral("这个账号还有正在处理的请求，请稍后查询结果。")},
        {QStringLiteral("request_not_found"), QStringLiteral("本次请求没有受理结果；请以页面显示的请求状态为准，不会自动重新发送。")},
        {QStringLiteral("request_mismatch"), QStringLiteral("请求身份与原内容不一致，请查询原请求结果。")},
        {QStringLiteral("daily_limit_reached"), QStringLiteral("赠送 AI 今日服务额度已用完，本次未扣赠送次数，请稍后再试。")},
        {QStringLiteral("provider_unavailable"), QStringLiteral("DeepSeek 暂时不可用，本次未扣赠送次数。可稍后明确发送新请求。")},
        {QStringLiteral("invalid_proposal"), QStringLiteral("AI 回复未通过格式检查，本次未扣赠送次数。请调整描述后再发送。")},
        {QStringLiteral("result_unknown"), QStringLiteral("本次结果未能确认，未扣赠送次数；不会自动重新调用 AI。")},
        {QStringLiteral("rate_limited"), QStringLiteral("请求过于频繁，请稍后再试。")},
        {QStringLiteral("invalid_request"), QStringLiteral("请求内容不符合要求，未生成新的方案。")},
        {QStringLiteral("service_version"), QStringLiteral("赠送 AI 服务尚不支持当前请求格式，可能需要更新服务。本次未扣赠送次数；不会自动降级或重新发送。请先查询本次结果。")},
        {QStringLiteral("configuration"), QStringLiteral("赠送 AI 服务地址配置无效，请联系应用提供者。")},
        {QStringLiteral("invalid_response"), kMalformed},
        {QStringLiteral("expired"), QStringLiteral("本次结果已超过 1 小时保存期限。已完成的生成仍计入使用次数。")},
        {QStringLiteral("result_expired"), QStringLiteral("本次结果已超过 1 小时保存期限。已完成的生成仍计入使用次数。")},
        {QStringLiteral("unknown"), QStringLiteral("本次生成结果暂无法确定，未自动重试。请核对额度；需要新方案时再明确发送。")},
        {QStringLiteral("provider_unknown"), QStringLiteral("本次生成结果暂无法确定，未自动重试。请核对额度；需要新方案时再明确发送。")},
        {QStringLiteral("upstream_unknown"), QStringLiteral("本次生成结果暂无法确定，未自动重试。请核对额度；需要新方案时再明确发送。")},
        {QStringLiteral("timeout"), QStringLiteral("暂时无法确认请求结果，请检查网络后查询本次结果；不会自动重复生成。")},
        {QStringLiteral("network"), QStringLiteral("暂时无法确认请求结果，请检查网络后查询本次结果；不会自动重复生成。")},
    };
    return texts.value(code, QStringLiteral("赠送 AI 暂时无法完成请求，请核对额度或稍后查询结果；不会自动改用你的 API Key。"));
}

SponsoredAiQuota SponsoredAiQuota::fromJson(const JsonValue& value)
{
    if (!value.isObject())
        malformed();
    const JsonObject& object = value.toObject();
    const JsonValue* enabled = object.find(QStringLiteral("enabled"));
    if (!enabled || !enabled->isBool())
        malformed();
    SponsoredAiQuota quota;
    quota.enabled = enabled->toBool();
    quota.granted = count(object, "granted");
    quota.used = count(object, "used");
    quota.reserved = count(object, "reserved");
    quota.remaining = count(object, "remaining");
    // At most one request can be reserved, and the parts have to add up: 10 granted with 3 used, 1
    // reserved and 6 remaining passes, while 7 remaining gives 11 and is refused.
    if (quota.reserved > 1 || quota.granted != quota.used + quota.reserved + quota.remaining)
        malformed();
    return quota;
}

SponsoredAiResult SponsoredAiResult::fromJson(const JsonValue& answer, const QString& requestId,
                                              const DeviceZone& zone)
{
    if (!answer.isObject())
        malformed();
    const JsonObject& object = answer.toObject();
    const JsonValue id = object.value(QStringLiteral("request_id"));
    const JsonValue status = object.value(QStringLiteral("status"));
    static const QStringList statuses{QStringLiteral("pending"), QStringLiteral("succeeded"),
                                      QStringLiteral("failed"), QStringLiteral("unknown"),
                                      QStringLiteral("expired")};
    if (!id.isString() || id.toString() != requestId || !status.isString()
        || !statuses.contains(status.toString()))
        malformed();
    SponsoredAiResult result;
    result.requestId = requestId;
    result.status = status.toString();
    const JsonValue* error = object.find(QStringLiteral("error"));
    // True for failed, unknown and expired, the three that need an error code. A pending or
    // succeeded answer may come without one.
    const bool final = result.status != QLatin1String("pending") && !result.succeeded();
    const bool hasCode = error && error->isObject()
                         && error->toObject().value(QStringLiteral("code")).isString();
    if (final && !hasCode)
        malformed();
    // Read whatever the status is, so a bad quota refuses an answer whose proposal would be fine.
    result.quota = SponsoredAiQuota::fromJson(object.value(QStringLiteral("quota")));
    // A proposal sent with another status is ignored, which keeps the field empty unless the
    // request succeeded.
    if (result.succeeded()) {
        const JsonValue* proposal = object.find(QStringLiteral("proposal"));
        if (!proposal)
            malformed();
        result.proposal = AiTaskProposal::fromJson(*proposal, zone);
    }
    // The code is kept for each status, so a pending or succeeded answer can carry one too; its
    // presence alone does not mean failure.
    if (hasCode)
        result.code = error->toObject().value(QStringLiteral("code")).toString();
    return result;
}

} // namespace velorin
