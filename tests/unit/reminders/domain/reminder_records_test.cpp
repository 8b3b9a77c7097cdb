/*
 * Pins down the small value types behind reminders: source keys, settings, candidates, pending
 * entries and permissions. Most checks are tables of accepted and refused values, with the borders
 * spelled out. A candidate and a pending reminder are linked by the payload, a JSON text that one
 * writes and the other reads back. Whatever does not parse as such a payload becomes an entry that
 * carries just its id, not an error.
 */
#include "models/reminders/pending_reminder.h"
#include "models/reminders/reminder_candidate.h"
#include "models/reminders/reminder_group.h"
#include "models/reminders/reminder_permission.h"
#include "models/reminders/reminder_settings.h"
#include "platform/errors.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

TEST(ReminderKeys, GroupsFollowThePrefixAndRefuseBlankOrBrokenKeys)
{
    // A key needs a known, case-sensitive prefix and a non-blank character right after it; U+3000
    // counts as blank there. Spaces further on are fine, as in "personal:p 1". A line break is
    // refused even at the very end, where a regular expression's $ could let it through.
    const struct {
        std::optional<QString> key;
        std::optional<ReminderGroup> group;
    } cases[] = {
        {QStringLiteral("course:s1"), ReminderGroup::course},
        {QStringLiteral("personal:p 1"), ReminderGroup::personal},
        {QStringLiteral("task:start:7"), ReminderGroup::task},
        {QStringLiteral("task:due:7"), ReminderGroup::task},
        {QStringLiteral("course:"), std::nullopt},
        {QStringLiteral("course: x"), std::nullopt},
        {QStringLiteral("course:\u3000x"), std::nullopt},
        {QStringLiteral("task:soon:1"), std::nullopt},
        {QStringLiteral("Course:s1"), std::nullopt},
        {QStringLiteral("course:s1\nmore"), std::nullopt},
        {QStringLiteral("course:s1\n"), std::nullopt},
        {QStringLiteral(" course:s1"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminderGroupForKey(c.key), c.group) << c.key.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(ReminderKeys, StoredKeysAreAtMost256UnitsWithoutSurroundingSpace)
{
    // "course:" is 7 units long, so 249 more make exactly 256, and 250 make 257.
    EXPECT_TRUE(isReminderSourceKey(QStringLiteral("course:") + QString(249, QLatin1Char('x'))));
    EXPECT_FALSE(isReminderSourceKey(QStringLiteral("course:") + QString(250, QLatin1Char('x'))));
    EXPECT_FALSE(isReminderSourceKey(QStringLiteral("course:x ")));
    // U+FEFF is invisible but counts as surrounding space here, unlike the inner space in the next
    // line.
    EXPECT_FALSE(isReminderSourceKey(QStringLiteral("course:x\uFEFF")));
    EXPECT_TRUE(isReminderSourceKey(QStringLiteral("task:due:a b")));
}

TEST(ReminderSettingsRecord, ValidityCopiesAndComparisonIgnoreTheRevision)
{
    const ReminderSettings defaults;
    EXPECT_EQ(defaults, ReminderSettings(1, 15, 5, 5, false, false, false));
    EXPECT_TRUE(defaults.isValid());
    // Each entry breaks one value: a revision of 0, a lead of -1, then leads of 1441 in two
    // places. The revision case is reported with the same lead-time message as the others.
    for (const ReminderSettings& invalid :
         {ReminderSettings(0, 15, 5, 5, false, false, false), ReminderSettings(1, -1, 5, 5, false, false, false),
          ReminderSettings(1, 15, 1441, 5, false, false, false), ReminderSettings(1, 15, 5, 1441, true, true, true)}) {
        EXPECT_FALSE(invalid.isValid());
        try {
            invalid.validate();
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("提醒提前量需为 0–1440 分钟的整数。"));
        }
    }
    // The arguments are the course, personal and task switches and the revision; nullopt keeps the
    // present value. Here personal stays off, the revision goes from 3 to 4 and the leads are
    // carried over.
    const ReminderSettings copy =
        ReminderSettings(3, 0, 1440, 30, false, false, false).copyWith(true, std::nullopt, true, 4);
    EXPECT_EQ(copy, ReminderSettings(4, 0, 1440, 30, true, false, true));
    // sameValues() treats revisions 4 and 9 as equal, but a flipped switch counts as a difference.
    EXPECT_TRUE(copy.sameValues(copy.copyWith(std::nullopt, std::nullopt, std::nullopt, 9)));
    EXPECT_FALSE(copy.sameValues(copy.copyWith(false)));
}

TEST(ReminderSettingsRecord, ReadsTheRowWithSwitchesOnOnlyForOne)
{
    // A switch column holding 2 reads as off, because 1 is the one value that means on.
    const RowMap row{{QStringLiteral("id"), qint64(1)},
                     {QStringLiteral("revision"), qint64(7)},
                     {QStringLiteral("course_enabled"), qint64(1)},
                     {QStringLiteral("course_lead_minutes"), qint64(2000)},
                     {QStringLiteral("personal_enabled"), qint64(2)},
                     {QStringLiteral("personal_lead_minutes"), qint64(0)},
                     {QStringLiteral("task_enabled"), qint64(0)},
                     {QStringLiteral("task_lead_minutes"), qint64(5)}};
    // No range check when reading: the controller judges the value.
    EXPECT_EQ(ReminderSettings::fromMap(row), ReminderSettings(7, 2000, 0, 5, true, false, false));
}

TEST(ReminderCandidateRecord, PayloadIsCompactWithItsMembersInOrder)
{
    // The quote inside the key shows that the payload is escaped as JSON and not just pasted
    // together.
    const ReminderCandidate candidate(QStringLiteral("course:s\"1"), QStringLiteral("t"), QStringLiteral("b"),
                                      QStringLiteral("ab12"), ReminderGroup::course, 1789000000000);
    EXPECT_EQ(
        candidate.payload(),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:s\"1","fingerprint":"ab12","fire_at":1789000000000})"));
    // The id is not part of the payload, so the reader gets it separately. Title, body and group
    // are not in the payload either.
    const PendingReminder back = PendingReminder::read(5, candidate.payload());
    EXPECT_EQ(back, PendingReminder(5, candidate.key(), candidate.fingerprint(), candidate.fireAt()));
}

TEST(PendingReminderRecord, OnlyOurPayloadsAreReadInFull)
{
    // Near misses, mostly with a single fault: marker 2 or true instead of 1, an empty
    // fingerprint, a fire time that is fractional, quoted or too large, an unknown key prefix, and
    // a repeated "key" member. The result must equal a reminder with the id alone, so no half-read
    // fields may remain.
    const std::optional<QString> foreign[] = {
        std::nullopt,
        QString(),
        QStringLiteral("not json"),
        QStringLiteral("[1]"),
        QStringLiteral(R"({"velorin_reminder_test":1})"),
        QStringLiteral(R"({"velorin_reminder":2,"key":"course:9","fingerprint":"f","fire_at":1})"),
        QStringLiteral(R"({"velorin_reminder":true,"key":"course:9","fingerprint":"f","fire_at":1})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","fingerprint":"","fire_at":1})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","fingerprint":"f","fire_at":1.5})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","fingerprint":"f","fire_at":"1"})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","fingerprint":"f","fire_at":8640000000000001})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"exam:9","fingerprint":"f","fire_at":1})"),
        QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","key":"course:8","fingerprint":"f","fire_at":1})"),
    };
    for (const std::optional<QString>& payload : foreign)
        EXPECT_EQ(PendingReminder::read(3, payload), PendingReminder(3)) << payload.value_or("<none>").toStdString();
    // Extra members do not matter; a reminder of another space is read in full.
    EXPECT_EQ(
        PendingReminder::read(
            4, QStringLiteral(R"({"velorin_reminder":1,"key":"personal:x","fingerprint":"f","fire_at":-5,"more":0})")),
        PendingReminder(4, QStringLiteral("personal:x"), QStringLiteral("f"), -5));
}

TEST(ReminderPermissionRecord, SchedulingNeedsSupportConsentAndExactTiming)
{
    // Exact timing is reported as allowed even here, so the refusal has to come from the missing
    // support or consent.
    EXPECT_FALSE(ReminderPermission::unsupported().canSchedule());
    EXPECT_TRUE(ReminderPermission::unsupported().exactAlarmAllowed);
    EXPECT_TRUE(ReminderPermission::unsupported().appWideDetails);
    // The two values are support and consent; the remaining members keep their defaults, which do
    // not block scheduling.
    ReminderPermission permission{true, true};
    EXPECT_TRUE(permission.canSchedule());
    // A missing exact-alarm grant blocks scheduling once it is required. Granting it unblocks
    // again, and withdrawing consent blocks whatever the alarm state is.
    permission.exactAlarmRequired = true;
    permission.exactAlarmAllowed = false;
    EXPECT_FALSE(permission.canSchedule());
    permission.exactAlarmAllowed = true;
    EXPECT_TRUE(permission.canSchedule());
    permission.allowed = false;
    EXPECT_FALSE(permission.canSchedule());
}

} // namespace
