/*
 * Records the progress of update checks and the user's choices about a release, and converts them
 * to and from stored JSON. A check is recorded in two steps: withAttempt marks it as started and
 * failed, then withChecked turns it into a success with its release. Reading is strict: fromJson
 * takes an exact key set and passes times, identities and the cached release through their own
 * parsers, so one bad field refuses the whole object. Both schemas can be read, but toJson writes
 * the newer one.
 */
#include "models/updates/app_update_preferences.h"

#include "platform/errors.h"
#include "platform/json_value.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace velorin {

namespace {

// toJson and fromJson share these keys, so a changed text would make already stored preferences
// unreadable.
const QString kSchema = QStringLiteral("schema_version");
const QString kLastAttempt = QStringLiteral("last_attempt_at");
const QString kLastChecked = QStringLiteral("last_checked_at");
const QString kIgnored = QStringLiteral("ignored_identity");
const QString kSnoozed = QStringLiteral("snoozed_identity");
const QString kSnoozedUntil = QStringLiteral("snoozed_until");
const QString kSucceeded = QStringLiteral("last_attempt_succeeded");
const QString kCached = QStringLiteral("cached_release");

constexpr int kMaxTimeText = 40;
// An identity that passes has at most 56 characters: 16 for "android/website/", 29 for three
// nine-digit numbers with two dots, a slash and a ten-digit build.
constexpr int kMaxIdentity = 100;

JsonValue optionalTime(std::optional<qint64> time)
{
    return time ? JsonValue(AppUpdatePreferences::formatTime(*time)) : JsonValue();
}

JsonValue optionalText(const std::optional<QString>& text) { return text ? JsonValue(*text) : JsonValue(); }

std::optional<qint64> readTime(const JsonValue& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.isString() && value.toString().size() <= kMaxTimeText) {
        if (const auto time = AppUpdatePreferences::parseTime(value.toString()))
            return time;
    }
    throw FormatError(QStringLiteral("Invalid update preference date"));
}

// Takes the text apart as AppUpdateRelease::identity() joins it: "linux/website/1.4.0/12" gives
// platform, channel, version and build. The text can be returned as it is, since tryParse refuses
// leading zeros and so leaves one spelling per release.
std::optional<QString> readIdentity(const JsonValue& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.isString() && value.toString().size() <= kMaxIdentity) {
        const QStringList parts = value.toString().split(QLatin1Char('/'));
        if (parts.size() == 4
            && (parts[0] == AppUpdateRelease::kDesktopPlatform || parts[0] == AppUpdateRelease::kAndroidPlatform)
            && parts[1] == AppUpdateRelease::kChannel && AppUpdateVersion::tryParse(parts[2], QStringView(parts[3])))
            return value.toString();
    }
    throw FormatError(QStringLiteral("Invalid update preference identity"));
}

} // namespace

// Clearing the flag at the start means a check that never finishes is remembered as failed. The
// last successful check and its cached release stay.
AppUpdatePreferences AppUpdatePreferences::withAttempt(qint64 time) const
{
    AppUpdatePreferences copy = *this;
    copy.lastAttemptAt_ = time;
    copy.lastAttemptSucceeded_ = false;
    return copy;
}

AppUpdatePreferences AppUpdatePreferences::withChecked(qint64 time, const AppUpdateRelease& release) const
{
    AppUpdatePreferences copy = *this;
    copy.lastCheckedAt_ = time;
    copy.lastAttemptSucceeded_ = true;
    copy.cachedRelease_ = release;
    return copy;
}

// Both fields are set together, because fromJson refuses a snooze with just one of them. A new
// snooze replaces the former one.
AppUpdatePreferences AppUpdatePreferences::withSnoozed(const QString& identity, qint64 until) const
{
    AppUpdatePreferences copy = *this;
    copy.snoozedIdentity_ = identity;
    copy.snoozedUntil_ = until;
    return copy;
}

AppUpdatePreferences AppUpdatePreferences::withIgnored(const QString& identity) const
{
    AppUpdatePreferences copy = *this;
    copy.ignoredIdentity_ = identity;
    return copy;
}

JsonValue AppUpdatePreferences::toJson() const
{
    return JsonObject{{kSchema, kSchemaVersion},
                      {kLastAttempt, optionalTime(lastAttemptAt_)},
                      {kLastChecked, optionalTime(lastCheckedAt_)},
                      {kIgnored, optionalText(ignoredIdentity_)},
                      {kSnoozed, optionalText(snoozedIdentity_)},
                      {kSnoozedUntil, optionalTime(snoozedUntil_)},
                      {kSucceeded, lastAttemptSucceeded_},
                      {kCached, cachedRelease_ ? cachedRelease_->toJson() : JsonValue()}};
}

