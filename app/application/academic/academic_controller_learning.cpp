/*
 * Manages the knowledge points of course sessions and the review item paired with each of them.
 * Lookups go through AcademicLookup on snapshot_, and learningContents supplies the filtered
 * points that progress counts. Saving or deleting a point builds both records and passes them to
 * saveLearningPair, while updateReview changes the review item alone. Before a write, revisions
 * are compared with the snapshot and, if an AI context was passed, that context must still match
 * too.
 */
#include "application/academic/academic_controller.h"

#include "domain/academic/academic_lookup.h"

#include "domain/academic/school_time.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

const QString kSessionChanged = QStringLiteral("课次或所属课程资料已变化，请重新读取后核对。");
const QString kReviewAiChanged = QStringLiteral("复习项或所属课程资料已变化，请重新读取后预览。");
const QString kReviewChanged = QStringLiteral("复习记录已变化或不可编辑，请重新打开。");

// Callers append the new version to the returned list, so the same code serves both a replacement
// and a first insert.
template <typename T>
QList<T> withoutId(const QList<T>& list, const QString& id)
{
    QList<T> result;
    for (const T& item : list) {
        if (item.id() != id)
            result.append(item);
    }
    return result;
}

} // namespace

ReviewProgress ReviewProgress::of(const QList<ReviewItem>& items)
{
    ReviewProgress progress;
    for (const ReviewItem& item : items) {
        // Every item counts towards total, including those in neither of the two states counted
        // below, so reviewed and inProgress need not add up to it.
        ++progress.total;
        if (item.status() == ReviewStatus::reviewed)
            ++progress.reviewed;
        else if (item.status() == ReviewStatus::inProgress)
            ++progress.inProgress;
    }
    return progress;
}

QString ReviewProgress::label() const
{
    // Must come first, because the percentage divides by total.
    if (total == 0)
        return QStringLiteral("尚未添加内容");
    // Two reviewed out of three gives 66.67, shown as 67. Items in progress do not raise the
    // percentage.
    const long percent = std::lround(double(reviewed) / double(total) * 100.0);
    return QStringLiteral("已复习 ") + QString::number(reviewed) + QStringLiteral(" / ")
           + QString::number(total) + QStringLiteral(" · ") + QString::number(percent)
           + QStringLiteral("% · 复习中 ") + QString::number(inProgress);
}

std::optional<CourseSession> AcademicController::learningSession(const QString& sessionId) const
{
    return AcademicLookup(snapshot_).learningSession(sessionId);
}

std::optional<CourseContent> AcademicController::content(const QString& contentId) const
{
    return AcademicLookup(snapshot_).content(contentId);
}

std::optional<ReviewItem> AcademicController::reviewItem(const QString& reviewId) const
{
    return AcademicLookup(snapshot_).reviewItem(reviewId);
}

std::optional<ReviewItem> AcademicController::reviewFor(const QString& contentId) const
{
    return AcademicLookup(snapshot_).reviewFor(contentId);
}

// Works in two passes: the first collects the sessions that pass the filters, the second picks the
// points that belong to them. An unset courseId or sessionId does not filter, and if both are
// given a session must match both.
QList<CourseContent> AcademicController::learningContents(const std::optional<QString>& courseId,
                                                          const std::optional<QString>& sessionId,
                                                          bool includeArchived) const
{
    QSet<QString> sessionIds;
    for (const CourseSession& session : snapshot_.sessions()) {
        if (!session.meta().isLive() || (courseId && session.courseId() != *courseId)
            || (sessionId && session.id() != *sessionId))
            continue;
        const std::optional<Course> owner = course(session.courseId());
        if (!owner)
            continue;
        // Without includeArchived, a session is left out if its course or semester is archived, or
        // if the semester cannot be found. With it, the semester is not looked up at all, but the
        // course must still exist.
        if (!includeArchived) {
            const std::optional<Semester> term = semester(owner->semesterId());
            if (owner->archivedAt() || !term || term->archivedAt())
                continue;
        }
        sessionIds.insert(session.id());
    }
    QList<CourseContent> result;
    for (const CourseContent& item : snapshot_.contents()) {
        // Points without a review item are left out, and progress relies on this when it
        // dereferences reviewFor.
        if (item.meta().isLive() && sessionIds.contains(item.sessionId()) && reviewFor(item.id()))
            result.append(item);
    }
    std::stable_sort(result.begin(), result.end(), [](const CourseContent& a, const CourseContent& b) {
        // Groups points by session id, not by session date. Position decides within a session, and
        // the id settles equal positions.
        if (const int bySession = QString::compare(a.sessionId(), b.sessionId()))
            return bySession < 0;
        if (a.position() != b.position())
            return a.position() < b.position();
        return QString::compare(a.id(), b.id()) < 0;
    });
    return result;
}

