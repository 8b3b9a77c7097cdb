/*
 * Carries the reminder preferences between a database row and typed values. fromMap does not judge
 * the numbers, so code that relies on their ranges has to call isValid or validate afterwards.
 * withEnabled picks the switch of a group and passes it to copyWith; both are const and return a
 * changed copy.
 */
#include "models/reminders/reminder_settings.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"

namespace velorin {

namespace {

bool switchOn(const RowMap& row, const char* key)
{
    const QVariant value = row.value(QString::fromLatin1(key));
    // The type is tested before the conversion because toLongLong would also turn the text "1"
    // into 1. An integer such as 2 reads as off.
    return fields::isInteger(value) && value.toLongLong() == 1;
}

} // namespace

ReminderSettings::ReminderSettings(qint64 revision, qint64 courseLeadMinutes, qint64 personalLeadMinutes,
                                   qint64 taskLeadMinutes, bool courseEnabled, bool personalEnabled, bool taskEnabled)
    : revision_(revision), courseLeadMinutes_(courseLeadMinutes), personalLeadMinutes_(personalLeadMinutes),
      taskLeadMinutes_(taskLeadMinutes), courseEnabled_(courseEnabled), personalEnabled_(personalEnabled),
      taskEnabled_(taskEnabled)
{
}

ReminderSettings ReminderSettings::fromMap(const RowMap& row)
{
    // The arguments follow the constructor: revision, three leads, three switches. toMap
    // alternates switches and leads instead, and two leads swapped here would still compile.
    return ReminderSettings(fields::integer(row, "revision"), fields::integer(row, "course_lead_minutes"),
                            fields::integer(row, "personal_lead_minutes"), fields::integer(row, "task_lead_minutes"),
                            switchOn(row, "course_enabled"), switchOn(row, "personal_enabled"),
                            switchOn(row, "task_enabled"));
}

RowMap ReminderSettings::toMap() const
{
    // The switches are cast to qint64 so that they have the same type in the map as the revision
    // and the leads.
    return RowMap{{QStringLiteral("revision"), revision_},
                  {QStringLiteral("course_enabled"), qint64(courseEnabled_ ? 1 : 0)},
                  {QStringLiteral("course_lead_minutes"), courseLeadMinutes_},
                  {QStringLiteral("personal_enabled"), qint64(personalEnabled_ ? 1 : 0)},
                  {QStringLiteral("personal_lead_minutes"), personalLeadMinutes_},
                  {QStringLiteral("task_enabled"), qint64(taskEnabled_ ? 1 : 0)},
                  {QStringLiteral("task_lead_minutes"), taskLeadMinutes_}};
}

QString ReminderSettings::invalidText()
{
    return QStringLiteral("提醒提前量需为 0–1440 分钟的整数。");
}

qint64 ReminderSettings::leadMinutes(ReminderGroup group) const
{
    switch (group) {
    case ReminderGroup::course:
        return courseLeadMinutes_;
    case ReminderGroup::personal:
        return personalLeadMinutes_;
    case ReminderGroup::task:
        return taskLeadMinutes_;
    }
    // Reached only by a value outside the three enumerators.
    return 0;
}

bool ReminderSettings::enabled(ReminderGroup group) const
{
    switch (group) {
    case ReminderGroup::course:
        return courseEnabled_;
    case ReminderGroup::personal:
        return personalEnabled_;
    case ReminderGroup::task:
        return taskEnabled_;
    }
    return false;
}

bool ReminderSettings::leadsValid() const
{
    return validLead(courseLeadMinutes_) && validLead(personalLeadMinutes_) && validLead(taskLeadMinutes_);
}

bool ReminderSettings::isValid() const
{
    // A lead of 1440 passes and 1441 fails; revision 0 fails even when the leads are fine.
    return revision_ >= 1 && leadsValid();
}

void ReminderSettings::validate() const
{
    if (!isValid())
        throw FormatError(invalidText());
}

ReminderSettings ReminderSettings::copyWith(std::optional<bool> courseEnabled, std::optional<bool> personalEnabled,
                                            std::optional<bool> taskEnabled, std::optional<qint64> revision) const
{
    ReminderSettings copy = *this;
    // value_or tests presence, not truth: an absent argument keeps the current switch, while an
    // explicit false turns it off.
    copy.courseEnabled_ = courseEnabled.value_or(courseEnabled_);
    copy.personalEnabled_ = personalEnabled.value_or(personalEnabled_);
    copy.taskEnabled_ = taskEnabled.value_or(taskEnabled_);
    copy.revision_ = revision.value_or(revision_);
    return copy;
}

ReminderSettings ReminderSettings::withEnabled(ReminderGroup group, bool on) const
{
    switch (group) {
    case ReminderGroup::course:
        // The switch is passed by position, and the later cases pad with nullopt to reach theirs.
        // The three parameters share one type, so reordering them in copyWith would compile and
        // change the wrong group.
        return copyWith(on);
    case ReminderGroup::personal:
        return copyWith(std::nullopt, on);
    case ReminderGroup::task:
        return copyWith(std::nullopt, std::nullopt, on);
    }
    return *this;
}

bool ReminderSettings::sameValues(const ReminderSettings& other) const
{
    // The fields are listed by hand, so a new setting has to be added here, while the defaulted
    // operator== picks it up by itself.
    return courseEnabled_ == other.courseEnabled_ && personalEnabled_ == other.personalEnabled_ &&
           taskEnabled_ == other.taskEnabled_ && courseLeadMinutes_ == other.courseLeadMinutes_ &&
           personalLeadMinutes_ == other.personalLeadMinutes_ && taskLeadMinutes_ == other.taskLeadMinutes_;
}

} // namespace velorin
