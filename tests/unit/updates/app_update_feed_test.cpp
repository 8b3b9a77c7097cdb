// The version, release and feed rules: every refusal refuses the whole document.

#include "models/updates/app_update_feed.h"
#include "models/updates/app_update_status.h"
#include "platform/errors.h"
#include "platform/json_value.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velorin;

namespace {

// Passed to each parse as the site's origin. Relative links are completed with it and absolute
// links must belong to it.
const QString kOrigin = QStringLiteral("https://velorin.example");

// Builds a release that is valid as a whole: the download page follows the platform and the notes
// fragment follows the version. Changing the version through the argument keeps the links
// matching, while with() changes one field and leaves the rest, which is how the mismatch cases
// are made.
JsonObject release(const QString& platform = QStringLiteral("linux"), const QString& version = QStringLiteral("1.4.0"),
                   qint64 build = 27)
{
    const QString download = platform == QLatin1String("android") ? QStringLiteral("/install-android.html")
                                                                  : QStringLiteral("/install.html");
    return JsonObject{{"platform", platform},
                      {"channel", "website"},
                      {"version", version},
                      {"build", build},
                      {"summary", "修复了课程表导入的问题。"},
                      {"download_url", download},
                      {"notes_url", QString(QStringLiteral("/whats-new.html#v") + version)}};
}

// Takes the object by value, so the caller's copy stays as it was. An existing key gets the new
// value and an unknown key is added, which serves both the wrong-value and the extra-key cases.
JsonObject with(JsonObject object, const QString& key, const JsonValue& value)
{
    object.insert(key, value);
    return object;
}

JsonObject without(JsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// The message of the FormatError the parse throws, or "" when it parses.
QString refusal(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const FormatError& error) {
        return error.text();
    }
    return QString();
}

TEST(AppUpdateVersionTest, VersionTextsAndBuildNumbers)
{
    struct Case {
        const char* text;
        qint64 build;
        bool accepted;
    };
    // Each part is 0 or a number without leading zeros, up to nine digits: 999999999 passes and
    // 1000000000 does not. The build runs from 1 to 2147483647. The line feed case matters because
    // a regular expression ending in $ would also match just before a final line feed, and the
    // full-width digit because Unicode-aware digit tests accept it.
    const Case cases[] = {
        {"1.2.3", 7, true},
        {"0.0.0", 1, true},
        {"999999999.0.1", 2147483647, true},
        {"01.2.3", 7, false},
        {"1.2", 7, false},
        {"1.2.3.4", 7, false},
        {"1.2.-3", 7, false},
        {"1.2.3 ", 7, false},
        {" 1.2.3", 7, false},
        {"1.2.3\n", 7, false},
        {"+1.2.3", 7, false},
        {"1000000000.0.0", 7, false},
        {"1.2.３", 7, false},
        {"1..3", 7, false},
        {"1.2.3", 0, false},
        {"1.2.3", 2147483648LL, false},
        {"1.2.3", -1, false},
    };
    for (const Case& c : cases) {
        // The full-width digit takes several bytes in the source text, so the conversion must be
        // from UTF-8.
        const auto parsed = AppUpdateVersion::tryParse(QString::fromUtf8(c.text), c.build);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text << " build " << c.build;
    }
    // The cast selects the overload that takes the build as a number; another one takes it as
    // text.
    EXPECT_EQ(AppUpdateVersion::tryParse(u"1.02.3", qint64(1)), std::nullopt);
    EXPECT_EQ(AppUpdateVersion::tryParse(u"10.20.30", qint64(5))->version(), QStringLiteral("10.20.30"));
}

TEST(AppUpdateVersionTest, BuildNumbersGivenAsText)
{
    struct Case {
        const char* build;
        bool accepted;
    };
    // Only the plain decimal form counts, without sign, space or leading zero, and with the same
    // range as the numeric form. 99999999999 guards against narrowing: cut to 32 bits it would
    // become 1215752191, which lies inside the accepted range.
    const Case cases[] = {{"12", true},  {"012", false}, {"0", false},          {"", false},
                          {"1a", false}, {"+1", false},  {"2147483647", true}, {"2147483648", false},
                          {"99999999999", false}, {" 12", false}};
    for (const Case& c : cases)
        EXPECT_EQ(AppUpdateVersion::tryParse(u"1.2.3", QString::fromUtf8(c.build)).has_value(), c.accepted) << c.build;
}

TEST(AppUpdateVersionTest, OrderComparesPartsAsIntegersThenTheBuild)
{
    // Dereferences the result at once, so it is only for texts and builds that parse.
    const auto v = [](const char* text, qint64 build) { return *AppUpdateVersion::tryParse(QString::fromUtf8(text), build); };
    // The build is compared only when all three parts are equal, so 500 cannot outweigh the higher
    // major number.
    EXPECT_GT(v("2.0.0", 1).compareTo(v("1.9.9", 500)), 0);
    EXPECT_GT(v("1.2.3", 8).compareTo(v("1.2.3", 7)), 0);
    EXPECT_LT(v("1.2.3", 7).compareTo(v("1.2.3", 8)), 0);
    // Compared as text, "1.10.0" would sort before "1.9.0", because "1" comes before "9". As
    // integers, 10 is greater than 9.
    EXPECT_GT(v("1.10.0", 1).compareTo(v("1.9.0", 1)), 0);
    EXPECT_EQ(v("1.2.3", 7).compareTo(v("1.2.3", 7)), 0);
    EXPECT_LT(v("0.9.99", 99).compareTo(v("1.0.0", 1)), 0);
}

TEST(AppUpdateReleaseTest, RefusalsAndTheirMessages)
{
    // A link that is text of acceptable length but points anywhere except the expected page gets
    // this message. Wrong type or excess length is reported as "Invalid release link" instead.
    const QString untrusted = QStringLiteral("Untrusted release link");
    // The value is a JsonValue and not a JsonObject so that a case can pass something that is no
    // object. An empty message means the release must be accepted.
    struct Case {
        const char* name;
        JsonValue value;
        QString message;
    };
    // The message tells which rule refused: the set of keys, the type or content of a field, the
    // version and build, the form of a link, or its target. Cases at a limit come in pairs, such
    // as 600 and 601 units of summary. The overlong link has 14 + 250 = 264 characters and also a
    // query, yet the length message wins, so length is tested before the target. A build of 1.0 is
    // refused although its value is whole, because a real is not an integer.
    const Case cases[] = {
        {"valid", release(), QString()},
        {"android", release(QStringLiteral("android")), QString()},
        {"absolute links", with(with(release(), "download_url", QString(kOrigin + "/install.html")), "notes_url",
                                QString(kOrigin + "/whats-new.html#v1.4.0")),
         QString()},
        {"not an object", JsonValue(JsonArray{}), "Invalid release fields"},
        {"missing key", without(release(), "summary"), "Invalid release fields"},
        {"extra key", with(release(), "extra", 1), "Invalid release fields"},
        {"unknown platform", with(release(), "platform", "windows"), "Invalid release"},
        {"platform of another system", with(release(), "platform", "macos"), "Invalid release"},
        {"other channel", with(release(), "channel", "beta"), "Invalid release"},
        {"version as number", with(release(), "version", 1), "Invalid release"},
        {"build as text", with(release(), "build", "12"), "Invalid release"},
        {"build as real", with(release(), "build", 1.0), "Invalid release"},
        {"summary of spaces", with(release(), "summary", "   \u3000"), "Invalid release"},
        {"summary 600 units", with(release(), "summary", QString(600, QLatin1Char('a'))), QString()},
        {"summary 601 units", with(release(), "summary", QString(601, QLatin1Char('a'))), "Invalid release"},
        {"summary with line feed and tab", with(release(), "summary", "第一行\n\t第二行"), QString()},
        {"summary with override", with(release(), "summary", QStringLiteral("abc\u202Edef")), "Invalid release"},
        {"summary with isolate", with(release(), "summary", QStringLiteral("abc\u2067def")), "Invalid release"},
        {"summary with bell", with(release(), "summary", QStringLiteral("abc\u0007")), "Invalid release"},
        {"summary with delete", with(release(), "summary", QStringLiteral("abc\u007F")), "Invalid release"},
        {"bad version", release(QStringLiteral("linux"), QStringLiteral("01.2.3")), "Invalid release version"},
        {"build zero", release(QStringLiteral("linux"), QStringLiteral("1.2.3"), 0), "Invalid release version"},
        {"build too large", release(QStringLiteral("linux"), QStringLiteral("1.2.3"), 2147483648LL),
         "Invalid release version"},
        {"link not text", with(release(), "download_url", JsonValue()), "Invalid release link"},
        {"link too long", with(release(), "download_url", QString("/install.html?" + QString(250, QLatin1Char('a')))),
         "Invalid release link"},
        {"other host", with(release(), "download_url", "https://evil.example/install.html"), untrusted},
        {"plain http", with(release(), "download_url", "http://velorin.example/install.html"), untrusted},
        {"with query", with(release(), "download_url", "/install.html?x=1"), untrusted},
        {"no leading slash", with(release(), "download_url", "install.html"), untrusted},
        {"other platform's page", with(release(), "download_url", "/install-android.html"), untrusted},
        {"notes without fragment", with(release(), "notes_url", "/whats-new.html"), untrusted},
        {"notes of another version", with(release(), "notes_url", "/whats-new.html#v1.3.0"), untrusted},
        {"notes on another host", with(release(), "notes_url", "https://evil.example/whats-new.html#v1.4.0"),
         untrusted},
    };
    // The parsed release is dropped, as only the refusal counts here. The case name is printed
    // because many cases share a message.
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { AppUpdateRelease::fromJson(c.value, kOrigin); }), c.message) << c.name;
}

