/*
 * Searches the snapshot for review items whose whole chain of records fits the request, and moves
 * one of them to the requested status. refresh() builds the list, select() turns a listed entry
 * into the preview, and commit() writes that preview, then refreshes so the list shows the result.
 * The snapshot can change between these steps, so select() and validate() both compare the shown
 * records with the current ones again.
 */
#include "application/ai/ai_review_controller.h"

#include "application/academic/academic_controller.h"

#include <QHash>

#include <algorithm>

namespace velorin {

namespace {

const QString kUnreadable = QStringLiteral("当前复习资料暂不可读取，请等课程加载完成后重新读取知识点。");
const QString kChanged = QStringLiteral("查询后的知识点或关联资料已变化，请重新读取知识点再选择。");
const QString kAlready = QStringLiteral("复习状态已符合要求，无需修改。");
const QString kStale = QStringLiteral("修改预览已失效，知识点或关联资料已变化，请重新读取知识点。");
const QString kSaveFailed = QStringLiteral("未能保存复习状态，请重新读取知识点。");

// The map points into records, so it may be used only while that list stays alive and unmodified.
// If two records share an id, the later one wins.
template <typename T>
QHash<QString, const T*> byId(const QList<T>& records)
{
    QHash<QString, const T*> map;
    for (const T& record : records)
        map.insert(record.id(), &record);
    return map;
}

// "pending" is a group rather than one stored value: it takes every status except reviewed. Any
// other word must equal the stored text exactly, so an unknown filter lets nothing through.
bool passes(const QString& filter, ReviewStatus status)
{
    if (filter == QLatin1String("all"))
        return true;
    if (filter == QLatin1String("pending"))
        return status != ReviewStatus::reviewed;
    return storedText(status) == filter;
}

} // namespace

AiReviewController::AiReviewController(AiReviewRequest request, AcademicController& academic,
                                       std::function<std::optional<QString>()> readyCheck, QObject* parent)
    : AiListLookupController(academic, std::move(readyCheck), parent), request_(std::move(request))
{
}

AiReviewController::~AiReviewController() = default;

std::optional<QString> AiReviewController::ready() const
{
    return notReady(kUnreadable);
}

void AiReviewController::refresh()
{
    if (!beginRefresh())
        return;
    const AcademicSnapshot& snapshot = academic_->snapshot();
    const auto contents = byId(snapshot.contents());
    const auto sessions = byId(snapshot.sessions());
    const auto courses = byId(snapshot.courses());
    const auto semesters = byId(snapshot.semesters());
    const QString title = request_.text.toLower();
    const QString courseText = request_.course.toLower();
    const QString semesterText = request_.semester.toLower();
    const std::optional<QString> owner = academic_->userId();
    QList<AiReviewContext> matches;
    for (const ReviewItem& item : snapshot.reviews()) {
        const CourseContent* content = contents.value(item.contentId());
        const CourseSession* session = content ? sessions.value(content->sessionId()) : nullptr;
        const Course* course = session ? courses.value(session->courseId()) : nullptr;
        const Semester* semester = course ? semesters.value(course->semesterId()) : nullptr;
        // A missing link anywhere turns the later pointers null, so this one test also proves that
        // content, session and course are set before they are dereferenced below.
        if (!semester)
            continue;
        if (!content->title().toLower().contains(title)
            || !(course->name().toLower().contains(courseText) || course->code().toLower().contains(courseText))
            || !semester->name().toLower().contains(semesterText))
            continue;
        AiReviewContext context{item, *content, *session, *course, *semester};
        if (context.available(owner))
            matches.append(std::move(context));
    }
    // Runs before the status filter, so an exact title counts even when its item already has the
    // target status. With "limits" requested, "Limits" and "Limits II" both match at first and
    // only "Limits" stays. Once it has been changed, the next refresh lists nothing instead of
    // falling back to "Limits II", because exactTitleOnly_ stays set.
    if (isUpdate()) {
        QList<AiReviewContext> exact;
        for (const AiReviewContext& context : matches) {
            if (context.content.title().toLower() == title)
                exact.append(context);
        }
        if (!exact.isEmpty())
            exactTitleOnly_ = true;
        if (exactTitleOnly_)
            matches = exact;
    }
    QList<AiReviewContext> kept;
    for (const AiReviewContext& context : matches) {
        if (!passes(request_.status, context.reviewItem.status()))
            continue;
        if (isUpdate() && context.reviewItem.status() == *request_.target)
            continue;
        kept.append(context);
    }
    // The id as last key gives equal entries a fixed order, which also decides what is cut: with
    // 130 kept items, total_ becomes 130 and only the first 100 are listed.
    std::stable_sort(kept.begin(), kept.end(), [](const AiReviewContext& a, const AiReviewContext& b) {
        if (const int c = QString::compare(a.course.name(), b.course.name()); c != 0)
            return c < 0;
        if (a.session.start() != b.session.start())
            return a.session.start() < b.session.start();
        if (const int c = QString::compare(a.content.title(), b.content.title()); c != 0)
            return c < 0;
        return QString::compare(a.reviewItem.id(), b.reviewItem.id()) < 0;
    });
    finishRefresh(kept);
}

void AiReviewController::select(const AiReviewContext& context)
{
    if (!beginSelect(isUpdate()))
        return;
    // beginSelect() also returns true when ready() gave a reason, so message_ has to be tested
    // before the snapshot is read. An entry beyond the listed ones cannot be chosen.
    if (!message_) {
        bool listed = false;
        for (const AiReviewContext& shown : results_)
            listed = listed || (shown.reviewItem.id() == context.reviewItem.id()
                                && shown.reviewItem.toMap() == context.reviewItem.toMap());
        if (!listed || !context.matches(academic_->snapshot(), academic_->userId()))
            message_ = kChanged;
    }
    if (!message_ && context.reviewItem.status() == *request_.target)
        message_ = kAlready;
    if (!message_)
        selected_ = std::make_shared<const AiReviewEdit>(AiReviewEdit{context, *request_.target});
    notify();
}

void AiReviewController::discard()
{
    if (busy_ || disposed_)
        return;
    selected_.reset();
    message_.reset();
    notify();
}

std::optional<QString> AiReviewController::validate(const EditRef& edit) const
{
    if (auto text = ready())
        return text;
    // Pointer identity is required: an equal copy, or a preview that was replaced or discarded
    // since, counts as stale. ready() has to pass first because the snapshot is read through
    // academic_.
    if (!edit || edit != selected_ || !request_.target || edit->target != *request_.target
        || edit->context.reviewItem.status() == edit->target
        || !edit->context.matches(academic_->snapshot(), academic_->userId()))
        return kStale;
    return std::nullopt;
}

QCoro::Task<bool> AiReviewController::commit(EditRef edit)
{
    if (busy_ || disposed_ || !beginWrite(validate(edit)))
        co_return false;
    QPointer<AiReviewController> self(this);
    const ReviewItem& item = edit->context.reviewItem;
    auto saving = academic_->updateReview(item, edit->target, item.nextReviewDate(), edit->context);
    const bool saved = co_await saving;
    if (!self || disposed_)
        co_return saved;
    // Cleared before refresh(), which does nothing while busy_ is set. success_ and notice_ are
    // filled in after it because beginRefresh() resets both.
    busy_ = false;
    if (!saved) {
        message_ = academic_ && academic_->message() ? academic_->message() : std::optional(kSaveFailed);
    } else {
        refresh();
        if (const std::optional<ReviewItem> stored = academic_->reviewItem(item.id()))
            success_ = AiReviewUpdateSuccess{edit->context, *stored};
        notice_ = QStringLiteral("「") + edit->context.content.title() + QStringLiteral("」已改为") + label(edit->target)
                  + QStringLiteral("，结果列表已更新；账号资料会按本机云同步设置处理。");
    }
    notify();
    co_return saved;
}

} // namespace velorin
