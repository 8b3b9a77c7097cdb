#pragma once

#include "models/academic/academic_snapshot.h"

#include <QString>

#include <optional>

namespace velorin {

// The class session an assistant proposal for a new knowledge point was made against, with its
// course and semester, as the proposal read them.
struct AiKnowledgeContext {
    CourseSession session;
    Course course;
    Semester semester;

    // Session, course and semester linked, course and semester unarchived, all three live and
    // owned by the owner.
    bool available(const std::optional<QString>& ownerId) const;
    // Available to the owner and each record still equal,
    // column by column, to the one record of the snapshot with its id.
    bool matches(const AcademicSnapshot& snapshot, const std::optional<QString>& ownerId) const;
    // A fresh, untouched pair of the context's session and owner.
    bool allowsCreation(const CourseContent& content, const ReviewItem& review) const;
};

// A knowledge point about to be saved from an assistant proposal, with the session it goes under.
struct AiKnowledgeDraft {
    QString title;
    QString notes;
    AiKnowledgeContext context;
};

// One review item with its knowledge point, session, course and semester as the assistant
// showed them.
struct AiReviewContext {
    ReviewItem reviewItem;
    CourseContent content;
    CourseSession session;
    Course course;
    Semester semester;

    // Linked from item to semester, course and semester unarchived, all five live and owned by
    // the owner.
    bool available(const std::optional<QString>& ownerId) const;
    bool matches(const AcademicSnapshot& snapshot, const std::optional<QString>& ownerId) const;
    // Exactly a status change of the shown item, nothing else.
    bool allowsStatusUpdate(const ReviewItem& updated) const;
};

} // namespace velorin