TEST(AppUpdateReleaseTest, KeepsAbsoluteLinksAndReadsItsOwnJsonBack)
{
    // The first form has relative links and the second absolute ones. Both must give the same
    // release, so code that reads the links never has to complete them itself.
    for (const JsonObject& form :
         {release(), with(with(release(), "download_url", QString(kOrigin + "/install.html")), "notes_url",
                          QString(kOrigin + "/whats-new.html#v1.4.0"))}) {
        const AppUpdateRelease parsed = AppUpdateRelease::fromJson(form, kOrigin);
        EXPECT_EQ(parsed.downloadUrl(), QString(kOrigin + "/install.html"));
        EXPECT_EQ(parsed.notesUrl(), QString(kOrigin + "/whats-new.html#v1.4.0"));
        EXPECT_EQ(parsed.identity(), QStringLiteral("linux/website/1.4.0/27"));
        EXPECT_EQ(parsed.summary(), QStringLiteral("修复了课程表导入的问题。"));
        // The list comparison fixes the order as well as the names. The parser refuses a missing
        // or extra key, so toJson() has to write exactly this set to be readable again.
        EXPECT_EQ(parsed.toJson().toObject().keys(),
                  QStringList({"platform", "channel", "version", "build", "summary", "download_url", "notes_url"}));
        // Reading back runs every check again, links included, with the same origin.
        EXPECT_EQ(AppUpdateRelease::fromJson(parsed.toJson(), kOrigin), parsed);
    }
    // The summary is kept as sent, spaces included.
    EXPECT_EQ(AppUpdateRelease::fromJson(with(release(), "summary", "  新版  "), kOrigin).summary(),
              QStringLiteral("  新版  "));
}

