/*
 * Checks how personal schedule and rule records turn into database rows and back, and how a
 * schedule's patch overlays its base values. The row tests fix the key order, the exact patch text
 * and which stored values are refused or read as disabled. The last test covers the snapshot
 * fingerprint, which must ignore row order but change with the stored content, including that of
 * soft-deleted rows.
 */
#include "models/personal/personal_schedule_snapshot.h"
#include "personal_builders.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const qint64 kStart = 1'789'000'000'000;
// One hour after the start, in milliseconds.
const qint64 kEnd = kStart + 3'600'000;

// An occurrence whose base values never vary, so differences between two results come from the
// patch alone.
PersonalSchedule patched(JsonObject patch)
{
    return occurrence("s-1", "r-1", "2026-09-07", kStart, kEnd, std::move(patch));
}

} // namespace

TEST(PersonalScheduleRecord, RowMapKeepsTheDocumentedKeyOrder)
{
    const RowMap row = patched({}).toMap();
    // Comparing lists also checks the order, so adding or moving a column in toMap fails here.
    EXPECT_EQ(row.keys(), QStringList({"id", "created_at", "updated_at", "revision", "user_id",
                                       "deleted_at", "base_title", "base_notes", "base_start_at",
                                       "base_end_at", "base_status", "timezone", "rule_id",
                                       "origin_date", "base_rule_revision", "override_patch"}));
    EXPECT_EQ(row.value("base_start_at"), QVariant(kStart));
    EXPECT_EQ(row.value("override_patch"), QVariant(QStringLiteral("{}")));

    const RowMap one = oneOff("s-2", kStart, kEnd).toMap();
    // A one-off schedule has no rule, so its three rule columns must hold null and not an empty
    // text or zero.
    EXPECT_FALSE(one.value("rule_id").isValid());
    EXPECT_FALSE(one.value("origin_date").isValid());
    EXPECT_FALSE(one.value("base_rule_revision").isValid());
}

TEST(PersonalScheduleRecord, PatchIsWrittenWithSortedKeysAndOnlyTheNeededEscapes)
{
    const JsonObject forwards{{"title", "晨\"跑\\\n"}, {"status", "cancelled"}, {"notes", "带\t表"}};
    const JsonObject backwards{{"notes", "带\t表"}, {"status", "cancelled"}, {"title", "晨\"跑\\\n"}};
    // In this raw string the backslashes are part of the JSON: the quote, backslash, tab and line
    // break are escaped, while the Chinese characters stay as they are. Both insertion orders must
    // give this one text, so equal patches are stored equally.
    const QString expected =
        QStringLiteral(R"({"notes":"带\t表","status":"cancelled","title":"晨\"跑\\\n"})");
    EXPECT_EQ(patched(forwards).toMap().value("override_patch").toString(), expected);
    EXPECT_EQ(patched(backwards).toMap().value("override_patch").toString(), expected);

    const JsonObject time{{"timezone", "Europe/Berlin"}, {"start_at", kStart}, {"end_at", kEnd}};
    // The end time fills %1 because end_at sorts before start_at, although the patch was built
    // with the keys in another order.
    EXPECT_EQ(patched(time).toMap().value("override_patch").toString(),
              QStringLiteral(R"({"end_at":%1,"start_at":%2,"timezone":"Europe/Berlin"})")
                  .arg(kEnd)
                  .arg(kStart));
}

