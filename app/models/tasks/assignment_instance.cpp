/*
 * Converts a task's assignment link to a storable row and back. fromMap parses the two JSON text
 * columns, reads the plain ones and passes everything to the constructor, which drops repeated
 * field names; toMap writes the same columns from the members. Both directions spell out the same
 * keys, so a column renamed in one must be renamed in the other.
 */
#include "models/tasks/assignment_instance.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"

namespace velorin {

AssignmentInstance::AssignmentInstance(RecordMeta meta, QString courseId, QString taskId,
                                       std::optional<QString> templateId,
                                       std::optional<qint64> sourceWeek,
                                       std::optional<qint64> baseTemplateRevision,
                                       JsonObject baseValues, QStringList overriddenFields)
    : meta_(std::move(meta)), courseId_(std::move(courseId)), taskId_(std::move(taskId)),
      templateId_(std::move(templateId)), sourceWeek_(sourceWeek),
      baseTemplateRevision_(baseTemplateRevision), baseValues_(std::move(baseValues))
{
    // Keeps the first occurrence of a name: title, notes, title becomes title, notes.
    for (const QString& field : overriddenFields) {
        if (!overriddenFields_.contains(field))
            overriddenFields_.append(field);
    }
}

AssignmentInstance AssignmentInstance::fromMap(const RowMap& row)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    JsonObject baseValues;
    QStringList overridden;
    // Malformed text ends in the catch, while well-formed JSON of another kind, such as [], is
    // stopped by the isObject check; both are reported under the column's name.
    try {
        const JsonValue base = JsonValue::parse(fields::text(row, "base_values"));
        if (!base.isObject())
            fields::invalidField("base_values");
        baseValues = base.toObject();
    } catch (const FormatError&) {
        fields::invalidField("base_values");
    }
    try {
        const JsonValue list = JsonValue::parse(fields::text(row, "overridden_fields"));
        if (!list.isArray())
            fields::invalidField("overridden_fields");
        // The conversion stays inside the try so that a FormatError from an element is also
        // reported as overridden_fields.
        for (const JsonValue& field : list.toArray())
            overridden.append(field.toString());
    } catch (const FormatError&) {
        fields::invalidField("overridden_fields");
    }
    return AssignmentInstance(std::move(meta), fields::text(row, "course_id"),
                              fields::text(row, "task_id"), fields::optionalText(row, "template_id"),
                              fields::optionalInteger(row, "source_week"),
                              fields::optionalInteger(row, "base_template_revision"),
                              std::move(baseValues), std::move(overridden));
}

RowMap AssignmentInstance::toMap() const
{
    // Sorts a copy, so the stored text does not depend on the order in which fields were added:
    // title, due_at is written as due_at, title. An instance read back from such a row has its
    // names in sorted order.
    QStringList sorted = overriddenFields_;
    sorted.sort(Qt::CaseSensitive);
    JsonArray overridden;
    for (const QString& field : sorted)
        overridden.emplace_back(field);

    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("task_id"), taskId_);
    row.insert(QStringLiteral("template_id"), fields::nullable(templateId_));
    row.insert(QStringLiteral("source_week"), fields::nullable(sourceWeek_));
    row.insert(QStringLiteral("base_values"), JsonValue(baseValues_).toText());
    row.insert(QStringLiteral("overridden_fields"), JsonValue(std::move(overridden)).toText());
    row.insert(QStringLiteral("base_template_revision"), fields::nullable(baseTemplateRevision_));
    return row;
}

} // namespace velorin
