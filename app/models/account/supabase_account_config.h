#pragma once

#include <QString>

#include <optional>

namespace velorin {

// The build-time settings the account side reads (all as written, possibly empty).
struct SupabaseAccountSettings {
    QString projectUrl;
    QString publishableKey;
    // Sends every request through this relay instead; empty in the shipped build.
    QString relayOverrideUrl;
    // The maker's relay, used for the built-in project.
    QString builtInRelayUrl;
    // The project the built-in relay serves.
    QString builtInProjectUrl;

    // VELORIN_BACKEND_URL, VELORIN_PUBLISHABLE_KEY and VELORIN_CLOUD_RELAY_URL of this build.
    static SupabaseAccountSettings fromBuild();
};

// The backend project this run talks to, or why there is none. A setting that does not pass
// validation is no error of the program: the value is then unconfigured and carries the sentence
// the account page shows, while the offline space keeps working.
class SupabaseAccountConfig {
public:
    explicit SupabaseAccountConfig(const SupabaseAccountSettings& settings);
    // From this build's settings.
    SupabaseAccountConfig();

    // "https://" + host in lower case (+ ":" + port when not 443); empty when unconfigured.
    const QString& projectUrl() const { return projectUrl_; }
    const QString& publishableKey() const { return publishableKey_; }
    const std::optional<QString>& configurationError() const { return configurationError_; }
    // Where requests actually go: the relay base or the project, without trailing slashes.
    const QString& serviceUrl() const { return serviceUrl_; }
    bool usable() const { return !configurationError_.has_value(); }
    bool usesRelay() const { return usable() && serviceUrl_ != projectUrl_; }
    // The built-in relay (trailing slashes removed), for the relay's label.
    const QString& builtInRelayUrl() const { return builtInRelayUrl_; }
    // "velorin.auth.v1." + hex SHA-256 of the project URL: the keychain item of the saved session.
    QString sessionStorageKey() const;

    // A publishable key, or a legacy anonymous key whose payload says role "anon"; never a
    // secret or service-role key.
    static bool isPublicKey(const QString& key);

    static QString notConfiguredText();
    static QString invalidProjectUrlText();
    static QString invalidKeyText();
    static QString invalidServiceUrlText();

private:
    QString projectUrl_;
    QString publishableKey_;
    std::optional<QString> configurationError_;
    QString serviceUrl_;
    QString builtInRelayUrl_;
};

} // namespace velorin
