/*
 * Holds a personal event as base values plus a JSON patch of single edits, and converts it to and
 * from a database row. Reading goes through fromMap(), which validates the patch text before the
 * constructor puts its keys in order. The effective getters look in the patch first and fall back
 * to the base, so base values stay untouched by an edit. The with… methods copy the whole object
 * and replace one part, and equality is decided on the row form.
 */
#include "models/personal/personal_schedule.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin {

namespace {

// Keys of the patch and of the value maps, not column names: the patch says "start_at" where the
// row has "base_start_at". Stored patches contain these texts, so changing one would make existing
// edits fall back to the base.
const QString kTitle = QStringLiteral("title");
const QString kNotes = QStringLiteral("notes");
const QString kStartAt = QStringLiteral("start_at");
const QString kEndAt = QStringLiteral("end_at");
const QString kTimezone = QStringLiteral("timezone");
const QString kStatus = QStringLiteral("status");

// Equal patches must give equal column text whatever order they were built in.
JsonObject sortedKeys(const JsonObject& object)
{
    // Sorting happens on a list of members, and inserting them in that order fixes the order of
    // the result. {"title", "notes"} and {"notes", "title"} both end up as notes, title.
    std::vector<JsonObject::Member> members(object.begin(), object.end());
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first) < 0;
    });
    JsonObject sorted;
    for (const auto& [key, value] : members)
        sorted.insert(key, value);
    return sorted;
}

QString textOr(const JsonObject& patch, const QString& key, const QString& base)
{
    // A patch value of another type counts as absent. With base "Gym", a patch title of 5 or null
    // still gives "Gym", while an empty string is a valid override and gives an empty title.
    const JsonValue* value = patch.find(key);
    return value && value->isString() ? value->toString() : base;
}

qint64 integerOr(const JsonObject& patch, const QString& key, qint64 base)
{
    // Only a JSON integer overrides the base; a time held as text is ignored.
    const JsonValue* value = patch.find(key);
    return value && value->isInteger() ? value->toInteger() : base;
}

} // namespace

PersonalSchedule::PersonalSchedule(RecordMeta meta, QString baseTitle, QString baseNotes,
                                   QString baseTimezone, QString baseStatus, qint64 baseStart,
                                   qint64 baseEnd, std::optional<QString> ruleId,
                                   std::optional<QString> originDate,
                                   std::optional<qint64> baseRuleRevision, JsonObject overridePatch)
    : meta_(std::move(meta)), baseTitle_(std::move(baseTitle)), baseNotes_(std::move(baseNotes)),
      baseTimezone_(std::move(baseTimezone)), baseStatus_(std::move(baseStatus)),
      baseStart_(baseStart), baseEnd_(baseEnd), ruleId_(std::move(ruleId)),
      originDate_(std::move(originDate)), baseRuleRevision_(baseRuleRevision),
      overridePatch_(sortedKeys(overridePatch))
{
}

PersonalSchedule PersonalSchedule::fromMap(const RowMap& row)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    JsonObject patch;
    const std::optional<QString> patchText =
        fields::optionalText(row, "override_patch", fields::Key::mayBeAbsent);
    if (patchText) {
        // Text that does not parse and JSON that is not an object end in the same error, which
        // names the column, so callers need not tell the two apart.
        try {
            const JsonValue value = JsonValue::parse(*patchText);
            if (!value.isObject())
                fields::invalidField("override_patch");
            patch = value.toObject();
        } catch (const FormatError&) {
            fields::invalidField("override_patch");
        }
    }
    return PersonalSchedule(std::move(meta), fields::text(row, "base_title"),
                            fields::text(row, "base_notes"), fields::text(row, "timezone"),
                            fields::text(row, "base_status"), fields::instant(row, "base_start_at"),
                            fields::instant(row, "base_end_at"), fields::optionalText(row, "rule_id"),
                            fields::optionalText(row, "origin_date"),
                            fields::optionalInteger(row, "base_rule_revision"), std::move(patch));
}

