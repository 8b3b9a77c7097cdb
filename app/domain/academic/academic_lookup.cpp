#include "domain/academic/academic_lookup.h"

namespace velorin {

namespace {

template <typename T, typename Matches>
std::optional<T> first(const QList<T>& list, Matches matches)
{
    for (const T& item : list) {
        if (matches(item))
            return item;
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> at(const QList<T>& list, qsizetype position)
{
    return position >= 0 ? std::optional<T>(list[position]) : std::nullopt;
}

} // namespace

std::optional<Semester> AcademicLookup::semester(const QString& id) const
{
    return first(snapshot_.semesters(), [&](const Semester& semester) { return semester.id() == id; });
}

std::optional<Course> AcademicLookup::course(const QString& id) const
{
    return first(snapshot_.courses(), [&](const Course& course) { return course.id() == id; });
}

bool AcademicLookup::isArchived(const Course& course) const
{
    if (course.archivedAt())
        return true;
    const std::optional<Semester> term = semester(course.semesterId());
    return !term || term->archivedAt().has_value();
}

std::optional<CourseSession> AcademicLookup::learningSession(const QString& sessionId) const
{
    return at(snapshot_.sessions(), snapshot_.liveSessionAt(sessionId));
}

std::optional<CourseContent> AcademicLookup::content(const QString& contentId) const
{
    return at(snapshot_.contents(), snapshot_.liveContentAt(contentId));
}

std::optional<ReviewItem> AcademicLookup::reviewItem(const QString& reviewId) const
{
    return at(snapshot_.reviews(), snapshot_.liveReviewAt(reviewId));
}

std::optional<ReviewItem> AcademicLookup::reviewFor(const QString& contentId) const
{
    return first(snapshot_.reviews(), [&](const ReviewItem& item) {
        return item.contentId() == contentId && item.meta().isLive();
    });
}

} // namespace velorin
