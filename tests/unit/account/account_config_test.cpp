/*
 * Checks how account settings become a usable Supabase configuration and which keys are derived
 * from it. Settings pass through configOf() into SupabaseAccountConfig, which either yields a
 * normalised project URL and a service URL, direct or through a relay, or reports an error text
 * and leaves its URLs empty. The last test follows the normalised URL into the session storage key
 * and into AccountIdentity, where it helps decide which local space an account gets.
 */
#include "models/account/account_identity.h"
#include "models/account/supabase_account_config.h"
#include "support/printers.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// A well-formed publishable key, used as the default so that URL and relay cases cannot fail
// because of the key.
const QString kKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");

// Builds a three-part token in JWT form. Only the middle part varies, so a different verdict
// between two such keys comes from the payload. JWT uses the URL-safe base64 alphabet without
// padding, hence both encoding flags.
QString legacyKey(const char* payload)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
           + QString::fromLatin1(QByteArray(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".c2ln");
}

// The defaults describe a direct connection with a valid key. The fields are filled by position,
// so the argument order here must follow the settings struct.
SupabaseAccountConfig configOf(const QString& url, const QString& key = kKey, const QString& relayOverride = {},
                               const QString& builtInRelay = {}, const QString& builtInProject = {})
{
    return SupabaseAccountConfig(SupabaseAccountSettings{url, key, relayOverride, builtInRelay, builtInProject});
}

