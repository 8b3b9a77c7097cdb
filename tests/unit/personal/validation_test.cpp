/*
 * Tests the checks that a personal schedule, a weekly rule and an edit of a stored schedule must
 * pass. Builder functions make a valid object, each table row breaks it in one or two places, and
 * a loop compares the text of the thrown error with the expected one. Rows with two faults fix the
 * order of the checks, since the first failing check decides the text. Faults in an object's own
 * content are FormatError, while conflicts with the stored row or the owner are StateError, and
 * the content checks run first.
 */
#include "domain/personal/personal_schedule_validation.h"
#include "personal_builders.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// 7 September 2026 is a Monday, which fits the origin date that linked uses and the default
// weekday 1 of rule.
const qint64 kValidStart = at("2026-09-07", "07:00");
const qint64 kValidEnd = at("2026-09-07", "08:00");
// What errorText returns when nothing is thrown, so that accepted and refused rows can share one
// expected column.
const QString kPass = QStringLiteral("<no error>");

const QString kIdentity = QStringLiteral("个人安排身份或版本无效。");
// One text for the whole link: rule id, origin date and rule revision have to be there together
// and be valid, or all be absent, and a patch needs a link.
const QString kLink = QStringLiteral("个人安排的规则身份与来源日期不完整。");
// Used for an unknown key and also for a known key with a null value.
const QString kPatchKeys = QStringLiteral("个人安排单次覆盖字段无效。");
// A patch holds start_at, end_at and timezone together or none of them.
const QString kTimeGroup = QStringLiteral("单次时间与时区必须一起保存。");
const QString kTitle = QStringLiteral("安排名称需为 1–120 字。");
const QString kNotes = QStringLiteral("备注最多 2,000 字。");
const QString kOrder = QStringLiteral("结束时间必须晚于开始时间。");
const QString kZoneText = QStringLiteral("请选择有效的 IANA 时区。");
const QString kStatus = QStringLiteral("个人安排状态无效。");

// The defaults make a valid one-off, so a case names only what it breaks. The last four parameters
// belong to occurrences and stay empty here.
PersonalSchedule schedule(const QString& id = QStringLiteral("s-1"), qint64 revision = 1,
                          const QString& title = QStringLiteral("读书"), const QString& notes = QString(),
                          qint64 start = kValidStart, qint64 end = kValidEnd, const QString& zone = kZone,
                          const QString& status = QStringLiteral("active"),
                          std::optional<QString> ruleId = std::nullopt, std::optional<QString> origin = std::nullopt,
                          std::optional<qint64> ruleRevision = std::nullopt, JsonObject patch = {})
{
    // The constructor takes zone and status before start and end, while this helper takes them
    // after. Neighbours share a type, so a swapped pair would still compile.
    return PersonalSchedule(header(id, revision), title, notes, zone, status, start, end, ruleId,
                            origin, ruleRevision, patch);
}

// Makes a valid occurrence of rule r-1 whose base values are all in order, so that a refusal comes
// from the patch or the link under test.
PersonalSchedule linked(JsonObject patch, const QString& origin = QStringLiteral("2026-09-07"),
                        std::optional<qint64> ruleRevision = 1, const QString& ruleId = QStringLiteral("r-1"))
{
    return schedule("s-1", 1, "晨跑", QString(), kValidStart, kValidEnd, kZone, "active", ruleId, origin, ruleRevision,
                    std::move(patch));
}

// Names FormatError so that the cases fix the type of the error along with its text.
QString scheduleText(const PersonalSchedule& s)
{
    return errorText<FormatError>([&] { validatePersonalSchedule(s); });
}

QString ruleText(const PersonalScheduleRule& r)
{
    return errorText<FormatError>([&] { validatePersonalScheduleRule(r); });
}

// The defaults make a valid Monday rule. Parameters that are tested often come first; id and
// revision come last, so a case that changes them has to repeat the ones before.
PersonalScheduleRule rule(const QString& from = QStringLiteral("2026-09-01"),
                          const QString& until = QStringLiteral("2026-12-31"), qint64 weekday = 1,
                          const QString& start = QStringLiteral("07:00"),
                          const QString& end = QStringLiteral("08:00"), qint64 offset = 0,
                          const QString& zone = kZone, const QString& title = QStringLiteral("晨跑"),
                          const QString& notes = QString(), const QString& key = QStringLiteral("key-1"),
                          const QString& id = QStringLiteral("r-1"), qint64 revision = 1)
{
    // The order differs from the parameters: both times come before the zone, and weekday and
    // offset after it. Weekday and offset are both integers, so a swap would compile.
    return PersonalScheduleRule(header(id, revision), key, title, notes, from, until, start, end,
                                zone, weekday, offset, true);
}

} // namespace

