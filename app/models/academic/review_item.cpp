/*
 * Maps review states to stored text and labels, and review items to rows and back. A status
 * travels out through storedText() and returns through reviewStatusFromText(), which searches for
 * the state with that same text. The two optional fields are carried independently of the status,
 * so nothing here ties a review time to the reviewed state.
 */
#include "models/academic/review_item.h"

#include "models/common/row_fields.h"

namespace velorin {

QString storedText(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::notReviewed: return QStringLiteral("not_reviewed");
    case ReviewStatus::inProgress: return QStringLiteral("in_progress");
    case ReviewStatus::reviewed: return QStringLiteral("reviewed");
    }
    // Gives a null QString for a value that matches no enumerator.
    return {};
}

QString label(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::notReviewed: return QStringLiteral("未复习");
    case ReviewStatus::inProgress: return QStringLiteral("复习中");
    case ReviewStatus::reviewed: return QStringLiteral("已复习");
    }
    return {};
}

// Compares exactly, so "in_progress" gives inProgress, while "inProgress" or a display label gives
// nullopt.
std::optional<ReviewStatus> reviewStatusFromText(const QString& text)
{
    for (ReviewStatus status : kReviewStatuses) {
        if (storedText(status) == text)
            return status;
    }
    return std::nullopt;
}

ReviewItem::ReviewItem(RecordMeta meta, QString contentId, ReviewStatus status,
                       std::optional<qint64> lastReviewedAt, std::optional<QString> nextReviewDate)
    : meta_(std::move(meta)), contentId_(std::move(contentId)), status_(status),
      lastReviewedAt_(lastReviewedAt), nextReviewDate_(std::move(nextReviewDate))
{
}

ReviewItem ReviewItem::fromMap(const RowMap& row)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    QString contentId = fields::text(row, "content_id");
    const std::optional<ReviewStatus> status = reviewStatusFromText(fields::text(row, "status"));
    // Missing this check would dereference an empty optional below.
    if (!status)
        fields::invalidField("status");
    return ReviewItem(std::move(meta), std::move(contentId), *status,
                      fields::optionalInstant(row, "last_reviewed_at"),
                      fields::optionalText(row, "next_review_date"));
}

RowMap ReviewItem::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("content_id"), contentId_);
    row.insert(QStringLiteral("status"), storedText(status_));
    // Both optional columns are inserted even when empty, so an item never reviewed has the same
    // keys as a reviewed one.
    row.insert(QStringLiteral("last_reviewed_at"), fields::nullable(lastReviewedAt_));
    row.insert(QStringLiteral("next_review_date"), fields::nullable(nextReviewDate_));
    return row;
}

} // namespace velorin