ReviewProgress AcademicController::progress(const std::optional<QString>& courseId,
                                            const std::optional<QString>& sessionId) const
{
    QList<ReviewItem> items;
    for (const CourseContent& item : learningContents(courseId, sessionId))
        items.append(*reviewFor(item.id()));
    return ReviewProgress::of(items);
}

bool AcademicController::reviewDue(const ReviewItem& item) const
{
    // Follows the chain from review item to point, session and semester, because the semester's
    // time zone decides which day is today. A missing link or an unset date means the item is not
    // due.
    const std::optional<CourseContent> point = content(item.contentId());
    const std::optional<CourseSession> session = point ? learningSession(point->sessionId()) : std::nullopt;
    const std::optional<Semester> term = session ? sessionSemester(*session) : std::nullopt;
    if (!term || !item.nextReviewDate())
        return false;
    // An unknown zone on this machine only means the date cannot be judged here.
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(clock_.now(), term->timezone());
    if (!reading)
        return false;
    const QString today = dateText(reading->year, reading->month, reading->day);
    // Both dates are year-first text, so text order is date order. With today at 2025-03-10, an
    // item dated 2025-03-09 or 2025-03-10 is due and one dated 2025-03-11 is not.
    return QString::compare(*item.nextReviewDate(), today) <= 0;
}

bool AcademicController::canEditLearning(const QString& sessionId) const
{
    if (!writable())
        return false;
    // A session or course that cannot be found makes the answer false, just as an archived course
    // does.
    const std::optional<CourseSession> session = learningSession(sessionId);
    const std::optional<Course> owner = session ? course(session->courseId()) : std::nullopt;
    return owner && !isArchived(*owner);
}

QCoro::Task<bool> AcademicController::saveContent(QString sessionId, QString title, QString notes,
                                                  std::optional<CourseContent> existing,
                                                  std::optional<AiKnowledgeContext> aiOriginal)
{
    // Text based on an AI context may be saved only for the session it was made for, and only
    // while the context still matches the snapshot and the user. Saves without a context skip this
    // check.
    if (aiOriginal && (!writable() || loadFailed() || sessionId != aiOriginal->session.id() ||
                       !aiOriginal->matches(snapshot_, userId_)))
        co_return refuse(kSessionChanged);
    if (!canEditLearning(sessionId))
        co_return refuse(QStringLiteral("请先恢复课程/学期，并确认课次尚未删除。"));
    const QString trimmedTitle = trimText(title);
    // The title is measured after trimming but the notes before it, so trailing spaces in the
    // notes count towards the limit. QString sizes count UTF-16 units, so an emoji usually counts
    // as two or more.
    if (trimmedTitle.isEmpty() || trimmedTitle.size() > 160 || notes.size() > 20000)
        co_return refuse(QStringLiteral("知识点标题需为 1–160 字，备注最多 20,000 字。"));
    if (existing) {
        const std::optional<CourseContent> stored = content(existing->id());
        // The point must belong to the given session, so an edit cannot move it to another one.
        if (existing->sessionId() != sessionId || !stored
            || stored->meta().revision() != existing->meta().revision())
            co_return refuse(QStringLiteral("知识点已变化，请重新打开编辑。"));
    }
    // canEditLearning has already found this session, so the optional holds a value.
    const CourseSession session = *learningSession(sessionId);
    const qint64 now = clock_.now();
    qint64 position = 0;
    if (existing) {
        position = existing->position();
    } else {
        // A new point goes one past the highest position in its session: positions 0, 1 and 4 give
        // 5, and an empty session gives 0. Deleted points are counted as well, so their positions
        // are not handed out again.
        for (const CourseContent& item : snapshot_.contents()) {
            if (item.sessionId() == sessionId)
                position = std::max(position, item.position() + 1);
        }
    }
    const RecordMeta header = existing ? existing->meta().revised(now) : newMeta(&session.meta());
    const CourseContent point(header, sessionId, trimmedTitle, trimText(notes), position);
    std::optional<ReviewItem> stored;
    if (existing) {
        stored = reviewFor(existing->id());
        if (!stored)
            co_return refuse(QStringLiteral("复习记录缺失，请重新加载。"));
    }
    // Editing a point keeps the status and dates of its review and only revises the header, while
    // a new point starts as not reviewed with no dates.
    const ReviewItem item = stored
        ? ReviewItem(stored->meta().revised(now), point.id(), stored->status(),
                     stored->lastReviewedAt(), stored->nextReviewDate())
        : ReviewItem(newMeta(&session.meta()), point.id(), ReviewStatus::notReviewed,
                     std::nullopt, std::nullopt);
    auto saved = saveLearningPair(point, item, std::move(aiOriginal));
    co_return co_await saved;
}