TEST(AppUpdateReleaseTest, SiteOriginSetting)
{
    struct Case {
        const char* setting;
        std::optional<QString> origin;
    };
    // The result is scheme, host and optional port, with the host in lower case. The final slash
    // is dropped because links are formed as origin plus a path that begins with a slash. A path,
    // a query, a user name, plain http or a missing scheme refuses the setting, and so does an
    // empty one, instead of being trimmed away.
    const Case cases[] = {
        {"https://velorin.example", QStringLiteral("https://velorin.example")},
        {"https://Velorin.Example/", QStringLiteral("https://velorin.example")},
        {"https://127.0.0.1:8443", QStringLiteral("https://127.0.0.1:8443")},
        {"", std::nullopt},
        {"http://velorin.example", std::nullopt},
        {"https://velorin.example/site", std::nullopt},
        {"https://velorin.example/?a=1", std::nullopt},
        {"https://user@velorin.example", std::nullopt},
        {"velorin.example", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUpdateRelease::normalizedOrigin(QString::fromUtf8(c.setting)), c.origin) << c.setting;
}

TEST(AppUpdateFeedTest, FeedDocuments)
{
    // Wraps the releases in an otherwise valid document, so each case below differs from a good
    // feed in one respect.
    const auto feed = [](JsonArray releases) {
        return JsonObject{{"schema_version", 1}, {"releases", JsonValue(std::move(releases))}};
    };
    struct Case {
        const char* name;
        JsonValue value;
        QString message;
    };
    // The document must have exactly two keys, and the schema must be the integer 1, not 1.0 or
    // "1". An empty list is valid. Duplicates are judged by platform alone: 1.4.0 and 1.5.0 for
    // the same platform still clash. In the last case the first release is good, but the fault in
    // the second refuses the whole feed with the release's own message.
    const Case cases[] = {
        {"empty", feed({}), QString()},
        {"two platforms", feed({release(), release(QStringLiteral("android"))}), QString()},
        {"not an object", JsonValue(JsonArray{}), "Invalid update feed"},
        {"schema 2", with(feed({}), "schema_version", 2), "Invalid update feed"},
        {"schema as real", with(feed({}), "schema_version", 1.0), "Invalid update feed"},
        {"schema as text", with(feed({}), "schema_version", "1"), "Invalid update feed"},
        {"releases not an array", with(feed({}), "releases", JsonObject{}), "Invalid update feed"},
        {"missing releases", without(feed({}), "releases"), "Invalid update feed"},
        {"third key", with(feed({release()}), "extra", true), "Invalid update feed"},
        // Refused before any release is read: the bad third release never gets to speak.
        {"three releases", feed({release(), release(QStringLiteral("android")), JsonValue(1)}), "Too many releases"},
        {"two of one platform", feed({release(), release(QStringLiteral("linux"), QStringLiteral("1.5.0"))}),
         "Duplicate update platform"},
        {"one bad release", feed({release(), with(release(QStringLiteral("android")), "channel", "beta")}),
         "Invalid release"},
    };
    // Feed and release refusals are both FormatErrors, so the one helper sees either kind.
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { AppUpdateFeed::fromJson(c.value, kOrigin); }), c.message) << c.name;
}

