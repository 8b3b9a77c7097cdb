/*
 * Converts assignment templates to rows and back, and maps the calendar policy to its stored and
 * displayed texts. fromMap checks the policy and the enabled column, then builds the template
 * through the constructor, which removes repeated weeks. Weeks travel beside the row in both
 * directions: fromMap takes them as an argument and toMap leaves them out.
 */
#include "models/tasks/assignment_template.h"

#include "models/common/row_fields.h"

namespace velorin {

// These texts are what fromMap accepts in calendar_policy, so changing one makes rows already
// holding the old text unreadable.
QString storedText(AssignmentCalendarPolicy policy)
{
    switch (policy) {
    case AssignmentCalendarPolicy::fixed: return QStringLiteral("fixed_date");
    case AssignmentCalendarPolicy::teachingDay: return QStringLiteral("follow_teaching_day");
    }
    // Reached only if the value is none of the enumerators; the switch has no default case.
    return {};
}

QString label(AssignmentCalendarPolicy policy)
{
    switch (policy) {
    case AssignmentCalendarPolicy::fixed: return QStringLiteral("固定日期（节假日不顺延）");
    case AssignmentCalendarPolicy::teachingDay: return QStringLiteral("跟随教学日（按校历调休）");
    }
    return {};
}

// Searches by storedText, which keeps the spelling in one place. The match is exact: fixed_date
// gives the fixed policy, while fixed or an empty text gives nullopt.
std::optional<AssignmentCalendarPolicy> assignmentCalendarPolicyFromText(const QString& text)
{
    for (AssignmentCalendarPolicy policy : kAssignmentCalendarPolicies) {
        if (storedText(policy) == text)
            return policy;
    }
    return std::nullopt;
}

namespace {

QList<qint64> distinctInOrder(const QList<qint64>& weeks)
{
    // Weeks 3, 1, 3, 2 become 3, 1, 2: the first occurrence decides the position.
    QList<qint64> result;
    for (qint64 week : weeks) {
        if (!result.contains(week))
            result.append(week);
    }
    return result;
}

} // namespace

AssignmentTemplate::AssignmentTemplate(RecordMeta meta, QString courseId, QString titlePattern,
                                       QString notesPattern, QList<qint64> weeks,
                                       qint64 dueWeekOffset, qint64 dueWeekday,
                                       std::optional<QString> dueTime,
                                       std::optional<QString> periodEdge,
                                       std::optional<qint64> duePeriod,
                                       AssignmentCalendarPolicy calendarPolicy, bool enabled)
    : meta_(std::move(meta)), courseId_(std::move(courseId)),
      titlePattern_(std::move(titlePattern)), notesPattern_(std::move(notesPattern)),
      weeks_(distinctInOrder(weeks)), dueWeekOffset_(dueWeekOffset), dueWeekday_(dueWeekday),
      dueTime_(std::move(dueTime)), periodEdge_(std::move(periodEdge)), duePeriod_(duePeriod),
      calendarPolicy_(calendarPolicy), enabled_(enabled)
{
}

AssignmentTemplate AssignmentTemplate::fromMap(const RowMap& row, const QList<qint64>& weeks)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    const std::optional<AssignmentCalendarPolicy> policy =
        assignmentCalendarPolicyFromText(fields::text(row, "calendar_policy"));
    // The dereference of policy below relies on this call not returning.
    if (!policy)
        fields::invalidField("calendar_policy");
    // A null pointer means the row has no such key, which is an error, unlike a present value that
    // is merely not 1.
    const QVariant* enabled = row.find(QStringLiteral("enabled"));
    if (!enabled)
        fields::invalidField("enabled");
    // Only the integer 1 enables the template; 0, 2 or a value that is not an integer reads as
    // disabled.
    return AssignmentTemplate(
        std::move(meta), fields::text(row, "course_id"), fields::text(row, "title_pattern"),
        fields::text(row, "notes_pattern"), weeks, fields::integer(row, "due_week_offset"),
        fields::integer(row, "due_weekday"), fields::optionalText(row, "due_time"),
        fields::optionalText(row, "period_edge"), fields::optionalInteger(row, "due_period"),
        *policy, fields::isInteger(*enabled) && enabled->toLongLong() == 1);
}

// A caller that saves this row must save weeks() separately, or they are lost.
RowMap AssignmentTemplate::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("title_pattern"), titlePattern_);
    row.insert(QStringLiteral("notes_pattern"), notesPattern_);
    row.insert(QStringLiteral("due_week_offset"), dueWeekOffset_);
    row.insert(QStringLiteral("due_weekday"), dueWeekday_);
    row.insert(QStringLiteral("due_time"), fields::nullable(dueTime_));
    row.insert(QStringLiteral("due_period"), fields::nullable(duePeriod_));
    row.insert(QStringLiteral("period_edge"), fields::nullable(periodEdge_));
    row.insert(QStringLiteral("calendar_policy"), storedText(calendarPolicy_));
    // Written as an integer, since fromMap tests for an integer equal to 1.
    row.insert(QStringLiteral("enabled"), qint64(enabled_ ? 1 : 0));
    return row;
}

} // namespace velorin