TEST(PersonalScheduleRecord, RoundTripsThroughItsRowMap)
{
    // The three records cover different shapes: a one-off, an occurrence with a patched time and
    // status, and a soft-deleted row without an owner. The last one's patch sets notes to an empty
    // text, which must survive as a key and not be dropped as if nothing were patched.
    const PersonalSchedule records[] = {
        oneOff("one", kStart, kEnd, "读书"),
        patched({{"title", "新标题"}, {"start_at", kStart + 60'000}, {"end_at", kEnd},
                 {"timezone", "America/New_York"}, {"status", "cancelled"}}),
        PersonalSchedule(header("gone", 4, kCreated + 5, std::nullopt), "夜读", "笔记\n第二行",
                         "Europe/Berlin", "cancelled", kStart, kEnd, "r-9", "2024-02-29", 3,
                         {{"notes", ""}}),
    };
    for (const PersonalSchedule& record : records) {
        const PersonalSchedule back = PersonalSchedule::fromMap(record.toMap());
        EXPECT_EQ(back, record);
        EXPECT_EQ(back.toMap(), record.toMap());
        // The patch is compared on its own as well, so a loss there is reported directly.
        EXPECT_EQ(back.overridePatch(), record.overridePatch());
    }
    // Integers in the stored patch stay integers.
    RowMap row = patched({}).toMap();
    row.insert("override_patch", QStringLiteral(R"({"start_at":5,"end_at":6,"timezone":"UTC"})"));
    // Instants are 64-bit milliseconds, so the parser must keep whole numbers as integers and not
    // turn them into floating point.
    EXPECT_TRUE(PersonalSchedule::fromMap(row).overridePatch().value("start_at").isInteger());
}

TEST(PersonalScheduleRecord, MissingOrNullPatchIsEmptyAndOtherTextsAreRefused)
{
    RowMap row = patched({}).toMap();
    // A missing column and an SQL null both mean that nothing is patched.
    row.remove("override_patch");
    EXPECT_TRUE(PersonalSchedule::fromMap(row).overridePatch().isEmpty());
    row.insert("override_patch", QVariant());
    EXPECT_TRUE(PersonalSchedule::fromMap(row).overridePatch().isEmpty());

    // The JSON text null is refused, unlike the SQL null above. So are an array, an unclosed
    // object, a repeated key and a bare integer, since each would leave the patch's content
    // unclear or not an object.
    for (const QVariant& bad : {QVariant(QStringLiteral("[]")), QVariant(QStringLiteral("null")),
                                QVariant(QStringLiteral("{\"a\":1")), QVariant(QStringLiteral("")),
                                QVariant(QStringLiteral("{\"a\":1,\"a\":2}")), QVariant(qint64(5))}) {
        row.insert("override_patch", bad);
        EXPECT_THROW(PersonalSchedule::fromMap(row), FormatError) << bad.toString().toStdString();
    }
}

TEST(PersonalScheduleRecord, EffectiveValuesFollowThePatch)
{
    const PersonalSchedule plain = patched({});
    EXPECT_EQ(plain.effectiveValues(), plain.baseValues());
    EXPECT_EQ(plain.baseValues().keys(),
              QStringList({"title", "notes", "start_at", "end_at", "timezone", "status"}));

    // The patch changes the effective status only; the base status stays readable beside it.
    const PersonalSchedule cancelled = patched({{"status", "cancelled"}});
    EXPECT_EQ(cancelled.status(), "cancelled");
    EXPECT_EQ(cancelled.baseStatus(), "active");
    EXPECT_FALSE(cancelled.active());

    // Both instants move by two hours (7,200,000 ms) and the zone changes with them. The base
    // values stay, and so does the origin date, which still names the day the rule produced.
    const PersonalSchedule moved = patched({{"start_at", kStart + 7'200'000},
                                            {"end_at", kEnd + 7'200'000},
                                            {"timezone", "Europe/Berlin"}});
    EXPECT_EQ(moved.start(), kStart + 7'200'000);
    EXPECT_EQ(moved.end(), kEnd + 7'200'000);
    EXPECT_EQ(moved.timezone(), "Europe/Berlin");
    EXPECT_EQ(moved.baseStart(), kStart);
    EXPECT_EQ(moved.baseEnd(), kEnd);
    EXPECT_EQ(moved.baseTimezone(), kZone);
    EXPECT_EQ(moved.originDate(), "2026-09-07");
    // A patch replaces values in place: the effective values keep the same keys in the same order
    // as the base.
    EXPECT_EQ(moved.effectiveValues().keys(), plain.baseValues().keys());
    EXPECT_EQ(moved.effectiveValues().value("start_at"), JsonValue(kStart + 7'200'000));
    EXPECT_TRUE(moved.active());

    // Soft deletion doesn't touch the status, so code that wants live schedules has to ask
    // active() and not compare the status text.
    const PersonalSchedule deleted = PersonalSchedule(header("d", 2, kCreated + 1), "读书", "", kZone,
                                                      "active", kStart, kEnd);
    EXPECT_EQ(deleted.status(), "active");
    EXPECT_FALSE(deleted.active());
}

TEST(PersonalScheduleRuleRecord, RowMapOrderRoundTripAndEnabledOnlyForTheInteger1)
{
    // Uses the full constructor because weekly can't express an end on the next day: 23:00 to
    // 01:00 needs an offset of 1.
    const PersonalScheduleRule rule(header("r-1", 2), "晨跑-01", "晨跑", "操场", "2026-09-01",
                                    "2026-12-31", "23:00", "01:00", "Europe/Berlin", 3, 1, true,
                                    "batch-1");
    const RowMap row = rule.toMap();
    EXPECT_EQ(row.keys(), QStringList({"id", "created_at", "updated_at", "revision", "user_id",
                                       "deleted_at", "rule_key", "title", "notes", "weekday",
                                       "valid_from", "valid_until", "start_time", "end_time",
                                       "end_day_offset", "timezone", "enabled",
                                       "import_batch_id"}));
    EXPECT_EQ(row.value("weekday"), QVariant(qint64(3)));
    // The flag is written as the integer 1 or 0, not as a boolean, which matches what fromMap
    // accepts below.
    EXPECT_EQ(row.value("enabled"), QVariant(qint64(1)));
    EXPECT_EQ(PersonalScheduleRule::fromMap(row), rule);
    EXPECT_EQ(rule.withEnabled(false).toMap().value("enabled"), QVariant(qint64(0)));

    struct Case {
        QVariant value;
        bool enabled;
    };
    // Only an integer 1 enables a rule, whether int or qint64. The text "1", 1.0 and true would
    // all become 1 if the value were converted first, so fromMap has to look at the stored type
    // too. Other values read as disabled and don't throw.
    const Case cases[] = {{qint64(1), true},        {int(1), true},
                          {qint64(0), false},       {qint64(2), false},
                          {QStringLiteral("1"), false}, {1.0, false},
                          {true, false},            {QVariant(), false}};
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so only the enabled column differs from the rule
        // above.
        RowMap changed = row;
        changed.insert("enabled", c.value);
        EXPECT_EQ(PersonalScheduleRule::fromMap(changed).enabled(), c.enabled) << c.value.toString().toStdString();
    }
}

