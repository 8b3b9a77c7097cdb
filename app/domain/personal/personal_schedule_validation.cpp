/*
 * Guards what may be written for personal schedules and weekly rules by throwing at the first
 * broken condition; a normal return means the input passed. The edit check runs the
 * single-schedule check first, so the comparison with the stored row works on values already known
 * to be well formed. Base and effective values go through the same shared value checks. Bad
 * content raises FormatError, while a conflict with the stored row or the owner raises StateError,
 * which lets callers tell the two apart. No state is kept between calls.
 */
#include "domain/personal/personal_schedule_validation.h"

#include "domain/academic/academic_validation.h"
#include "models/personal/personal_schedule.h"
#include "models/personal/personal_schedule_rule.h"
#include "platform/civil_date.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/zone_database.h"

namespace velorin {

namespace {

const QString kStartAt = QStringLiteral("start_at");
const QString kEndAt = QStringLiteral("end_at");
const QString kTimezone = QStringLiteral("timezone");

// Names the same six keys that checkValues reads. A patch holding any other key is refused by
// validatePersonalSchedule.
bool isPatchKey(const QString& key)
{
    return key == QLatin1String("title") || key == QLatin1String("notes") || key == kStartAt
           || key == kEndAt || key == kTimezone || key == QLatin1String("status");
}

// The five value checks over a six-key map of base or effective values.
void checkValues(const JsonObject& values)
{
    const JsonValue title = values.value(QStringLiteral("title"));
    // A title of 119 letters followed by two spaces has size 121 and fails, although its trimmed
    // text would fit.
    if (!title.isString() || trimText(title.toString()).isEmpty() || title.toString().size() > 120)
        throw FormatError(QStringLiteral("安排名称需为 1–120 字。"));
    const JsonValue notes = values.value(QStringLiteral("notes"));
    if (!notes.isString() || notes.toString().size() > 2000)
        throw FormatError(QStringLiteral("备注最多 2,000 字。"));
    const JsonValue start = values.value(kStartAt);
    const JsonValue end = values.value(kEndAt);
    // The type tests come first so that toInteger runs on real integers. Equal instants fail too,
    // so a schedule cannot have zero length.
    if (!start.isInteger() || !end.isInteger() || start.toInteger() >= end.toInteger())
        throw FormatError(QStringLiteral("结束时间必须晚于开始时间。"));
    const JsonValue zone = values.value(kTimezone);
    if (!zone.isString() || !ZoneDatabase::contains(zone.toString()))
        throw FormatError(QStringLiteral("请选择有效的 IANA 时区。"));
    const JsonValue status = values.value(QStringLiteral("status"));
    if (!status.isString()
        || (status.toString() != QLatin1String("active")
            && status.toString() != QLatin1String("cancelled")))
        throw FormatError(QStringLiteral("个人安排状态无效。"));
}

bool isValidDate(const std::optional<QString>& text)
{
    // A missing date and an unparsable one give the same answer, and the first test guards the
    // dereference.
    return text && AcademicValidation::parseDate(*text).has_value();
}

// The last day of a range that starts on from and lasts ten years: year + 10, same month and
// day, 29 February becoming 1 March when that year has none.
qint64 tenYearsAfter(qint64 fromDays)
{
    const CivilDate from = civilFromDays(fromDays);
    const qint64 year = from.year + 10;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // From 29 February 2024 the target year is 2034; 2034 % 4 is 2, so it has no such day and the
    // result is 1 March 2034.
    if (from.month == 2 && from.day == 29 && !leap)
        return daysFromCivil(year, 3, 1);
    return daysFromCivil(year, from.month, from.day);
}

} // namespace

void validatePersonalSchedule(const PersonalSchedule& schedule)
{
    if (trimText(schedule.id()).isEmpty() || schedule.meta().revision() <= 0)
        throw FormatError(QStringLiteral("个人安排身份或版本无效。"));

    const JsonObject& patch = schedule.overridePatch();
    // Without a rule, the origin date, base revision and patch must all be absent. With a rule,
    // the id must not be blank, the origin date must parse and the base revision must be at least
    // 1; the patch may still be empty.
    const bool linkBroken =
        !schedule.ruleId()
            ? schedule.originDate() || schedule.baseRuleRevision() || !patch.isEmpty()
            : trimText(*schedule.ruleId()).isEmpty() || !isValidDate(schedule.originDate())
                  || !schedule.baseRuleRevision() || *schedule.baseRuleRevision() < 1;
    if (linkBroken)
        throw FormatError(QStringLiteral("个人安排的规则身份与来源日期不完整。"));

    // Null does not stand for "no override": a value that is not overridden has to be left out of
    // the patch.
    for (const auto& [key, value] : patch) {
        if (!isPatchKey(key) || value.isNull())
            throw FormatError(QStringLiteral("个人安排单次覆盖字段无效。"));
    }
    // The sum must be 0 or 3. A patch that moves only start_at gives 1 and is refused, since its
    // start would be paired with an end and a zone from the base.
    const int timeKeys = int(patch.contains(kStartAt)) + int(patch.contains(kEndAt))
                         + int(patch.contains(kTimezone));
    if (timeKeys != 0 && timeKeys != 3)
        throw FormatError(QStringLiteral("单次时间与时区必须一起保存。"));

    checkValues(schedule.baseValues());
    checkValues(schedule.effectiveValues());
}

void validatePersonalScheduleRule(const PersonalScheduleRule& rule)
{
    if (trimText(rule.id()).isEmpty() || trimText(rule.ruleKey()).isEmpty()
        || rule.ruleKey().size() > 120 || rule.meta().revision() <= 0)
        throw FormatError(QStringLiteral("周期规则身份或版本无效。"));
    if (trimText(rule.title()).isEmpty() || rule.title().size() > 120 || rule.notes().size() > 2000)
        throw FormatError(QStringLiteral("安排名称需为 1–120 字，备注最多 2,000 字。"));

    const std::optional<qint64> from = AcademicValidation::parseDate(rule.validFrom());
    const std::optional<qint64> until = AcademicValidation::parseDate(rule.validUntil());
    // Equal dates pass, so a range may be a single day.
    if (!from || !until || *until < *from)
        throw FormatError(
            QStringLiteral("请填写有效的起止日期，结束日期不能早于开始日期。"));
    // Both sides are compared as day numbers and the limit day itself is allowed: from 2025-03-10,
    // an end of 2035-03-10 passes and 2035-03-11 fails.
    if (floorDays(*until) > tenYearsAfter(floorDays(*from)))
        throw FormatError(QStringLiteral("周期安排的日期范围最多 10 年。"));

    if (rule.weekday() < 1 || rule.weekday() > 7 || rule.endDayOffset() < 0
        || rule.endDayOffset() > 1)
        throw FormatError(QStringLiteral("星期需为 1–7，结束日期请选择当天或次日。"));
    const std::optional<int> start = AcademicValidation::minutes(rule.startTime());
    const std::optional<int> end = AcademicValidation::minutes(rule.endTime());
    // The order of the times matters only for a same-day end. 23:00 to 01:00 passes with offset 1
    // and fails with offset 0.
    if (!start || !end || (rule.endDayOffset() == 0 && *end <= *start))
        throw FormatError(QStringLiteral("请填写 HH:mm 时间，同日结束必须晚于开始。"));
    if (!ZoneDatabase::contains(rule.timezone()))
        throw FormatError(QStringLiteral("请选择有效的 IANA 时区。"));
}

void validatePersonalScheduleEdit(const std::optional<PersonalSchedule>& stored,
                                  const PersonalSchedule& schedule,
                                  const std::optional<QString>& ownerId)
{
    validatePersonalSchedule(schedule);

    // Two empty owners compare equal, so in the offline space a row passes only if it has no user
    // id either.
    if (schedule.meta().userId() != ownerId || (stored && stored->meta().userId() != ownerId))
        throw StateError(QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
    if (!stored) {
        // A directly created schedule starts at revision 1, live and without a rule; the return
        // then skips the comparisons that need a stored row.
        if (schedule.meta().revision() != 1 || !schedule.meta().isLive() || schedule.ruleId())
            throw StateError(
                QStringLiteral("新个人安排信息无效，周期实例需从规则预览生成。"));
        return;
    }
    // Detects edits based on an old copy: with revision 4 stored only 5 is accepted, so an editor
    // that loaded revision 3 and sends 4 fails. The live flag is tested on the stored row alone,
    // so an edit that marks the schedule as deleted can pass.
    if (!stored->meta().isLive() || schedule.meta().revision() != stored->meta().revision() + 1)
        throw StateError(QStringLiteral("个人安排已变化或已删除，请重新打开。"));
    if (schedule.meta().createdAt() != stored->meta().createdAt()
        || schedule.meta().userId() != stored->meta().userId()
        || schedule.ruleId() != stored->ruleId() || schedule.originDate() != stored->originDate())
        throw StateError(QStringLiteral("个人安排的身份和创建时间不能更改。"));
    // For an occurrence of a rule the generated base is fixed and changes belong in the override
    // patch. Digests compare the whole base map at once. A schedule without a rule skips this
    // test, so its base values may change.
    if (schedule.ruleId()
        && (schedule.baseRuleRevision() != stored->baseRuleRevision()
            || stableDigest(JsonValue(schedule.baseValues()))
                   != stableDigest(JsonValue(stored->baseValues()))))
        throw StateError(QStringLiteral("单次编辑不能更改周期安排的生成基准。"));
}

} // namespace velorin