QCoro::Task<bool> AcademicController::updateReview(ReviewItem item, ReviewStatus status,
                                                   std::optional<QString> nextReviewDate,
                                                   std::optional<AiReviewContext> aiOriginal)
{
    // The whole row is compared, not just its revision, so the item must equal the record held in
    // the AI context.
    if (aiOriginal && (!writable() || loadFailed() || !aiOriginal->matches(snapshot_, userId_) ||
                       item.toMap() != aiOriginal->reviewItem.toMap()))
        co_return refuse(kReviewAiChanged);
    const std::optional<CourseContent> point = content(item.contentId());
    if (!point || !canEditLearning(point->sessionId()))
        co_return refuse(kReviewChanged);
    const std::optional<ReviewItem> stored = reviewFor(point->id());
    if (!stored || stored->meta().revision() != item.meta().revision())
        co_return refuse(kReviewChanged);
    // An unset date and a blank one both become empty and clear the stored date. A caller that
    // wants to keep the present date must pass it again.
    const QString date = nextReviewDate ? trimText(*nextReviewDate) : QString();
    if (!date.isEmpty() && !AcademicValidation::parseDate(date))
        co_return refuse(QStringLiteral("下次复习日期请填写 YYYY-MM-DD，或留空。"));
    const qint64 now = clock_.now();
    // The time of the last review moves to now only when the new status is reviewed, and it does
    // so even if the item was reviewed before. Other statuses keep the earlier time.
    const ReviewItem updated(item.meta().revised(now), item.contentId(), status,
                             status == ReviewStatus::reviewed ? std::optional<qint64>(now)
                                                              : item.lastReviewedAt(),
                             date.isEmpty() ? std::nullopt : std::optional<QString>(date));
    // Checked on the finished record, so that the context judges exactly what would be stored.
    if (aiOriginal && !aiOriginal->allowsStatusUpdate(updated))
        co_return refuse(QStringLiteral("本次只能修改复习状态，请重新读取后预览。"));
    // Points into the coroutine's own parameter, which stays alive for the write below; null means
    // no context was passed.
    const AiReviewContext* context = aiOriginal ? &*aiOriginal : nullptr;
    co_return write([&] { repository_.saveReview(updated, context); },
                    [&] {
                        QList<ReviewItem> reviews = withoutId(snapshot_.reviews(), updated.id());
                        reviews.append(updated);
                        snapshot_ = snapshot_.copyWith({.reviews = reviews});
                    });
}

QCoro::Task<bool> AcademicController::deleteContent(CourseContent point)
{
    // Both halves of the pair must be present, since the deletion has to mark both.
    const std::optional<ReviewItem> item = reviewFor(point.id());
    const std::optional<CourseContent> stored = content(point.id());
    if (!canEditLearning(point.sessionId()) || !item || !stored
        || stored->meta().revision() != point.meta().revision())
        co_return refuse(QStringLiteral("知识点已变化或不可编辑，请重新打开。"));
    const qint64 now = clock_.now();
    // The record is kept with its content and only its header marks it as deleted. The review item
    // gets the same time.
    const CourseContent deleted(point.meta().revised(now).withDeletedAt(now), point.sessionId(),
                                point.title(), point.notes(), point.position());
    const ReviewItem deletedItem(item->meta().revised(now).withDeletedAt(now), item->contentId(),
                                 item->status(), item->lastReviewedAt(), item->nextReviewDate());
    auto saved = saveLearningPair(deleted, deletedItem, std::nullopt);
    co_return co_await saved;
}

QCoro::Task<bool> AcademicController::saveLearningPair(CourseContent point, ReviewItem item,
                                                       std::optional<AiKnowledgeContext> aiOriginal)
{
    const AiKnowledgeContext* context = aiOriginal ? &*aiOriginal : nullptr;
    // Both records go through one repository call and one snapshot change. A point stored without
    // its review would be hidden by learningContents and refused by saveContent and deleteContent.
    co_return write([&] { repository_.saveLearning(point, item, context); },
                    [&] {
                        QList<CourseContent> contents = withoutId(snapshot_.contents(), point.id());
                        contents.append(point);
                        QList<ReviewItem> reviews = withoutId(snapshot_.reviews(), item.id());
                        reviews.append(item);
                        snapshot_ = snapshot_.copyWith({.contents = contents, .reviews = reviews});
                    });
}

} // namespace velorin
