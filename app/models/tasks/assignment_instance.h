#pragma once

#include "models/common/record_meta.h"
#include "platform/json_value.h"

#include <QStringList>

namespace velorin {

// The link of one task to its assignment origin: the values the generator last gave the task
// ("title", "notes", "due_at") and which of them the user has changed since.
class AssignmentInstance {
public:
    AssignmentInstance(RecordMeta meta, QString courseId, QString taskId,
                       std::optional<QString> templateId, std::optional<qint64> sourceWeek,
                       std::optional<qint64> baseTemplateRevision, JsonObject baseValues,
                       QStringList overriddenFields);

    // base_values must be JSON object text, overridden_fields JSON array text of texts.
    static AssignmentInstance fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const QString& taskId() const { return taskId_; }
    const std::optional<QString>& templateId() const { return templateId_; }
    const std::optional<qint64>& sourceWeek() const { return sourceWeek_; }
    const std::optional<qint64>& baseTemplateRevision() const { return baseTemplateRevision_; }
    const JsonObject& baseValues() const { return baseValues_; }
    // A set: no repeats, in the order given.
    const QStringList& overriddenFields() const { return overriddenFields_; }

private:
    RecordMeta meta_;
    QString courseId_;
    QString taskId_;
    std::optional<QString> templateId_;
    std::optional<qint64> sourceWeek_;
    std::optional<qint64> baseTemplateRevision_;
    JsonObject baseValues_;
    QStringList overriddenFields_;
};

} // namespace velorin
