#pragma once

#include "domain/ai/ai_evidence_context.h"
#include "models/academic/review_item.h"
#include "platform/row_map.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;
class JsonValue;

// A task placed relative to a class of the current or next week; the course resolver finds the
// course and the session on this device.
struct AiCourseTaskRequest {
    QString title;
    QString notes;
    TaskCategory category = TaskCategory::study;
    // Course name or code to search for.
    QString query;
    // "this_week" or "next_week".
    QString week;
    // The n-th class of the week (1 to 20); none: the last one.
    std::optional<int> ordinal;
    AiCourseTiming timing = AiCourseTiming::beforeStart;
    // 0 to 10080; none when the user gave no amount.
    std::optional<int> offsetMinutes;

    // "最后一次" or "第 n 次".
    QString ordinalLabel() const;
};

// A search among the user's tasks, with one proposed edit for an update.
struct AiTaskQueryRequest {
    QString text;
    // "active", "all", "todo", "doing", "done" or "cancelled".
    QString status;
    // "start", "due", "any", or none exactly when both bounds are none.
    std::optional<QString> dateField;
    std::optional<qint64> fromLocal;
    // Exclusive; after fromLocal when both are set.
    std::optional<qint64> untilLocal;
    // Update only: task column to new value in the answer's order ("title", "notes", "status",
    // "start_at", "end_at", "due_at"; times as ms or an invalid QVariant to clear them).
    std::optional<RowMap> changes;

    // changes is nullptr when the answer has no "changes" key. FormatError with the query text,
    // or the local time text for a bad time.
    static AiTaskQueryRequest parse(const JsonValue& query, const JsonValue* changes, bool isUpdate,
                                    const DeviceZone& zone);
};

// A search among knowledge points, with one status change for an update.
struct AiReviewRequest {
    QString text;
    QString course;
    QString semester;
    // "all", "pending", "not_reviewed", "in_progress" or "reviewed".
    QString status;
    std::optional<ReviewStatus> target;

    static AiReviewRequest parse(const JsonValue& query, const JsonValue* changes, bool isUpdate);
};

// One new knowledge point for one class of a course.
struct AiKnowledgeRequest {
    QString title;
    QString notes;
    QString query;
    QString semester;
    // "YYYY-MM-DD" as received.
    std::optional<QString> date;

    static AiKnowledgeRequest parse(const JsonValue& knowledge, const JsonValue& course);
    // A real calendar date "YYYY-MM-DD" of the years 2000 to 2100.
    static bool validDate(const QString& text);
};

struct AiBatchItem {
    // A verbatim excerpt of the user's input.
    QString source;
    // An open question; empty when the item is complete.
    QString clarification;
    AiTaskDraft draft;
};

struct AiTaskBatch {
    // 2 to 10, in answer order.
    QList<AiBatchItem> items;

    // Every source occurs in the text as a run of identical code units.
    bool hasValidSources(const QString& text) const;
};

// The model's answer after the strict check: at most one part is set. No part is clarify, or
// unsupported when that flag is set. It carries no database ids.
struct AiTaskProposal {
    QString message;
    std::optional<AiTaskDraft> draft;
    std::optional<AiCourseTaskRequest> courseTask;
    std::optional<AiTaskQueryRequest> query;
    std::optional<AiReviewRequest> review;
    std::optional<AiKnowledgeRequest> knowledge;
    std::optional<AiTaskBatch> batch;
    bool unsupported = false;

    // The decoded answer; times are read in the device zone. FormatError with one of the
    // documented sentences; nothing is repaired or defaulted.
    static AiTaskProposal fromJson(const JsonValue& value, const DeviceZone& zone);

    bool isClarify() const;
};

} // namespace velorin
