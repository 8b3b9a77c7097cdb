/*
 * Decides whether the records an assistant proposal rests on still hold, and whether the rows
 * about to be written follow from them. The available checks look only at the held copies: links,
 * archive marks, live state and owner. The matches checks run available first and then compare
 * each copy with a snapshot. The two allows checks judge new rows against the context alone and
 * call neither of the others, so a caller that needs both answers has to ask for both.
 */
#include "domain/ai/ai_learning_context.h"

namespace velorin {

namespace {

// An empty ownerId equals only an empty userId, so a record without an owner passes for no owner
// and fails for a named one.
bool available(const RecordMeta& meta, const std::optional<QString>& ownerId)
{
    return meta.isLive() && meta.userId() == ownerId;
}

// Exactly one record with the id, and its row map equal to the expected one.
template <typename T>
bool holdsExactly(const QList<T>& records, const T& expected)
{
    // The loop counts on past the first hit: two records with the same id give found 2 and refuse,
    // even when both rows equal the expected one. An absent record leaves found at 0.
    int found = 0;
    bool equal = false;
    for (const T& record : records) {
        if (record.id() == expected.id()) {
            ++found;
            equal = record.toMap() == expected.toMap();
        }
    }
    return found == 1 && equal;
}

} // namespace

bool AiKnowledgeContext::available(const std::optional<QString>& ownerId) const
{
    // The velorin:: prefix is needed because this member function hides the free function of the
    // same name.
    return session.courseId() == course.id() && course.semesterId() == semester.id() && !course.archivedAt()
           && !semester.archivedAt() && velorin::available(session.meta(), ownerId)
           && velorin::available(course.meta(), ownerId) && velorin::available(semester.meta(), ownerId);
}

bool AiKnowledgeContext::matches(const AcademicSnapshot& snapshot,
                                 const std::optional<QString>& ownerId) const
{
    if (!available(ownerId))
        return false;
    return holdsExactly(snapshot.sessions(), session) && holdsExactly(snapshot.courses(), course)
           && holdsExactly(snapshot.semesters(), semester);
}

bool AiKnowledgeContext::allowsCreation(const CourseContent& content, const ReviewItem& review) const
{
    // The owner is taken from the session, so a pair of another owner is refused without an
    // ownerId argument. Revision 1 on both rows marks them as never changed since they were
    // created.
    const std::optional<QString>& owner = session.meta().userId();
    return content.sessionId() == session.id() && content.meta().userId() == owner
           && review.meta().userId() == owner && content.meta().revision() == 1
           && review.meta().revision() == 1 && content.meta().isLive() && review.meta().isLive()
           && review.contentId() == content.id() && review.status() == ReviewStatus::notReviewed
           && !review.lastReviewedAt() && !review.nextReviewDate();
}

bool AiReviewContext::available(const std::optional<QString>& ownerId) const
{
    if (reviewItem.contentId() != content.id() || content.sessionId() != session.id()
        || session.courseId() != course.id() || course.semesterId() != semester.id()
        || course.archivedAt() || semester.archivedAt())
        return false;
    for (const RecordMeta* meta : {&reviewItem.meta(), &content.meta(), &session.meta(),
                                   &course.meta(), &semester.meta()}) {
        if (!velorin::available(*meta, ownerId))
            return false;
    }
    return true;
}

bool AiReviewContext::matches(const AcademicSnapshot& snapshot,
                              const std::optional<QString>& ownerId) const
{
    if (!available(ownerId))
        return false;
    return holdsExactly(snapshot.reviews(), reviewItem) && holdsExactly(snapshot.contents(), content)
           && holdsExactly(snapshot.sessions(), session) && holdsExactly(snapshot.courses(), course)
           && holdsExactly(snapshot.semesters(), semester);
}

bool AiReviewContext::allowsStatusUpdate(const ReviewItem& updated) const
{
    // An update to the status already shown is refused, and the revision has to move by one step:
    // a shown revision 7 allows only 8.
    if (updated.status() == reviewItem.status()
        || updated.meta().revision() != reviewItem.meta().revision() + 1)
        return false;
    const qint64 at = updated.meta().updatedAt();
    // The expected row is the shown one with just the permitted columns replaced, so a difference
    // in any other column makes the comparison fail. last_reviewed_at moves only when the new
    // status is reviewed; on a change away from it the earlier time has to stay.
    RowMap expected = reviewItem.toMap();
    expected.insert(QStringLiteral("revision"), updated.meta().revision());
    expected.insert(QStringLiteral("updated_at"), at);
    expected.insert(QStringLiteral("status"), storedText(updated.status()));
    if (updated.status() == ReviewStatus::reviewed)
        expected.insert(QStringLiteral("last_reviewed_at"), at);
    return updated.toMap() == expected;
}

} // namespace velorin