TEST(PersonalScheduleSnapshotFingerprint, IgnoresRowOrderAndSeesEveryColumn)
{
    const PersonalScheduleRule a = weekly("r-a", "2026-09-01", "2026-12-31", 1);
    const PersonalScheduleRule b = weekly("r-b", "2026-09-01", "2026-12-31", 2);
    const PersonalSchedule x = oneOff("s-x", kStart, kEnd);
    const PersonalSchedule y = occurrence("s-y", "r-a", "2026-09-07", kStart, kEnd);
    const PersonalSchedule gone(header("s-z", 2, kCreated + 9), "旧", "", kZone, "active", kStart, kEnd);

    const PersonalScheduleSnapshot one({a, b}, {x, y, gone});
    // Both lists hold the same rows in another order, as two queries without a fixed sort might
    // return them.
    const PersonalScheduleSnapshot shuffled({b, a}, {gone, y, x});
    EXPECT_EQ(one.fingerprint(), shuffled.fingerprint());

    // One updated_at of a soft-deleted row.
    const PersonalSchedule touched = gone.withMeta(RecordMeta(
        "s-z", kCreated, kCreated + 1, 2, kOwner, kCreated + 9));
    // Only updated_at differs, by one millisecond: the revision stays 2 and the deletion time is
    // unchanged. A fingerprint built from ids and revisions alone would miss this.
    EXPECT_NE(PersonalScheduleSnapshot({a, b}, {x, y, touched}).fingerprint(), one.fingerprint());
    // One column of a rule.
    EXPECT_NE(PersonalScheduleSnapshot({a, b.withEnabled(false)}, {x, y, gone}).fingerprint(),
              one.fingerprint());
    // A row moved from one list to nothing.
    EXPECT_NE(PersonalScheduleSnapshot({a, b}, {x, y}).fingerprint(), one.fingerprint());
}
