/*
 * Turns the raw build settings into a checked backend configuration: the project, its key and the
 * address requests go to. The constructor tests project URL, key and service address in that
 * order, and the first failure stores its sentence and returns. The fields are assigned after the
 * last test, so an object is either completely filled or holds just an error. Callers therefore
 * ask usable() before they rely on the addresses.
 */
#include "models/account/supabase_account_config.h"

#include "build_config.h"
#include "platform/digest.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QRegularExpression>
#include <QUrl>

namespace velorin {

namespace {

// Removes the whole run of slashes, so "relay///" becomes "relay".
QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The lenient parse of a setting: scheme https, a host, no user information, no query (not even
// an empty one), no fragment.
std::optional<QUrl> httpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

// Builds the text from host and port alone and drops the path. Spellings that differ in host case
// or in an explicit port 443 come out equal, which the relay choice in the constructor relies on.
QString normalisedProject(const QUrl& url)
{
    QString result = QStringLiteral("https://") + url.host().toLower();
    // A URL without a port reports 443 here, so both forms lose it, while 8443 is written as
    // ":8443".
    const int port = url.port(443);
    if (port != 443)
        result += QLatin1Char(':') + QString::number(port);
    return result;
}

// Looks for role "anon" in the middle one of three dot-separated parts. A part that cannot be
// decoded or parsed gives false, not an exception.
bool isLegacyAnonKey(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    QByteArray payloadText = parts.at(1).toLatin1();
    // Base64 works in groups of four, and such tokens leave out the padding. A length of 43 gets
    // (4 - 3) % 4 = 1 sign; the outer % 4 turns the 4 of a length of 44 into 0.
    payloadText.append(QByteArray((4 - payloadText.size() % 4) % 4, '='));
    // Without the abort flag Qt would skip stray characters and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        payloadText, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    try {
        const JsonValue payload = JsonValue::parseUtf8(*decoded);
        if (!payload.isObject())
            return false;
        const JsonValue role = payload.toObject().value(QStringLiteral("role"));
        return role.isString() && role.toString() == QLatin1String("anon");
    } catch (...) {
        return false;
    }
}

} // namespace

// The project and the built-in project come from the same setting, so a build with a relay address
// goes through that relay. The override stays empty here.
SupabaseAccountSettings SupabaseAccountSettings::fromBuild()
{
    SupabaseAccountSettings settings;
    settings.projectUrl = QStringLiteral(VELORIN_BACKEND_URL);
    settings.publishableKey = QStringLiteral(VELORIN_PUBLISHABLE_KEY);
    settings.builtInRelayUrl = QStringLiteral(VELORIN_CLOUD_RELAY_URL);
    settings.builtInProjectUrl = QStringLiteral(VELORIN_BACKEND_URL);
    return settings;
}

QString SupabaseAccountConfig::notConfiguredText()
{
    return QStringLiteral("尚未配置 Supabase 项目，可继续使用本机离线空间。");
}

QString SupabaseAccountConfig::invalidProjectUrlText()
{
    return QStringLiteral("Supabase Project URL 必须是完整的 HTTPS 项目地址。");
}

QString SupabaseAccountConfig::invalidKeyText()
{
    return QStringLiteral("请配置 Publishable key 或旧版 anon key，不能使用 secret / service_role key。");
}

QString SupabaseAccountConfig::invalidServiceUrlText() { return QStringLiteral("账号连接地址必须是有效的 HTTPS 地址。"); }

SupabaseAccountConfig::SupabaseAccountConfig() : SupabaseAccountConfig(SupabaseAccountSettings::fromBuild()) {}

SupabaseAccountConfig::SupabaseAccountConfig(const SupabaseAccountSettings& settings)
{
    const QString urlSetting = trimText(settings.projectUrl);
    const QString key = trimText(settings.publishableKey);
    // Nothing set at all is the normal offline case with its own sentence. A key without a URL
    // goes on and is reported as an invalid URL.
    if (urlSetting.isEmpty() && key.isEmpty()) {
        configurationError_ = notConfiguredText();
        return;
    }
    const std::optional<QUrl> project = httpsUrl(urlSetting);
    // A longer path is refused because normalisedProject would silently drop it.
    if (!project || !(project->path().isEmpty() || project->path() == QLatin1String("/"))) {
        configurationError_ = invalidProjectUrlText();
        return;
    }
    if (!isPublicKey(key)) {
        configurationError_ = invalidKeyText();
        return;
    }
    const QString projectUrl = normalisedProject(*project);

    const QString override = trimText(settings.relayOverrideUrl);
    const QString builtInRelay = trimText(settings.builtInRelayUrl);
    QString builtInProject;
    // If this setting fails the check, builtInProject stays empty and cannot equal projectUrl, so
    // the built-in relay is not chosen.
    if (const std::optional<QUrl> url = httpsUrl(trimText(settings.builtInProjectUrl)))
        builtInProject = normalisedProject(*url);
    // The override wins over the built-in relay, and that wins over the direct address. The relay
    // serves just its own project, hence the comparison.
    QString candidate = projectUrl;
    if (!override.isEmpty())
        candidate = override;
    else if (!builtInRelay.isEmpty() && projectUrl == builtInProject)
        candidate = builtInRelay;

    // Override and relay have not been checked before this point. Unlike the project they may
    // carry a path, but no dot segments: "/a/../b" splits into "", "a", "..", "b" and is refused.
    const std::optional<QUrl> service = httpsUrl(candidate);
    const QStringList segments = service ? service->path().split(QLatin1Char('/')) : QStringList();
    if (!service || segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."))) {
        configurationError_ = invalidServiceUrlText();
        return;
    }
    projectUrl_ = projectUrl;
    publishableKey_ = key;
    // The normalised project has no trailing slash either, so a direct connection compares equal
    // in usesRelay().
    serviceUrl_ = withoutTrailingSlashes(candidate);
    builtInRelayUrl_ = withoutTrailingSlashes(builtInRelay);
}

// Depends on the project alone: a new key or another relay still finds the saved session, another
// project does not.
QString SupabaseAccountConfig::sessionStorageKey() const
{
    return QStringLiteral("velorin.auth.v1.") + sha256Hex(projectUrl_.toUtf8());
}

bool SupabaseAccountConfig::isPublicKey(const QString& key)
{
    static const QRegularExpression publishable(QStringLiteral("^sb_publishable_[A-Za-z0-9_-]+$"));
    if (publishable.match(key).hasMatch())
        return true;
    return isLegacyAnonKey(key);
}

} // namespace velorin
