/*
 * Stores the assistant's input text and its recent history as JSON text and reads it back
 * strictly. Decoding checks the outer shape, then each entry, and finally goes through the same
 * constructors as values built in code, so the limits on length, count and duplicates hold either
 * way. Malformed data raises FormatError instead of being repaired. A separate helper joins a
 * request and its supplement into one text under the same 2000-unit limit.
 */
#include "domain/ai/ai_input_snapshot.h"

#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace velorin {

namespace {

[[noreturn]] void invalidSnapshot() { throw FormatError(QStringLiteral("Invalid AI input snapshot.")); }
[[noreturn]] void invalidEntry() { throw FormatError(QStringLiteral("Invalid AI input entry.")); }

} // namespace

AiInputEntry::AiInputEntry(QString text, qint64 sentAt) : text_(std::move(text)), sentAt_(sentAt)
{
    // Text with outer white space is refused, not trimmed, so callers must trim first. The length
    // counts UTF-16 units, so an emoji outside the basic plane takes two.
    if (text_.isEmpty() || trimText(text_) != text_ || text_.size() > 2000)
        invalidEntry();
}

QString AiInputEntry::timestampText(qint64 instant)
{
    return QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QLatin1Char('Z');
}

AiInputEntry AiInputEntry::fromJson(const JsonValue& value)
{
    // Exactly two members, both looked up by name below, leaves no room for an unknown key.
    if (!value.isObject() || value.toObject().size() != 2)
        invalidEntry();
    const JsonValue text = value.toObject().value(QStringLiteral("text"));
    const JsonValue sentAt = value.toObject().value(QStringLiteral("sent_at"));
    if (!text.isString() || !sentAt.isString())
        invalidEntry();
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})Z$"));
    const QRegularExpressionMatch match = pattern.match(sentAt.toString());
    const QDateTime time(QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()),
                         QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                               match.captured(7).toInt()),
                         QTimeZone::utc());
    // The round trip catches what the pattern lets through. Qt replaces an invalid time such as
    // 25:00 with midnight and still calls the result valid, and "$" also matches before a final
    // line break; in both cases the rewritten text differs from the input.
    if (!match.hasMatch() || !time.isValid() || timestampText(time.toMSecsSinceEpoch()) != sentAt.toString())
        throw FormatError(QStringLiteral("Invalid AI input timestamp."));
    return AiInputEntry(text.toString(), time.toMSecsSinceEpoch());
}

JsonValue AiInputEntry::toJson() const
{
    return JsonObject{{QStringLiteral("text"), text_}, {QStringLiteral("sent_at"), timestampText(sentAt_)}};
}

AiInputSnapshot::AiInputSnapshot(QString input, QList<AiInputEntry> history)
    : input_(std::move(input)), history_(std::move(history))
{
    // Unlike a history entry, the current input may be empty or have outer white space.
    if (input_.size() > 2000 || history_.size() > 10)
        invalidSnapshot();
    QSet<QString> texts;
    for (const AiInputEntry& entry : history_) {
        // Duplicates are judged by exact text, so entries differing only in case or in time sent
        // are, respectively, allowed and refused.
        if (texts.contains(entry.text()))
            invalidSnapshot();
        texts.insert(entry.text());
    }
}

AiInputSnapshot AiInputSnapshot::decode(const QString& text)
{
    // Checked before parsing to bound the work. Eleven texts of 2000 units need 132,000 even if
    // each unit is written as a six-character escape, which leaves room for the rest.
    if (text.size() > 140'000)
        throw FormatError(QStringLiteral("AI input snapshot is too large."));
    JsonValue value;
    try {
        value = JsonValue::parse(text);
    } catch (const FormatError&) {
        invalidSnapshot();
    }
    if (!value.isObject() || value.toObject().size() != 3)
        invalidSnapshot();
    const JsonObject& object = value.toObject();
    const JsonValue schema = object.value(QStringLiteral("schema"));
    const JsonValue input = object.value(QStringLiteral("input"));
    const JsonValue history = object.value(QStringLiteral("history"));
    // The type tests come first, so the size is read only from a real array, and an overlong
    // history is refused before its entries are decoded.
    if (!schema.isInteger() || schema.toInteger() != 1 || !input.isString() || !history.isArray()
        || history.toArray().size() > 10)
        invalidSnapshot();
    QList<AiInputEntry> entries;
    for (const JsonValue& entry : history.toArray())
        entries.append(AiInputEntry::fromJson(entry));
    return AiInputSnapshot(input.toString(), std::move(entries));
}

QString AiInputSnapshot::encode() const
{
    // Entries keep their order, and the keys and schema number must stay in step with decode().
    JsonArray history;
    for (const AiInputEntry& entry : history_)
        history.push_back(entry.toJson());
    return JsonValue(JsonObject{{QStringLiteral("schema"), 1},
                                {QStringLiteral("input"), input_},
                                {QStringLiteral("history"), std::move(history)}})
        .toText();
}

QString AiFollowUp::compose(const QString& request, const QString& supplement)
{
    const QString first = trimText(request);
    const QString second = trimText(supplement);
    if (first.isEmpty())
        throw FormatError(QStringLiteral("请先填写原任务描述。"));
    if (second.isEmpty())
        throw FormatError(QStringLiteral("请填写补充信息。"));
    const QString joined = first + QStringLiteral("\n\n补充说明：") + second;
    // The separator counts too: it takes 7 units, so the two trimmed parts may total 1993.
    if (joined.size() > 2000)
        throw FormatError(QStringLiteral("原描述与补充合计不能超过2000字，请精简后再发送。"));
    return joined;
}

} // namespace velorin