TEST(AccountConfig, NormalisesTheProjectUrl)
{
    struct Case {
        const char* url;
        const char* projectUrl;
    };
    // Covers lower-casing the host, trimming outer spaces, dropping the final slash and dropping
    // port 443, the https default. Port 8443 is not the default and must stay.
    const Case cases[] = {
        {"https://Demo.Example.COM/", "https://demo.example.com"},
        {"  https://demo.example.com  ", "https://demo.example.com"},
        {"https://demo.example.com:8443", "https://demo.example.com:8443"},
        {"https://demo.example.com:443/", "https://demo.example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SupabaseAccountConfig config = configOf(QString::fromLatin1(c.url));
        EXPECT_EQ(config.configurationError(), std::nullopt);
        EXPECT_EQ(config.projectUrl(), QString::fromLatin1(c.projectUrl));
        // With no relay configured, requests go straight to the project.
        EXPECT_EQ(config.serviceUrl(), config.projectUrl());
        EXPECT_FALSE(config.usesRelay());
    }
}

TEST(AccountConfig, RefusesSettingsItCannotUse)
{
    struct Case {
        const char* url;
        QString key;
        QString expected;
    };
    const QString badUrl = SupabaseAccountConfig::invalidProjectUrlText();
    const QString badKey = SupabaseAccountConfig::invalidKeyText();
    // An empty URL is read in two ways: with no key either, the account counts as not configured;
    // with a key present, the URL is the error. A bare "?" is refused like a full query.
    const Case cases[] = {
        {"", QString(), SupabaseAccountConfig::notConfiguredText()},
        {"https://demo.example.com/rest", kKey, badUrl},
        {"https://demo.example.com/?", kKey, badUrl},
        {"https://demo.example.com/?a=1", kKey, badUrl},
        {"https://demo.example.com/#x", kKey, badUrl},
        {"https://user@demo.example.com", kKey, badUrl},
        {"http://demo.example.com", kKey, badUrl},
        {"", kKey, badUrl},
        {"https://demo.example.com", QString(), badKey},
        {"https://demo.example.com", legacyKey("{\"role\":\"service_role\"}"), badKey},
        {"https://demo.example.com", QStringLiteral("sb_publishable_abc$def"), badKey},
        {"https://demo.example.com", QStringLiteral("sb_secret_abcdef"), badKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SupabaseAccountConfig config = configOf(QString::fromLatin1(c.url), c.key);
        EXPECT_EQ(config.configurationError().value_or(QString()), c.expected);
        // A bad key also clears the URLs, even when the URL itself is fine, so a refused
        // configuration offers no address to connect to.
        EXPECT_TRUE(config.projectUrl().isEmpty());
        EXPECT_TRUE(config.serviceUrl().isEmpty());
        EXPECT_FALSE(config.usesRelay());
    }
}

TEST(AccountConfig, AcceptsPublishableAndLegacyAnonKeys)
{
    EXPECT_TRUE(SupabaseAccountConfig::isPublicKey(kKey));
    // The role claim decides; an additional claim such as iss does no harm.
    EXPECT_TRUE(SupabaseAccountConfig::isPublicKey(legacyKey("{\"role\":\"anon\",\"iss\":\"supabase\"}")));
    EXPECT_FALSE(SupabaseAccountConfig::isPublicKey(legacyKey("{\"role\":\"service_role\"}")));
    // Valid JSON, but an array and not an object with a role. The cases below fail earlier: two
    // parts instead of three, a middle part that is not base64, and a prefix with nothing after
    // it.
    EXPECT_FALSE(SupabaseAccountConfig::isPublicKey(legacyKey("[\"anon\"]")));
    EXPECT_FALSE(SupabaseAccountConfig::isPublicKey(QStringLiteral("a.b")));
    EXPECT_FALSE(SupabaseAccountConfig::isPublicKey(QStringLiteral("x.%%%.y")));
    EXPECT_FALSE(SupabaseAccountConfig::isPublicKey(QStringLiteral("sb_publishable_")));
}

TEST(AccountConfig, ChoosesTheRelay)
{
    const QString relay = QStringLiteral("https://relay.example.com/api/cloud/v1");
    // The built-in relay applies because the configured project equals the project it was built
    // for.
    const SupabaseAccountConfig builtIn =
        configOf(QStringLiteral("https://demo.example.com"), kKey, QString(), relay, QStringLiteral("https://demo.example.com"));
    EXPECT_TRUE(builtIn.usesRelay());
    EXPECT_EQ(builtIn.serviceUrl(), relay);

    // Same relay, different project: the built-in relay must not be used for a project it does not
    // belong to.
    const SupabaseAccountConfig other =
        configOf(QStringLiteral("https://other.example.com"), kKey, QString(), relay, QStringLiteral("https://demo.example.com"));
    EXPECT_FALSE(other.usesRelay());
    EXPECT_EQ(other.serviceUrl(), QStringLiteral("https://other.example.com"));

    // An explicit override needs no matching project. All its trailing slashes are removed, while
    // the path "/base" is kept.
    const SupabaseAccountConfig overridden =
        configOf(QStringLiteral("https://other.example.com"), kKey, QStringLiteral("https://mine.example.com/base///"));
    EXPECT_TRUE(overridden.usesRelay());
    EXPECT_EQ(overridden.serviceUrl(), QStringLiteral("https://mine.example.com/base"));

    // Dot segments, a query and a scheme other than https are each refused. The error text is the
    // one for the service URL, since the project URL is valid.
    for (const char* bad : {"https://mine.example.com/a/../b", "https://mine.example.com/base?x=1", "ftp://mine.example.com",
                            "https://mine.example.com/./b"}) {
        SCOPED_TRACE(bad);
        const SupabaseAccountConfig refused = configOf(QStringLiteral("https://other.example.com"), kKey, QString::fromLatin1(bad));
        EXPECT_EQ(refused.configurationError().value_or(QString()), SupabaseAccountConfig::invalidServiceUrlText());
    }
}

TEST(AccountConfig, KeysOfTheSavedSessionAndOfTheSpace)
{
    // a and b differ in a trailing slash and in the kind of key, yet name the same project. They
    // must share a storage key, so that replacing the key does not lose the saved session.
    const SupabaseAccountConfig a = configOf(QStringLiteral("https://demo.example.com"));
    const SupabaseAccountConfig b = configOf(QStringLiteral("https://demo.example.com/"), legacyKey("{\"role\":\"anon\"}"));
    const SupabaseAccountConfig c = configOf(QStringLiteral("https://other.example.com"));
    EXPECT_TRUE(a.sessionStorageKey().startsWith(QStringLiteral("velorin.auth.v1.")));
    // The prefix "velorin.auth.v1." has 16 characters; 64 more follow it.
    EXPECT_EQ(a.sessionStorageKey().size(), 16 + 64);
    EXPECT_EQ(a.sessionStorageKey(), b.sessionStorageKey());
    EXPECT_NE(a.sessionStorageKey(), c.sessionStorageKey());

    const AccountIdentity one{a.projectUrl(), QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f01"), QStringLiteral("a@x.cn")};
    // Changing the e-mail keeps the space key, so the account stays with its local data, but the
    // identities no longer compare equal. Do not use equality to ask whether two identities share
    // a space.
    AccountIdentity renamed = one;
    renamed.email = QStringLiteral("b@x.cn");
    AccountIdentity otherUser = one;
    otherUser.userId = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f02");
    AccountIdentity otherProject = one;
    otherProject.projectUrl = c.projectUrl();
    EXPECT_EQ(one.spaceKey().size(), 64);
    EXPECT_EQ(renamed.spaceKey(), one.spaceKey());
    EXPECT_FALSE(renamed == one);
    // User id and project URL each feed the key: changing either one alone must lead to a
    // different space.
    EXPECT_NE(otherUser.spaceKey(), one.spaceKey());
    EXPECT_NE(otherProject.spaceKey(), one.spaceKey());
}

} // namespace
