/*
 * Makes the record of one AI request, turns it into JSON and reads it back under strict checks.
 * The input is reduced to a digest, so its text is not part of the record. matchesInput and
 * matchesClock later compare a new input and the current clock with the stored values, and
 * fromJson relies on validId and validLocalTime before it yields a record.
 */
#include "domain/ai/sponsored_ai_pending.h"

#include "domain/ai/ai_local_time.h"
#include "platform/device_zone.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QRegularExpression>

namespace velorin {

namespace {

[[noreturn]] void malformed() { throw FormatError(QStringLiteral("本机 AI 请求记录格式无效。")); }

} // namespace

SponsoredAiPending SponsoredAiPending::create(const QString& input, qint64 now, const DeviceZone& zone,
                                              IdSource& ids)
{
    SponsoredAiPending pending;
    pending.id = ids.newId();
    pending.localTime = aiLocalTimeText(now, zone);
    pending.utcOffsetMinutes = aiUtcOffsetMinutes(now, zone);
    pending.inputDigest = digest(input);
    return pending;
}

// Trimming comes before hashing, so white space added around an input does not make matchesInput
// fail.
QString SponsoredAiPending::digest(const QString& text) { return sha256Hex(trimText(text).toUtf8()); }

bool SponsoredAiPending::matchesInput(const QString& text) const { return digest(text) == inputDigest; }

bool SponsoredAiPending::matchesClock(qint64 now, const DeviceZone& zone) const
{
    const QDate date = zone.local(now).date();
    // The first ten characters are the date: 2024-05-01T10:20:30.123 gives 2024-05-01. The offset
    // is compared too, because a move to another time zone can leave the date unchanged.
    return localTime.left(10) == date.toString(QStringLiteral("yyyy-MM-dd"))
           && aiUtcOffsetMinutes(now, zone) == utcOffsetMinutes;
}

bool SponsoredAiPending::validId(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

bool SponsoredAiPending::validLocalTime(const QString& text, const DeviceZone& zone)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(\\.[0-9]{1,6})?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern proves just the digits, so month 13 or hour 24 gets this far and is refused by
    // the validity test below.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    const QDateTime local(date, time, zone.timeZone());
    if (!local.isValid() || local.date().year() < 2000 || local.date().year() > 2100)
        return false;
    // Formatting the time again and comparing 19 characters, without the fraction, refuses a local
    // time that the zone skips at a clock change and that Qt moved to another hour.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) == text.left(19);
}

QString SponsoredAiPending::toJson() const
{
    return JsonValue(JsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("local_time"), localTime},
                                {QStringLiteral("utc_offset_minutes"), utcOffsetMinutes},
                                {QStringLiteral("input_digest"), inputDigest}})
        .toText();
}

SponsoredAiPending SponsoredAiPending::fromJson(const QString& text, const DeviceZone& zone)
{
    const JsonValue value = JsonValue::parse(text);
    // Counting the members refuses an extra one, which the lookups by name below would not notice.
    if (!value.isObject() || value.toObject().size() != 4)
        malformed();
    const JsonObject& object = value.toObject();
    const JsonValue id = object.value(QStringLiteral("id"));
    const JsonValue localTime = object.value(QStringLiteral("local_time"));
    const JsonValue offset = object.value(QStringLiteral("utc_offset_minutes"));
    const JsonValue digestValue = object.value(QStringLiteral("input_digest"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // Each type test stands before the conversion it guards. The offset limit is 14 hours either
    // way, 14 * 60 = 840, which also makes the cast to int below lossless.
    if (!id.isString() || !validId(id.toString()) || !localTime.isString()
        || !validLocalTime(localTime.toString(), zone) || !offset.isInteger() || offset.toInteger() < -840
        || offset.toInteger() > 840 || !digestValue.isString() || !hex.match(digestValue.toString()).hasMatch())
        malformed();
    // The values follow the field order of the struct, not that of the JSON. The first three are
    // strings, so a swap would still compile.
    return {id.toString(), localTime.toString(), digestValue.toString(), int(offset.toInteger())};
}

} // namespace velorin
