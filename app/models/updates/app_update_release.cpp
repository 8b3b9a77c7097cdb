/*
 * Turns one JSON release into a value whose fields have passed the feed's rules, and back.
 * fromJson first fixes the key set, then the platform, the plain fields and the version, and
 * checks the links last, since the download page depends on the platform and the notes link on the
 * version. normalizedOrigin puts a site setting into the form those links are joined to.
 * identity() gives the key that the update preferences store and check.
 */
#include "models/updates/app_update_release.h"

#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QUrl>

namespace velorin {

namespace {

// The size of this list is also the field count fromJson requires, so a key added here becomes
// mandatory at once, for feeds and for cached releases.
const QStringList& releaseKeys()
{
    static const QStringList keys{QStringLiteral("platform"),     QStringLiteral("channel"),
                                  QStringLiteral("version"),      QStringLiteral("build"),
                                  QStringLiteral("summary"),      QStringLiteral("download_url"),
                                  QStringLiteral("notes_url")};
    return keys;
}

// Controls other than tab and line feed, and the bidirectional overrides and isolates, which
// could make a summary read differently from what it says.
bool forbiddenInSummary(char16_t c)
{
    // Carriage return, 0x0D, lies in the second range, so a summary with CR LF line ends is
    // refused.
    return c <= 0x08 || (c >= 0x0B && c <= 0x1F) || c == 0x7F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

// Any platform but Android gets the desktop page; fromJson has already refused names other than
// the two known ones.
QString downloadPath(const QString& platform)
{
    return platform == AppUpdateRelease::kAndroidPlatform ? QStringLiteral("/install-android.html")
                                                          : QStringLiteral("/install.html");
}

// A link of the feed is accepted only as the expected path or that path under the origin, and
// is kept as the absolute URL, so a feed can never send the user to another host or page.
QString trustedUrl(const JsonValue& value, const QString& path, const QString& origin)
{
    if (!value.isString() || value.toString().size() > AppUpdateRelease::kMaxLink)
        throw FormatError(QStringLiteral("Invalid release link"));
    const QString resolved = origin + path;
    if (value.toString() != resolved && value.toString() != path)
        throw FormatError(QStringLiteral("Untrusted release link"));
    return resolved;
}

} // namespace

AppUpdateRelease::AppUpdateRelease(QString platform, QString summary, AppUpdateVersion version, QString downloadUrl,
                                   QString notesUrl)
    : platform_(std::move(platform)),
      summary_(std::move(summary)),
      version_(version),
      downloadUrl_(std::move(downloadUrl)),
      notesUrl_(std::move(notesUrl))
{
}

std::optional<QString> AppUpdateRelease::normalizedOrigin(const QString& setting)
{
    const QString trimmed = trimText(setting);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // A lone slash is the one path allowed, and it is dropped, because the link paths start with
    // their own slash.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment() || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return std::nullopt;
    // Built afresh from host and port: QUrl gives the host in lower case and FullyEncoded makes it
    // ASCII, so different spellings of a host yield one origin. An explicit port is kept, 443
    // included, which matters because links are compared as text.
    QString origin = QStringLiteral("https://") + url.host(QUrl::FullyEncoded);
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

AppUpdateRelease AppUpdateRelease::fromJson(const JsonValue& value, const QString& origin)
{
    if (!value.isObject() || value.toObject().size() != releaseKeys().size())
        throw FormatError(QStringLiteral("Invalid release fields"));
    const JsonObject& object = value.toObject();
    for (const QString& key : releaseKeys()) {
        if (!object.contains(key))
            throw FormatError(QStringLiteral("Invalid release fields"));
    }
    const JsonValue platform = object.value(QStringLiteral("platform"));
    if (!platform.isString()
        || (platform.toString() != kDesktopPlatform && platform.toString() != kAndroidPlatform))
        throw FormatError(QStringLiteral("Invalid release"));
    const JsonValue channel = object.value(QStringLiteral("channel"));
    const JsonValue version = object.value(QStringLiteral("version"));
    const JsonValue build = object.value(QStringLiteral("build"));
    const JsonValue summary = object.value(QStringLiteral("summary"));
    // trimText serves here just to refuse a blank summary; the text is stored untrimmed. The limit
    // counts UTF-16 units, so an emoji outside the basic plane takes two of the 600.
    if (!channel.isString() || channel.toString() != kChannel || !version.isString() || !build.isInteger()
        || !summary.isString() || trimText(summary.toString()).isEmpty() || summary.toString().size() > kMaxSummary)
        throw FormatError(QStringLiteral("Invalid release"));
    for (QChar c : summary.toString()) {
        if (forbiddenInSummary(c.unicode()))
            throw FormatError(QStringLiteral("Invalid release"));
    }
    const auto parsed = AppUpdateVersion::tryParse(version.toString(), build.toInteger());
    if (!parsed)
        throw FormatError(QStringLiteral("Invalid release version"));
    QString download = trustedUrl(object.value(QStringLiteral("download_url")), downloadPath(platform.toString()), origin);
    // For version "1.4.0" the link must end in "/whats-new.html#v1.4.0". tryParse refuses leading
    // zeros, so version() spells it as the feed did.
    QString notes = trustedUrl(object.value(QStringLiteral("notes_url")),
                               QStringLiteral("/whats-new.html#v") + parsed->version(), origin);
    return AppUpdateRelease(platform.toString(), summary.toString(), *parsed, std::move(download), std::move(notes));
}

// The links carry the origin they were parsed with, so fromJson takes them back only under that
// same origin; under another it throws "Untrusted release link".
JsonValue AppUpdateRelease::toJson() const
{
    return JsonObject{{QStringLiteral("platform"), platform_},
                      {QStringLiteral("channel"), kChannel},
                      {QStringLiteral("version"), version()},
                      {QStringLiteral("build"), version_.build()},
                      {QStringLiteral("summary"), summary_},
                      {QStringLiteral("download_url"), downloadUrl_},
                      {QStringLiteral("notes_url"), notesUrl_}};
}

QString AppUpdateRelease::identity() const
{
    return platform_ + QLatin1Char('/') + kChannel + QLatin1Char('/') + version() + QLatin1Char('/')
           + QString::number(version_.build());
}

// The channel is left out because it is the same constant for all releases.
bool AppUpdateRelease::operator==(const AppUpdateRelease& other) const
{
    return platform_ == other.platform_ && summary_ == other.summary_ && version_ == other.version_
           && downloadUrl_ == other.downloadUrl_ && notesUrl_ == other.notesUrl_;
}

} // namespace velorin
