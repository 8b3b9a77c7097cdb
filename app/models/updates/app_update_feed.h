#pragma once

#include "models/updates/app_update_release.h"

#include <QList>

#include <optional>

namespace velorin {

// The parsed update feed: up to two releases in document order, no two for the same platform.
class AppUpdateFeed {
public:
    static constexpr int kMaxReleases = 2;

    // Parses the feed object against the site origin; throws FormatError ("Invalid update feed",
    // "Too many releases", "Duplicate update platform", or a release's own message). A feed with
    // one bad release is refused whole.
    static AppUpdateFeed fromJson(const JsonValue& value, const QString& origin);

    const QList<AppUpdateRelease>& releases() const { return releases_; }
    // The first release of that platform, or none.
    std::optional<AppUpdateRelease> forPlatform(const QString& platform) const;

private:
    explicit AppUpdateFeed(QList<AppUpdateRelease> releases) : releases_(std::move(releases)) {}

    QList<AppUpdateRelease> releases_;
};

} // namespace velorin