RowMap PersonalSchedule::toMap() const
{
    // The row keeps base values and patch apart. Writing effective values into the base columns
    // would make single edits permanent and lose what the rule produced.
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("base_title"), baseTitle_);
    row.insert(QStringLiteral("base_notes"), baseNotes_);
    row.insert(QStringLiteral("base_start_at"), baseStart_);
    row.insert(QStringLiteral("base_end_at"), baseEnd_);
    row.insert(QStringLiteral("base_status"), baseStatus_);
    row.insert(QStringLiteral("timezone"), baseTimezone_);
    row.insert(QStringLiteral("rule_id"), fields::nullable(ruleId_));
    row.insert(QStringLiteral("origin_date"), fields::nullable(originDate_));
    row.insert(QStringLiteral("base_rule_revision"), fields::nullable(baseRuleRevision_));
    // An empty patch is written as the text of an empty object, not as NULL. A row read with NULL
    // therefore gets object text when it is written back.
    row.insert(QStringLiteral("override_patch"), JsonValue(overridePatch_).toText());
    return row;
}

QString PersonalSchedule::title() const { return textOr(overridePatch_, kTitle, baseTitle_); }
QString PersonalSchedule::notes() const { return textOr(overridePatch_, kNotes, baseNotes_); }
qint64 PersonalSchedule::start() const { return integerOr(overridePatch_, kStartAt, baseStart_); }
qint64 PersonalSchedule::end() const { return integerOr(overridePatch_, kEndAt, baseEnd_); }
QString PersonalSchedule::timezone() const
{
    return textOr(overridePatch_, kTimezone, baseTimezone_);
}
QString PersonalSchedule::status() const { return textOr(overridePatch_, kStatus, baseStatus_); }

bool PersonalSchedule::active() const
{
    // The status is the effective one, so a patch with status "cancelled" makes an occurrence
    // inactive even while its base status is "active".
    return status() == QLatin1String("active") && meta_.isLive();
}

JsonObject PersonalSchedule::baseValues() const
{
    return JsonObject{{kTitle, baseTitle_},       {kNotes, baseNotes_},
                      {kStartAt, baseStart_},     {kEndAt, baseEnd_},
                      {kTimezone, baseTimezone_}, {kStatus, baseStatus_}};
}

JsonObject PersonalSchedule::effectiveValues() const
{
    JsonObject values = baseValues();
    // Patch keys outside the six base keys are skipped, so the result keeps a fixed set of keys.
    // Types are not checked here: a patch title of 5 appears as 5, although title() would return
    // the base title.
    for (const auto& [key, value] : overridePatch_) {
        if (values.contains(key))
            values.insert(key, value);
    }
    return values;
}

PersonalSchedule PersonalSchedule::withMeta(RecordMeta meta) const
{
    PersonalSchedule copy = *this;
    copy.meta_ = std::move(meta);
    return copy;
}

PersonalSchedule PersonalSchedule::withPatch(JsonObject patch) const
{
    PersonalSchedule copy = *this;
    // The new patch replaces the old one and is not merged with it. Passing only notes to a
    // schedule whose patch held a title drops the title edit, so callers must pass every override
    // they want to keep.
    copy.overridePatch_ = sortedKeys(patch);
    return copy;
}

PersonalSchedule PersonalSchedule::withBaseStatus(QString status) const
{
    PersonalSchedule copy = *this;
    // A status in the patch still wins: setting the base to "cancelled" under a patch status of
    // "active" leaves status() at "active".
    copy.baseStatus_ = std::move(status);
    return copy;
}

bool PersonalSchedule::operator==(const PersonalSchedule& other) const
{
    // Comparing rows also covers the metadata and the patch text. A new member takes part in
    // equality only once toMap() writes it.
    return toMap() == other.toMap();
}

} // namespace velorin
