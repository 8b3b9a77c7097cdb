#pragma once

#include "models/academic/academic_snapshot.h"

#include <optional>

namespace velorin {

// Lookups by id on one academic snapshot, shared by the academic controller and the engines that
// read its snapshot. The snapshot must outlive the lookup.
class AcademicLookup {
public:
    explicit AcademicLookup(const AcademicSnapshot& snapshot) : snapshot_(snapshot) {}

    std::optional<Semester> semester(const QString& id) const;
    std::optional<Course> course(const QString& id) const;
    // Archived itself, or its semester archived or missing.
    bool isArchived(const Course& course) const;

    // Live records only, first match in snapshot order.
    std::optional<CourseSession> learningSession(const QString& sessionId) const;
    std::optional<CourseContent> content(const QString& contentId) const;
    std::optional<ReviewItem> reviewItem(const QString& reviewId) const;
    std::optional<ReviewItem> reviewFor(const QString& contentId) const;

    // The same records in the snapshot itself, or none: for checks over every task, which need
    // no copies of them.
    const Semester* findSemester(const QString& id) const;
    const Course* findCourse(const QString& id) const;
    const CourseSession* findLearningSession(const QString& sessionId) const;
    const CourseContent* findContent(const QString& contentId) const;
    const ReviewItem* findReviewItem(const QString& reviewId) const;

private:
    const AcademicSnapshot& snapshot_;
};

} // namespace velorin