// The order fixed here is identity before title, and patch keys before the time group. A blank id
// with an empty title reports the identity, and a patch with a null value and a lone start_at
// reports the keys.
TEST(PersonalScheduleValidation, EachTextInItsOrder)
{
    // Each row is a complete object, so rows do not depend on each other and can be added
    // anywhere.
    struct Case {
        const char* name;
        PersonalSchedule schedule;
        QString expected;
    };
    // Exactly at the limit for a title. Adding one character gives 121, the first length that is
    // refused; the notes are tried at 2000 and 2001 in the same way.
    const QString t120(120, u'题');
    // Blank includes the ideographic space U+3000 and U+FEFF; Qt's own trimming does not treat the
    // latter as a space. Patched values are held to the same rules as base values: an end of 06:59
    // against a start of 07:00 is refused although the base times are in order. A start with the
    // right value but stored as a double is refused under the order text. Empty notes are a valid
    // patch, while null is not.
    const Case cases[] = {
        {"valid one-off", schedule(), kPass},
        {"valid occurrence", linked({}), kPass},
        {"blank id before a bad title", schedule(QStringLiteral("\u3000 "), 1, ""), kIdentity},
        {"revision 0", schedule("s-1", 0), kIdentity},
        {"one-off with origin date",
         schedule("s-1", 1, "读书", "", kValidStart, kValidEnd, kZone, "active", std::nullopt, "2026-09-07"), kLink},
        {"one-off with rule revision",
         schedule("s-1", 1, "读书", "", kValidStart, kValidEnd, kZone, "active", std::nullopt, std::nullopt, 1), kLink},
        {"one-off with a patch",
         schedule("s-1", 1, "读书", "", kValidStart, kValidEnd, kZone, "active", std::nullopt, std::nullopt,
                  std::nullopt, {{"title", "x"}}),
         kLink},
        {"blank rule id", linked({}, "2026-09-07", 1, " "), kLink},
        {"origin not a date", linked({}, "2026-02-30"), kLink},
        {"rule revision 0", linked({}, "2026-09-07", 0), kLink},
        {"unknown patch key", linked({{"location", "A101"}}), kPatchKeys},
        {"null patch value", linked({{"status", nullptr}}), kPatchKeys},
        {"null before a partial time group", linked({{"start_at", kValidStart}, {"notes", nullptr}}), kPatchKeys},
        {"start and end without zone", linked({{"start_at", kValidStart}, {"end_at", kValidEnd}}), kTimeGroup},
        {"zone alone", linked({{"timezone", "Europe/Berlin"}}), kTimeGroup},
        {"title of 120", schedule("s-1", 1, t120), kPass},
        {"title of 121", schedule("s-1", 1, t120 + u'x'), kTitle},
        {"title of spaces", schedule("s-1", 1, QStringLiteral(" \u3000\uFEFF ")), kTitle},
        {"notes of 2000", schedule("s-1", 1, "读书", QString(2000, u'注')), kPass},
        {"notes of 2001", schedule("s-1", 1, "读书", QString(2001, u'注')), kNotes},
        {"end equal to start", schedule("s-1", 1, "读书", "", kValidStart, kValidStart), kOrder},
        {"unknown zone", schedule("s-1", 1, "读书", "", kValidStart, kValidEnd, "Mars/Olympus"), kZoneText},
        {"unknown status", schedule("s-1", 1, "读书", "", kValidStart, kValidEnd, kZone, "done"), kStatus},
        {"patch end before base start",
         linked({{"start_at", kValidStart}, {"end_at", kValidStart - 60'000}, {"timezone", kZone}}), kOrder},
        {"patch start not an integer",
         linked({{"start_at", double(kValidStart)}, {"end_at", kValidEnd}, {"timezone", kZone}}), kOrder},
        {"patch title too long", linked({{"title", QString(t120 + u'x')}}), kTitle},
        {"patch title not a text", linked({{"title", 5}}), kTitle},
        {"patch zone unknown", linked({{"start_at", kValidStart}, {"end_at", kValidEnd}, {"timezone", "Nowhere/City"}}),
         kZoneText},
        {"patch status unknown", linked({{"status", "paused"}}), kStatus},
        {"complete patch",
         linked({{"title", "改"},
                 {"notes", ""},
                 {"status", "cancelled"},
                 {"start_at", kValidStart + 1},
                 {"end_at", kValidEnd + 1},
                 {"timezone", "America/New_York"}}),
         kPass},
    };
    // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(scheduleText(c.schedule), c.expected) << c.name;
}

// Two rows carry two faults to fix the order: a key and a title of 121 report the identity, and a
// range that is too long with weekday 9 reports the range.
TEST(PersonalScheduleRuleValidation, EachTextInItsOrder)
{
    const QString identity = QStringLiteral("周期规则身份或版本无效。");
    const QString texts = QStringLiteral("安排名称需为 1–120 字，备注最多 2,000 字。");
    const QString dates = QStringLiteral("请填写有效的起止日期，结束日期不能早于开始日期。");
    const QString range = QStringLiteral("周期安排的日期范围最多 10 年。");
    const QString days = QStringLiteral("星期需为 1–7，结束日期请选择当天或次日。");
    const QString times = QStringLiteral("请填写 HH:mm 时间，同日结束必须晚于开始。");
    // Used for the title and the key, which share the limit of 120 characters.
    const QString t120(120, u'题');
    struct Case {
        const char* name;
        PersonalScheduleRule rule;
        QString expected;
    };
    // Both end dates count as inside: from 2026-09-01 the last allowed day is 2036-09-01. For 29
    // February QDate::addYears would give 28 February 2034, so a limit built on it alone would
    // refuse the row that ends on 1 March. Dates and times must be padded, so 2026-9-01 and 7:00
    // fail, and 24:00 is no time of day. The offset decides how times compare: 23:00 to 01:00
    // fails with 0 and is a two-hour occurrence with 1, and 08:00 to 08:00 with 1 lasts a full
    // day.
    const Case cases[] = {
        {"valid", rule(), kPass},
        {"blank id", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "晨跑", "", "k", " "), identity},
        {"blank key", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "晨跑", "", "\u3000"), identity},
        {"key of 121 with a title of 121", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, t120 + u'x', "", t120 + u'k'), identity},
        {"key of 120", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "晨跑", "", t120), kPass},
        {"revision 0", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "晨跑", "", "k", "r-1", 0), identity},
        {"blank title", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "  "), texts},
        {"title of 121", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, t120 + u'x'), texts},
        {"title 120, notes 2000", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, t120, QString(2000, u'注')), kPass},
        {"notes of 2001", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, kZone, "晨跑", QString(2001, u'注')), texts},
        {"from not a date", rule("2026-9-01"), dates},
        {"until not a date", rule("2026-09-01", "2026-02-29"), dates},
        {"until before from", rule("2026-09-01", "2026-08-31"), dates},
        {"one day", rule("2026-09-01", "2026-09-01"), kPass},
        {"ten years exactly", rule("2026-09-01", "2036-09-01"), kPass},
        {"ten years and a day", rule("2026-09-01", "2036-09-02"), range},
        // From 29 February the ten years end on 1 March, that year having no 29 February.
        {"29 February to 1 March", rule("2024-02-29", "2034-03-01"), kPass},
        {"29 February to 2 March", rule("2024-02-29", "2034-03-02"), range},
        {"range checked before weekday", rule("2024-02-29", "2034-03-02", 9), range},
        {"weekday 0", rule("2026-09-01", "2026-12-31", 0), days},
        {"weekday 8", rule("2026-09-01", "2026-12-31", 8), days},
        {"weekday 7", rule("2026-09-01", "2026-12-31", 7), kPass},
        {"offset 2", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 2), days},
        {"offset -1", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", -1), days},
        {"24:00", rule("2026-09-01", "2026-12-31", 1, "07:00", "24:00"), times},
        {"7:00", rule("2026-09-01", "2026-12-31", 1, "7:00", "08:00"), times},
        {"same time, same day", rule("2026-09-01", "2026-12-31", 1, "08:00", "08:00", 0), times},
        {"same time, next day", rule("2026-09-01", "2026-12-31", 1, "08:00", "08:00", 1), kPass},
        {"over midnight", rule("2026-09-01", "2026-12-31", 1, "23:00", "01:00", 1), kPass},
        {"earlier end, same day", rule("2026-09-01", "2026-12-31", 1, "23:00", "01:00", 0), times},
        {"unknown zone", rule("2026-09-01", "2026-12-31", 1, "07:00", "08:00", 0, "Asia/Atlantis"), kZoneText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ruleText(c.rule), c.expected) << c.name;
}

