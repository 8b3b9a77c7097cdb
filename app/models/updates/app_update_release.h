#pragma once

#include "models/updates/app_update_version.h"

#include <QString>

#include <optional>

namespace velorin {

class JsonValue;

// One release offered by the update feed, with its two links on the maker's web site. The links
// are always absolute URLs under the site origin, whatever form the feed used.
class AppUpdateRelease {
public:
    static inline const QString kChannel = QStringLiteral("website");
    // The release's platform in the feed; the other one the feed may carry.
    static inline const QString kDesktopPlatform = QStringLiteral("linux");
    static inline const QString kAndroidPlatform = QStringLiteral("android");
    static constexpr int kMaxSummary = 600;
    static constexpr int kMaxLink = 256;

    AppUpdateRelease(QString platform, QString summary, AppUpdateVersion version, QString downloadUrl,
                     QString notesUrl);

    // The site origin of a build setting ("https://host[:port]", no path, query or user), in its
    // normal form; none for an empty or malformed setting (checks are then off).
    static std::optional<QString> normalizedOrigin(const QString& setting);

    // Parses one release object of the feed against the site origin. Throws FormatError with an
    // English message ("Invalid release fields", "Invalid release", "Invalid release version",
    // "Invalid release link", "Untrusted release link").
    static AppUpdateRelease fromJson(const JsonValue& value, const QString& origin);
    // The seven keys in feed order, the links absolute; fromJson reads it back unchanged.
    JsonValue toJson() const;

    const QString& platform() const { return platform_; }
    const QString& channel() const { return kChannel; }
    const QString& summary() const { return summary_; }
    const AppUpdateVersion& appVersion() const { return version_; }
    QString version() const { return version_.version(); }
    const QString& downloadUrl() const { return downloadUrl_; }
    const QString& notesUrl() const { return notesUrl_; }
    // "platform/channel/version/build": the key under which a release is ignored or snoozed.
    QString identity() const;

    bool operator==(const AppUpdateRelease& other) const;

private:
    QString platform_;
    QString summary_;
    AppUpdateVersion version_;
    QString downloadUrl_;
    QString notesUrl_;
};

} // namespace velorin
