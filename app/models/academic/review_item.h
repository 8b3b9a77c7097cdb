/*
 * Declares the review record of a knowledge point and its three states, along with the text
 * conversions that storage and display use.
 */
#pragma once

#include "models/common/record_meta.h"

#include <array>

namespace velorin {

enum class ReviewStatus { notReviewed, inProgress, reviewed };

// reviewStatusFromText() sees just the states listed here, so extend this array together with the
// enum.
inline constexpr std::array<ReviewStatus, 3> kReviewStatuses{
    ReviewStatus::notReviewed, ReviewStatus::inProgress, ReviewStatus::reviewed};

QString storedText(ReviewStatus status);
QString label(ReviewStatus status);
std::optional<ReviewStatus> reviewStatusFromText(const QString& text);

// The review state of one knowledge point.
class ReviewItem {
public:
    // The last review is an integer instant but the next one is a calendar date as text, so the
    // two can't be compared without a time zone.
    ReviewItem(RecordMeta meta, QString contentId, ReviewStatus status,
               std::optional<qint64> lastReviewedAt, std::optional<QString> nextReviewDate);

    static ReviewItem fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& contentId() const { return contentId_; }
    ReviewStatus status() const { return status_; }
    const std::optional<qint64>& lastReviewedAt() const { return lastReviewedAt_; }
    // "YYYY-MM-DD" in the school zone of the item's semester.
    const std::optional<QString>& nextReviewDate() const { return nextReviewDate_; }

private:
    RecordMeta meta_;
    QString contentId_;
    ReviewStatus status_;
    std::optional<qint64> lastReviewedAt_;
    std::optional<QString> nextReviewDate_;
};

} // namespace velorin
