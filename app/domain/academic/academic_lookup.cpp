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
    return first(snapshot_.sessions(), [&](const CourseSession& session) {
        return session.id() == sessionId && session.meta().isLive();
    });
}

std::optional<CourseContent> AcademicLookup::content(const QString& contentId) const
{
    return first(snapshot_.contents(), [&](const CourseContent& item) {
        return item.id() == contentId && item.meta().isLive();
    });
}

std::optional<ReviewItem> AcademicLookup::reviewItem(const QString& reviewId) const
{
    return first(snapshot_.reviews(), [&](const ReviewItem& item) {
        return item.id() == reviewId && item.meta().isLive();
    });
}

std::optional<ReviewItem> AcademicLookup::reviewFor(const QString& contentId) const
{
    return first(snapshot_.reviews(), [&](const ReviewItem& item) {
        return item.contentId() == contentId && item.meta().isLive();
    });
}

} // namespace velorin
