/*
 * Turns the JSON update feed into a checked list of releases and looks one up by platform, each
 * release being parsed against the site origin by AppUpdateRelease::fromJson.
 */
#include "models/updates/app_update_feed.h"

#include "platform/errors.h"
#include "platform/json_value.h"

namespace velorin {

AppUpdateFeed AppUpdateFeed::fromJson(const JsonValue& value, const QString& origin)
{
    if (!value.isObject() || value.toObject().size() != 2)
        throw FormatError(QStringLiteral("Invalid update feed"));
    const JsonValue schema = value.toObject().value(QStringLiteral("schema_version"));
    const JsonValue releases = value.toObject().value(QStringLiteral("releases"));
    if (!schema.isInteger() || schema.toInteger() != 1 || !releases.isArray())
        throw FormatError(QStringLiteral("Invalid update feed"));
    // Checked before the loop, so an oversized list is refused before a release is parsed.
    if (releases.toArray().size() > size_t(kMaxReleases))
        throw FormatError(QStringLiteral("Too many releases"));
    QList<AppUpdateRelease> parsed;
    for (const JsonValue& release : releases.toArray())
        parsed.append(AppUpdateRelease::fromJson(release, origin));
    // Each pair is compared once. After this a platform occurs at most once, so forPlatform can
    // stop at its first match; an empty list passes, and every lookup then gives none.
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        for (qsizetype j = i + 1; j < parsed.size(); ++j) {
            if (parsed[i].platform() == parsed[j].platform())
                throw FormatError(QStringLiteral("Duplicate update platform"));
        }
    }
    return AppUpdateFeed(std::move(parsed));
}

std::optional<AppUpdateRelease> AppUpdateFeed::forPlatform(const QString& platform) const
{
    for (const AppUpdateRelease& release : releases_) {
        if (release.platform() == platform)
            return release;
    }
    return std::nullopt;
}

} // namespace velorin
