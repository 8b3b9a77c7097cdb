/*
 * Finds the records of one academic snapshot by id. The find methods give a pointer into the
 * snapshot's own lists, or null, and the methods returning an optional copy what such a pointer
 * reaches, so a copy stays usable after the snapshot is gone. Semesters and courses are matched by
 * id alone, while sessions, contents and reviews are limited to live records.
 */
#include "domain/academic/academic_lookup.h"

namespace velorin {

namespace {

// With duplicate matches the earliest in list order wins. The pointer refers to the list's own
// element, so it is valid just as long as that list is unchanged.
template <typename T, typename Matches>
const T* first(const QList<T>& list, Matches matches)
{
    for (const T& item : list) {
        if (matches(item))
            return &item;
    }
    return nullptr;
}

template <typename T>
const T* at(const QList<T>& list, qsizetype position)
{
    // A negative position means not found. There is no upper bound check, so the position must
    // come from the same snapshot as the list.
    return position >= 0 ? &list[position] : nullptr;
}

template <typename T>
std::optional<T> copied(const T* found)
{
    return found ? std::optional<T>(*found) : std::nullopt;
}

} // namespace

const Semester* AcademicLookup::findSemester(const QString& id) const
{
    return first(snapshot_.semesters(), [&](const Semester& semester) { return semester.id() == id; });
}

const Course* AcademicLookup::findCourse(const QString& id) const
{
    return first(snapshot_.courses(), [&](const Course& course) { return course.id() == id; });
}

const CourseSession* AcademicLookup::findLearningSession(const QString& sessionId) const
{
    return at(snapshot_.sessions(), snapshot_.liveSessionAt(sessionId));
}

const CourseContent* AcademicLookup::findContent(const QString& contentId) const
{
    return at(snapshot_.contents(), snapshot_.liveContentAt(contentId));
}

const ReviewItem* AcademicLookup::findReviewItem(const QString& reviewId) const
{
    return at(snapshot_.reviews(), snapshot_.liveReviewAt(reviewId));
}

std::optional<Semester> AcademicLookup::semester(const QString& id) const { return copied(findSemester(id)); }

std::optional<Course> AcademicLookup::course(const QString& id) const { return copied(findCourse(id)); }

bool AcademicLookup::isArchived(const Course& course) const
{
    if (course.archivedAt())
        return true;
    const Semester* term = findSemester(course.semesterId());
    return !term || term->archivedAt().has_value();
}

std::optional<CourseSession> AcademicLookup::learningSession(const QString& sessionId) const
{
    return copied(findLearningSession(sessionId));
}

std::optional<CourseContent> AcademicLookup::content(const QString& contentId) const
{
    return copied(findContent(contentId));
}

std::optional<ReviewItem> AcademicLookup::reviewItem(const QString& reviewId) const
{
    return copied(findReviewItem(reviewId));
}

// Searches by the content an item belongs to rather than by its own id, hence a scan that tests
// for live items itself.
std::optional<ReviewItem> AcademicLookup::reviewFor(const QString& contentId) const
{
    return copied(first(snapshot_.reviews(), [&](const ReviewItem& item) {
        return item.contentId() == contentId && item.meta().isLive();
    }));
}

} // namespace velorin