// An edit is judged by three things: the stored row, the new copy and the owner of the open space.
// Without a stored row the copy must be a live one-off at revision 1; with one, the revision must
// be exactly one higher.
TEST(PersonalScheduleEditValidation, EachTextInItsOrder)
{
    const QString foreign = QStringLiteral("个人安排不属于当前数据空间，请重新打开。");
    const QString fresh = QStringLiteral("新个人安排信息无效，周期实例需从规则预览生成。");
    const QString stale = QStringLiteral("个人安排已变化或已删除，请重新打开。");
    const QString identity = QStringLiteral("个人安排的身份和创建时间不能更改。");
    // An occurrence keeps the values its rule generated, so a single edit may change only its
    // patch.
    const QString base = QStringLiteral("单次编辑不能更改周期安排的生成基准。");

    // Stored at revision 2, so 3 is the only revision an edit may carry: 2 and 4 are both stale.
    const PersonalSchedule storedOneOff = schedule("s-1", 2);
    // Has a patch already, so that the rows below can keep it and change a base value alone.
    const PersonalSchedule storedOccurrence = linked({{"notes", "旧"}}).withMeta(header("s-1", 2));
    // Takes only id and revision from its argument; the rest of the header comes from the
    // defaults. The copy is therefore live and owned by kOwner even when the stored row is deleted
    // or foreign.
    const auto next = [](const PersonalSchedule& s) { return s.withMeta(header(s.id(), s.meta().revision() + 1)); };
    const auto editText = [](const std::optional<PersonalSchedule>& stored, const PersonalSchedule& s,
                             std::optional<QString> owner = kOwner) {
        return errorText<StateError>([&] { validatePersonalScheduleEdit(stored, s, owner); });
    };

    struct Case {
        const char* name;
        // Null means that the schedule is new.
        std::optional<PersonalSchedule> stored;
        PersonalSchedule schedule;
        // Null is a space without a signed-in owner. It matches only a schedule whose owner is
        // null too.
        std::optional<QString> owner;
        QString expected;
    };
    // Owners are compared on both sides, so a foreign stored row is refused even if the new copy
    // has the right owner. A one-off may change title, notes, zone, status and times at once,
    // since those are its own values. For an occurrence a new base title or base rule revision is
    // refused with the base text, while a moved origin date counts as a change of identity.
    const Case cases[] = {
        {"new one-off", std::nullopt, schedule(), kOwner, kPass},
        {"offline: two null owners", std::nullopt, schedule().withMeta(header("s-1", 1, std::nullopt, std::nullopt)),
         std::nullopt, kPass},
        {"owner differs", std::nullopt, schedule(), QStringLiteral("someone-else"), foreign},
        {"null owner in a signed-in space", std::nullopt,
         schedule().withMeta(header("s-1", 1, std::nullopt, std::nullopt)), kOwner, foreign},
        {"stored owner differs", storedOneOff.withMeta(header("s-1", 2, std::nullopt, QStringLiteral("x"))),
         next(storedOneOff), kOwner, foreign},
        {"new with revision 2", std::nullopt, schedule("s-1", 2), kOwner, fresh},
        {"new and deleted", std::nullopt, schedule().withMeta(header("s-1", 1, kCreated)), kOwner, fresh},
        {"new occurrence", std::nullopt, linked({}), kOwner, fresh},
        {"stored deleted", storedOneOff.withMeta(header("s-1", 2, kCreated)), next(storedOneOff), kOwner, stale},
        {"same revision", storedOneOff, storedOneOff, kOwner, stale},
        {"revision jumps", storedOneOff, schedule("s-1", 4), kOwner, stale},
        {"one-off changes every base value", storedOneOff,
         PersonalSchedule(header("s-1", 3), "改", "注", "Europe/Berlin", "cancelled", kValidStart + 1, kValidEnd + 1),
         kOwner, kPass},
        {"created_at changed", storedOneOff,
         next(storedOneOff).withMeta(RecordMeta("s-1", kCreated + 1, kCreated, 3, kOwner)), kOwner, identity},
        {"one-off becomes an occurrence", storedOneOff, linked({}).withMeta(header("s-1", 3)), kOwner, identity},
        {"origin date moved", storedOccurrence, linked({{"notes", "旧"}}, "2026-09-14").withMeta(header("s-1", 3)),
         kOwner, identity},
        {"occurrence: patch only", storedOccurrence,
         next(storedOccurrence).withPatch({{"notes", "新"}, {"status", "cancelled"}}), kOwner, kPass},
        {"occurrence: base title", storedOccurrence,
         PersonalSchedule(header("s-1", 3), "改名", "", kZone, "active", kValidStart, kValidEnd, "r-1", "2026-09-07", 1,
                          {{"notes", "旧"}}),
         kOwner, base},
        {"occurrence: base rule revision", storedOccurrence,
         PersonalSchedule(header("s-1", 3), "晨跑", "", kZone, "active", kValidStart, kValidEnd, "r-1", "2026-09-07", 2,
                          {{"notes", "旧"}}),
         kOwner, base},
    };
    // The owner comes from the row, because some cases are about the owner alone.
    for (const Case& c : cases)
        EXPECT_EQ(editText(c.stored, c.schedule, c.owner), c.expected) << c.name;

    // The schedule's own checks come first and keep their type.
    EXPECT_THROW(validatePersonalScheduleEdit(std::nullopt, schedule("s-1", 1, ""), QStringLiteral("x")),
                 FormatError);
}