AppUpdatePreferences AppUpdatePreferences::fromJson(const JsonValue& value, const QString& origin)
{
    const QString invalid = QStringLiteral("Invalid update preferences");
    if (!value.isObject())
        throw FormatError(invalid);
    const JsonObject& object = value.toObject();
    const JsonValue schema = object.value(kSchema);
    if (!schema.isInteger() || (schema.toInteger() != 1 && schema.toInteger() != 2))
        throw FormatError(invalid);
    const bool second = schema.toInteger() == 2;
    QStringList required{kSchema, kLastAttempt, kLastChecked, kIgnored, kSnoozed, kSnoozedUntil};
    if (second)
        required << kSucceeded << kCached;
    // An equal count plus the presence of each required key makes the key set exact: a schema 1
    // object that carries a schema 2 key is refused too.
    if (object.size() != required.size())
        throw FormatError(invalid);
    for (const QString& key : required) {
        if (!object.contains(key))
            throw FormatError(invalid);
    }

    AppUpdatePreferences result;
    result.snoozedIdentity_ = readIdentity(object.value(kSnoozed));
    result.snoozedUntil_ = readTime(object.value(kSnoozedUntil));
    if (result.snoozedIdentity_.has_value() != result.snoozedUntil_.has_value())
        throw FormatError(QStringLiteral("Incomplete update snooze"));
    result.lastAttemptAt_ = readTime(object.value(kLastAttempt));
    result.lastCheckedAt_ = readTime(object.value(kLastChecked));
    if (second && !object.value(kSucceeded).isBool())
        throw FormatError(QStringLiteral("Invalid update attempt result"));
    result.ignoredIdentity_ = readIdentity(object.value(kIgnored));
    // Under schema 1, an attempt at 1000 with a check at 1000 reads as succeeded; with a check at
    // 999, or with either time absent, it reads as failed.
    if (second)
        result.lastAttemptSucceeded_ = object.value(kSucceeded).toBool();
    else
        // Schema 1 kept no flag: the last attempt succeeded when a check ended no earlier.
        result.lastAttemptSucceeded_ = result.lastAttemptAt_ && result.lastCheckedAt_
                                       && *result.lastCheckedAt_ >= *result.lastAttemptAt_;
    // Schema 1 has no such key, so this relies on the lookup giving null for an absent one.
    const JsonValue cached = object.value(kCached);
    if (!cached.isNull())
        result.cachedRelease_ = AppUpdateRelease::fromJson(cached, origin);
    return result;
}

QString AppUpdatePreferences::formatTime(qint64 time)
{
    return QDateTime::fromMSecsSinceEpoch(time, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QLatin1Char('Z');
}

std::optional<qint64> AppUpdatePreferences::parseTime(const QString& text)
{
    // Date, time to the minute at least, optional seconds with up to six fraction digits; only
    // UTC ("Z"), since a local time or an offset would move the stored instant.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,6}))?)?Z")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QString fraction = match.captured(7);
    // Pads on the right and cuts to three digits: "5" becomes "500", 500 ms, while "123456" gives
    // 123 ms, cut off and not rounded.
    const int ms = fraction.isEmpty() ? 0 : QString(fraction + QStringLiteral("00")).left(3).toInt();
    // Left-out seconds are captured as empty text, which toInt turns into 0.
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), ms);
    // The pattern checks digits alone; 30 February or an hour of 25 is caught here.
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    return QDateTime(date, clock, QTimeZone::utc()).toMSecsSinceEpoch();
}

// A new field must be added here by hand, or two preferences that differ in it alone would compare
// equal.
bool AppUpdatePreferences::operator==(const AppUpdatePreferences& other) const
{
    return lastAttemptAt_ == other.lastAttemptAt_ && lastCheckedAt_ == other.lastCheckedAt_
           && ignoredIdentity_ == other.ignoredIdentity_ && snoozedIdentity_ == other.snoozedIdentity_
           && snoozedUntil_ == other.snoozedUntil_ && lastAttemptSucceeded_ == other.lastAttemptSucceeded_
           && cachedRelease_ == other.cachedRelease_;
}

} // namespace velorin
