// The preferences file: its two schemas, its refusals, and the store that writes it under a
// temporary name and moves it over the old one.

#include "application/updates/app_update_preferences_store.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "support/async.h"
#include "support/fake_id_source.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace velorin;

namespace {

// The relative links in sampleRelease are joined to this origin when parsed, and a cached release
// that links elsewhere is refused against it.
const QString kPreferencesOrigin = QStringLiteral("https://velorin.example");
// The odd 123 milliseconds must survive in the written text, so a writer that cut times to whole
// seconds would fail the round trip.
constexpr qint64 kNow = 1789351200123LL; // 2026-09-14T02:00:00.123Z

// Goes through fromJson, so its links are already absolute. Its toJson therefore gives a cached
// release in the stored form, where a case can swap a single link.
AppUpdateRelease sampleRelease()
{
    return AppUpdateRelease::fromJson(JsonObject{{"platform", "linux"},
                                                 {"channel", "website"},
                                                 {"version", "1.4.0"},
                                                 {"build", 27},
                                                 {"summary", "新版"},
                                                 {"download_url", "/install.html"},
                                                 {"notes_url", "/whats-new.html#v1.4.0"}},
                                      kPreferencesOrigin);
}

// The six keys of the older form. Both times are equal, and the two snooze members are null
// together, since a snooze with one half missing is refused.
JsonObject schema1()
{
    return JsonObject{{"schema_version", 1},
                      {"last_attempt_at", "2026-09-14T02:00:00.000Z"},
                      {"last_checked_at", "2026-09-14T02:00:00.000Z"},
                      {"ignored_identity", JsonValue()},
                      {"snoozed_identity", JsonValue()},
                      {"snoozed_until", JsonValue()}};
}

// Builds on schema1: the version is overwritten and two keys are added, which makes eight. The
// cached release is null but present, because leaving the key out is refused.
JsonObject schema2()
{
    JsonObject object = schema1();
    object.insert("schema_version", 2);
    object.insert("last_attempt_succeeded", false);
    object.insert("cached_release", JsonValue());
    return object;
}

// Takes the object by value, so the caller's base form stays intact. An existing key gets the new
// value and an unknown one is added, which is how a schema 1 object gains a seventh key.
JsonObject withMember(JsonObject object, const QString& key, const JsonValue& value)
{
    object.insert(key, value);
    return object;
}

JsonObject withoutMember(JsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// Gives the text of the FormatError that parse throws, or an empty string when it accepts the
// input. Any other exception type passes through and fails the test.
QString preferencesRefusal(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const FormatError& error) {
        return error.text();
    }
    return QString();
}

// The rows start from an accepted form and break it, so the expected message can be traced to the
// member that was changed. Accepted rows sit beside refused ones to mark where a rule ends.
TEST(AppUpdatePreferencesTest, RefusalsOfTheFileForm)
{
    const QString invalid = QStringLiteral("Invalid update preferences");
    const QString date = QStringLiteral("Invalid update preference date");
    const QString identity = QStringLiteral("Invalid update preference identity");
    struct Case {
        const char* name;
        JsonValue value;
        // Empty when the value must be accepted.
        QString message;
    };
    // Some rows aim at a shortcut in the checks. Swapping cached_release for another key keeps the
    // count at eight, so counting keys is not enough. "yesterdayZ" has the right last letter but
    // no date. The overlong time is 26 characters, 20 zeros and the Z, 47 in all, and is refused,
    // while the 27 characters with microseconds pass. The overlong identity is a valid one of 22
    // characters with 90 spaces behind it.
    const Case cases[] = {
        {"schema 1", schema1(), QString()},
        {"schema 2", schema2(), QString()},
        {"not an object", JsonValue(JsonArray{}), invalid},
        {"schema 3", withMember(schema2(), "schema_version", 3), invalid},
        {"schema as text", withMember(schema2(), "schema_version", "2"), invalid},
        {"schema 1 with a seventh key", withMember(schema1(), "last_attempt_succeeded", true), invalid},
        {"schema 2 without cached release", withoutMember(schema2(), "cached_release"), invalid},
        {"schema 2 with another key instead", withMember(withoutMember(schema2(), "cached_release"), "other", 1),
         invalid},
        {"snooze without end", withMember(schema2(), "snoozed_identity", "linux/website/1.4.0/27"),
         "Incomplete update snooze"},
        {"snooze end without identity", withMember(schema2(), "snoozed_until", "2026-09-15T02:00:00.000Z"),
         "Incomplete update snooze"},
        {"local time", withMember(schema2(), "last_attempt_at", "2026-09-14T10:00:00.000"), date},
        {"offset", withMember(schema2(), "last_attempt_at", "2026-09-14T10:00:00.000+08:00"), date},
        {"not a date", withMember(schema2(), "last_checked_at", "yesterdayZ"), date},
        {"impossible date", withMember(schema2(), "last_checked_at", "2026-02-30T10:00:00Z"), date},
        {"time as number", withMember(schema2(), "last_checked_at", 1789351200000LL), date},
        {"time too long",
         withMember(schema2(), "last_checked_at",
                    QString("2026-09-14T10:00:00.000000" + QString(20, QLatin1Char('0')) + "Z")),
         date},
        {"microseconds", withMember(schema2(), "last_checked_at", "2026-09-14T10:00:00.123456Z"), QString()},
        {"attempt result as text", withMember(schema2(), "last_attempt_succeeded", "true"),
         "Invalid update attempt result"},
        {"identity of three parts", withMember(schema2(), "ignored_identity", "linux/website/1.4.0"), identity},
        {"identity of another channel", withMember(schema2(), "ignored_identity", "linux/beta/1.4.0/27"), identity},
        {"identity with leading zero build", withMember(schema2(), "ignored_identity", "linux/website/1.4.0/027"),
         identity},
        {"identity of another platform", withMember(schema2(), "ignored_identity", "windows/website/1.4.0/27"),
         identity},
        {"identity too long",
         withMember(schema2(), "ignored_identity", QString("linux/website/1.4.0/27" + QString(90, QLatin1Char(' ')))),
         identity},
        {"android identity", withMember(schema2(), "ignored_identity", "android/website/1.4.0/12"), QString()},
        {"cached release with foreign link",
         withMember(
             schema2(), "cached_release",
             withMember(sampleRelease().toJson().toObject(), "download_url", "https://evil.example/install.html")),
         "Untrusted release link"},
    };
    // The parsed value is dropped, as just the refusal counts here; the name tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(preferencesRefusal([&] { AppUpdatePreferences::fromJson(c.value, kPreferencesOrigin); }), c.message)
            << c.name;
}

// Schema 1 has no success flag, so reading derives it: true when both times are there and the
// check is not earlier than the attempt. A check one second after the attempt gives true, one a
// day before gives false, and a null on either side gives false.
TEST(AppUpdatePreferencesTest, SuccessFlagOfSchema1Files)
{
    struct Case {
        const char* name;
        // A JsonValue rather than text, so that null can stand for a time that was never set.
        JsonValue attempt;
        JsonValue checked;
        bool succeeded;
    };
    const Case cases[] = {
        {"checked at the attempt", "2026-09-14T02:00:00.000Z", "2026-09-14T02:00:00.000Z", true},
        {"checked after the attempt", "2026-09-14T02:00:00.000Z", "2026-09-14T02:00:01.000Z", true},
        {"checked before the attempt", "2026-09-14T02:00:00.000Z", "2026-09-13T02:00:00.000Z", false},
        {"never checked", "2026-09-14T02:00:00.000Z", JsonValue(), false},
        {"never attempted", JsonValue(), "2026-09-14T02:00:00.000Z", false},
    };
    for (const Case& c : cases) {
        // Both times are replaced while the version stays 1, which keeps the reader on the path
        // that derives the flag.
        const auto read = AppUpdatePreferences::fromJson(
            withMember(withMember(schema1(), "last_attempt_at", c.attempt), "last_checked_at", c.checked),
            kPreferencesOrigin);
        EXPECT_EQ(read.lastAttemptSucceeded(), c.succeeded) << c.name;
    }
}

TEST(AppUpdatePreferencesTest, WritesSchema2AndReadsItBack)
{
    // The members get values that differ from each other, so two swapped fields would show: the
    // check is 1 ms after the attempt, the snooze ends 86,400,000 ms (24 hours) after it, and the
    // ignored identity names another build than the snoozed one.
    const AppUpdatePreferences preferences = AppUpdatePreferences()
                                                 .withAttempt(kNow)
                                                 .withChecked(kNow + 1, sampleRelease())
                                                 .withSnoozed(QStringLiteral("linux/website/1.4.0/27"), kNow + 86'400'000)
                                                 .withIgnored(QStringLiteral("linux/website/1.3.0/20"));
    const JsonValue json = preferences.toJson();
    // Compares a list, so the order of the keys counts too: the six of schema 1 first, then the
    // two that schema 2 adds.
    EXPECT_EQ(json.toObject().keys(),
              QStringList({"schema_version", "last_attempt_at", "last_checked_at", "ignored_identity", "snoozed_identity",
                           "snoozed_until", "last_attempt_succeeded", "cached_release"}));
    EXPECT_EQ(json.toObject().value("last_attempt_at").toString(), QStringLiteral("2026-09-14T02:00:00.123Z"));
    // The release is stored with its link already joined to the origin, not with the relative path
    // it was parsed from.
    EXPECT_EQ(json.toObject().value("cached_release").toObject().value("download_url").toString(),
              QStringLiteral("https://velorin.example/install.html"));
    // Goes through UTF-8 bytes and back, so the Chinese summary is part of the round trip.
    EXPECT_EQ(AppUpdatePreferences::fromJson(JsonValue::parseUtf8(json.toUtf8()), kPreferencesOrigin), preferences);

    // Unset members are written as null instead of being left out, because the reader refuses an
    // object that lacks one of its keys.
    const JsonValue empty = AppUpdatePreferences().toJson();
    EXPECT_EQ(empty.toText(), QStringLiteral(R"({"schema_version":2,"last_attempt_at":null,"last_checked_at":null,)"
                                             R"("ignored_identity":null,"snoozed_identity":null,"snoozed_until":null,)"
                                             R"("last_attempt_succeeded":false,"cached_release":null})"));
    EXPECT_EQ(AppUpdatePreferences::fromJson(empty, kPreferencesOrigin), AppUpdatePreferences());
}

// The with... methods return a changed copy. The chain shows which members a change must leave
// alone.
TEST(AppUpdatePreferencesTest, CopiesChangeOneThing)
{
    const AppUpdatePreferences checked = AppUpdatePreferences().withChecked(kNow, sampleRelease());
    EXPECT_TRUE(checked.lastAttemptSucceeded());
    // A new attempt counts as failed until a check follows. It clears the flag but keeps the last
    // check time and the cached release.
    const AppUpdatePreferences attempt = checked.withAttempt(kNow + 5);
    EXPECT_FALSE(attempt.lastAttemptSucceeded());
    EXPECT_EQ(attempt.lastCheckedAt(), kNow);
    EXPECT_EQ(attempt.cachedRelease(), sampleRelease());
    const AppUpdatePreferences snoozed = attempt.withSnoozed(QStringLiteral("linux/website/1.4.0/27"), kNow + 10);
    // Ignoring the very release that is snoozed does not end the snooze.
    const AppUpdatePreferences ignored = snoozed.withIgnored(QStringLiteral("linux/website/1.4.0/27"));
    EXPECT_EQ(ignored.snoozedUntil(), kNow + 10);
    EXPECT_EQ(ignored.ignoredIdentity(), QStringLiteral("linux/website/1.4.0/27"));
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    // Lies below the temporary folder and is not created with it, so the tests can see whether the
    // store makes it.
    QString folder() const { return dir.file(QStringLiteral("support/Velorin")); }
    QString file() const { return QDir(folder()).filePath(FileAppUpdatePreferencesStore::kFileName); }
    // Makes the folder if needed and overwrites the file; opening with WriteOnly truncates, so
    // nothing of a longer earlier case stays behind.
    void put(const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QString readRefusal()
    {
        try {
            test::await(store.read());
        } catch (const FormatError& error) {
            return error.text();
        }
        return QString();
    }
    // Lists hidden files as well, so a temporary file whose name starts with a dot is not missed.
    QStringList leftovers() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    }

    // Declared before the store, which holds a callback into the folder and is given ids. Members
    // are built in this order and destroyed in reverse, so both outlive it.
    test::TempDir dir;
    test::FakeIdSource ids;
    FileAppUpdatePreferencesStore store{kPreferencesOrigin, [this] { return folder(); }, ids};
};

TEST_F(PreferencesStoreTest, MissingFileReadsAsDefaultsAndAWriteCreatesTheFolder)
{
    EXPECT_EQ(test::await(store.read()), AppUpdatePreferences());
    // Reading must not create the folder; that is left to the first write.
    EXPECT_FALSE(QFile::exists(folder()));

    const AppUpdatePreferences preferences = AppUpdatePreferences().withAttempt(kNow).withChecked(kNow, sampleRelease());
    test::await(store.write(preferences));
    EXPECT_EQ(store.path(), file());
    EXPECT_EQ(test::await(store.read()), preferences);
    EXPECT_TRUE(leftovers().isEmpty());
    // One write takes one id from the source.
    EXPECT_EQ(ids.issued().size(), 1);

    // A second write replaces the file in one step.
    test::await(store.write(preferences.withIgnored(QStringLiteral("linux/website/1.4.0/27"))));
    EXPECT_EQ(test::await(store.read()).ignoredIdentity(), QStringLiteral("linux/website/1.4.0/27"));
    EXPECT_TRUE(leftovers().isEmpty());

    // The student's alone, and one an earlier version left readable to others is narrowed when read.
    const auto own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    // Qt reports the owner's rights a second time as those of the current user, so both pairs
    // belong in the expected value.
    EXPECT_EQ(QFile::permissions(file()), own);
    QFile::setPermissions(file(), own | QFile::ReadGroup | QFile::ReadOther);
    // The result is dropped; the read is made for its effect on the permissions.
    test::await(store.read());
    EXPECT_EQ(QFile::permissions(file()), own);
}

TEST_F(PreferencesStoreTest, BadFilesAreFormatErrorsAndStayUntouched)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // Spaces after the object are legal JSON, so padding changes the size and nothing else. That
    // puts the limit between 4096 bytes, accepted, and 4097, refused.
    const QByteArray valid = AppUpdatePreferences().toJson().toUtf8();
    QByteArray padded = valid;
    padded.append(QByteArray(4096 - valid.size(), ' '));
    const Case cases[] = {
        {"empty", QByteArray(), "Invalid JSON"},
        {"not JSON", "{", "Invalid JSON"},
        {"bad UTF-8", "{\"schema_version\":\xff}", "Invalid JSON"},
        {"too large", valid + QByteArray(4097 - valid.size(), ' '), "Update preferences too large"},
        {"exactly 4096 bytes", padded, QString()},
        {"wrong form", "{\"schema_version\":2}", "Invalid update preferences"},
    };
    for (const Case& c : cases) {
        put(c.bytes);
        const QString message = readRefusal();
        // In these rows the text stands for any refusal: the message must not be empty, but its
        // wording is not compared.
        if (c.message == QLatin1String("Invalid JSON"))
            EXPECT_FALSE(message.isEmpty()) << c.name;
        else
            EXPECT_EQ(message, c.message) << c.name;
        // Reads the bytes again, since a refused file must neither be repaired nor deleted.
        QFile in(file());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.bytes) << c.name;
    }
}

TEST_F(PreferencesStoreTest, AFailedWriteLeavesNoTemporaryFile)
{
    // The folder is a file, so nothing can be created in it.
    QDir().mkpath(dir.path() + QStringLiteral("/support"));
    // Opening and closing leaves an empty file where the store expects its folder.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(test::await(store.write(AppUpdatePreferences().withAttempt(kNow))), StateError);

    // The target is a folder: the rename fails and the temporary file is removed again.
    QFile::remove(folder());
    // Makes a folder under the preferences file's own name. The temporary file can now be created
    // beside it, but a file cannot be renamed over a folder, so the write fails at its last step.
    QDir().mkpath(file());
    EXPECT_THROW(test::await(store.write(AppUpdatePreferences().withAttempt(kNow))), StateError);
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