// The cases above build their JSON in code. The texts at the end go through parseUtf8(), so they
// also show that the parser keeps 1.0 and 1e0 apart from the integer 1 instead of folding them
// together.
TEST(AppUpdateFeedTest, ReleaseForAPlatformAndExponentsInTheText)
{
    // Android is placed first, so finding linux proves a search by platform and not by position.
    const AppUpdateFeed feed = AppUpdateFeed::fromJson(
        JsonObject{{"schema_version", 1}, {"releases", JsonArray{release(QStringLiteral("android")), release()}}},
        kOrigin);
    ASSERT_EQ(feed.releases().size(), 2);
    EXPECT_EQ(feed.forPlatform(QStringLiteral("linux"))->platform(), QStringLiteral("linux"));
    // A platform that is absent gives an empty result, not an error, and the caller has to test it
    // before use.
    EXPECT_EQ(feed.forPlatform(QStringLiteral("macos")), std::nullopt);

    // Numbers written with a fraction or an exponent are not integers.
    for (const char* text : {R"({"schema_version":1.0,"releases":[]})", R"({"schema_version":1e0,"releases":[]})"})
        EXPECT_EQ(refusal([&] { AppUpdateFeed::fromJson(JsonValue::parseUtf8(text), kOrigin); }),
                  QStringLiteral("Invalid update feed"))
            << text;
}

TEST(AppUpdateStatusTest, TextForm)
{
    // The text carries the type name in front of the value, so the bare value name would not
    // match.
    EXPECT_EQ(name(AppUpdateStatus::updateAvailable), QStringLiteral("AppUpdateStatus.updateAvailable"));
    EXPECT_EQ(name(AppUpdateStatus::upToDate), QStringLiteral("AppUpdateStatus.upToDate"));
}

} // namespace
