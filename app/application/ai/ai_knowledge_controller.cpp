/*
 * Leads a request to record a knowledge point from course search to one saved entry. refresh()
 * finds the courses, chooseCourse() lists the sessions of one, prepare() freezes title, notes and
 * the chosen session's context into a draft, and commit() saves that draft through the academic
 * controller. A course or session is picked automatically when the choice is unambiguous;
 * otherwise selectCourse() and selectSession() do it. Since the academic data can change between
 * steps, each step compares what was shown with the current snapshot. After a successful save
 * committed_ blocks further steps.
 */
#include "application/ai/ai_knowledge_controller.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/school_time.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <algorithm>

namespace velorin {

namespace {

const QString kSaved = QStringLiteral("这条知识点已保存，请勿重复保存。");
const QString kUnreadable = QStringLiteral("当前课程资料暂不可读取，请等课程加载完成后重新读取。");
const QString kNoCourse = QStringLiteral("当前空间没有找到符合条件的未归档课程，请检查课程名称、编号或学期。");
const QString kCourseChanged = QStringLiteral("课程或学期已变化，请重新读取课程后选择。");
const QString kNoSessionAtAll = QStringLiteral("这门课程没有可编辑课次，请先在「排课与课次」添加，或调整描述。");
const QString kZoneUnreadable = QStringLiteral("课次时间暂时无法读取，请检查学期时区后重新读取。");
const QString kSessionChangedChoosing = QStringLiteral("课次或所属课程资料已变化，请重新读取课程后选择。");
const QString kSessionChangedPreparing = QStringLiteral("课次或所属课程资料已变化，请重新读取课程后核对。");
const QString kLimits = QStringLiteral("知识点标题需为 1–160 字，备注最多 20,000 字。");
const QString kChooseSession = QStringLiteral("请明确选择要记录知识点的课次。");
const QString kStale = QStringLiteral("知识点预览已失效，课次或所属课程资料已变化，请重新读取后核对。");
const QString kSaveFailed = QStringLiteral("未能保存知识点，请重新读取课程后重试。");

// The result points into the list passed in, so that list must outlive it.
const AiCourseMatch* matchOf(const QList<AiCourseMatch>& matches, const QString& courseId)
{
    for (const AiCourseMatch& match : matches) {
        if (match.course.id() == courseId)
            return &match;
    }
    return nullptr;
}

} // namespace

AiKnowledgeController::AiKnowledgeController(AiKnowledgeRequest request, AcademicController& academic,
                                             std::function<std::optional<QString>()> readyCheck, QObject* parent)
    : AiLookupController(academic, std::move(readyCheck), parent), request_(std::move(request))
{
}

AiKnowledgeController::~AiKnowledgeController() = default;

std::optional<AiKnowledgeContext> AiKnowledgeController::selectedContext() const
{
    if (!selectedSessionId_)
        return std::nullopt;
    // This returns the copy taken when the sessions were listed, not current data; callers must
    // still check it with matches().
    for (const AiKnowledgeContext& context : sessions_) {
        if (context.session.id() == *selectedSessionId_)
            return context;
    }
    return std::nullopt;
}

std::optional<QString> AiKnowledgeController::ready() const
{
    // A saved point is said before anything but a closed page.
    if (committed_ && !disposed_)
        return kSaved;
    return notReady(kUnreadable);
}

QList<AiCourseMatch> AiKnowledgeController::find(const AcademicSnapshot& snapshot) const
{
    const QString semesterText = AiCourseResolver::normalize(request_.semester);
    QStringList semesterIds;
    for (const Semester& semester : snapshot.semesters()) {
        // Containment lets a partial semester name match several semesters, and an empty
        // normalized text matches all of them.
        if (AiCourseResolver::normalize(semester.name()).contains(semesterText))
            semesterIds.append(semester.id());
    }
    QList<Course> courses;
    for (const Course& course : snapshot.courses()) {
        if (semesterIds.contains(course.semesterId()))
            courses.append(course);
    }
    // The resolver gets a copy of the snapshot holding only the courses of matching semesters, so
    // courses elsewhere cannot turn up as matches.
    AcademicSnapshot::Changes changes;
    changes.courses = courses;
    return AiCourseResolver::find(snapshot.copyWith(changes), request_.query, academic_->userId());
}

void AiKnowledgeController::refresh()
{
    if (busy_ || loading_ || committed_ || disposed_)
        return;
    courseMatches_.clear();
    sessions_.clear();
    selectedCourseId_.reset();
    selectedSessionId_.reset();
    draft_.reset();
    notice_.reset();
    message_ = ready();
    if (message_) {
        notify();
        return;
    }
    courseMatches_ = find(academic_->snapshot());
    // chooseCourse() may set message_ itself but does not notify; its callers notify once when
    // everything is settled.
    if (courseMatches_.isEmpty())
        message_ = kNoCourse;
    else if (courseMatches_.size() == 1)
        chooseCourse(courseMatches_.first().course.id());
    notify();
}

void AiKnowledgeController::clearForReload()
{
    // Only the draft is dropped here; refresh() is what clears the matches and choices.
    draft_.reset();
}

void AiKnowledgeController::chooseCourse(const QString& courseId)
{
    selectedCourseId_.reset();
    selectedSessionId_.reset();
    sessions_.clear();
    draft_.reset();
    const AcademicSnapshot& snapshot = academic_->snapshot();
    // The search is repeated so that the course as shown can be compared field by field with the
    // course as it is now. A change in either the course or its semester refuses the choice, with
    // the old selection already cleared.
    const QList<AiCourseMatch> fresh = find(snapshot);
    const AiCourseMatch* shown = matchOf(courseMatches_, courseId);
    const AiCourseMatch* now = matchOf(fresh, courseId);
    if (!shown || !now || shown->course.toMap() != now->course.toMap()
        || shown->semester.toMap() != now->semester.toMap()) {
        message_ = kCourseChanged;
        return;
    }
    selectedCourseId_ = courseId;
    const std::optional<QString> owner = academic_->userId();
    QList<AiKnowledgeContext> offered;
    try {
        for (const CourseSession& session : snapshot.sessions()) {
            if (session.courseId() != courseId)
                continue;
            if (request_.date) {
                // The requested date is a calendar day at the school, so the start is read in the
                // semester's time zone. A start of 23:30 UTC on 6 March 2025 is 07:30 on 7 March
                // in Shanghai and gives "2025-03-07"; the zero padding is needed for the text
                // comparison.
                const ZonedReading reading = SchoolTime::local(session.start(), now->semester.timezone());
                const QString date = QStringLiteral("%1-%2-%3")
                                         .arg(reading.year, 4, 10, QLatin1Char('0'))
                                         .arg(reading.month, 2, 10, QLatin1Char('0'))
                                         .arg(reading.day, 2, 10, QLatin1Char('0'));
                if (date != *request_.date)
                    continue;
            }
            AiKnowledgeContext context{session, now->course, now->semester};
            if (context.available(owner))
                offered.append(std::move(context));
        }
    } catch (const FormatError&) {
        // An unreadable zone leaves sessions_ empty, because the partly filled local list is never
        // handed over. The course stays selected.
        message_ = kZoneUnreadable;
        return;
    }
    // The id breaks ties between sessions with the same start, so their order does not depend on
    // the snapshot's order.
    std::stable_sort(offered.begin(), offered.end(), [](const AiKnowledgeContext& a, const AiKnowledgeContext& b) {
        if (a.session.start() != b.session.start())
            return a.session.start() < b.session.start();
        return QString::compare(a.session.id(), b.session.id()) < 0;
    });
    sessions_ = offered;
    // A lone session is preselected only if it is active; otherwise the user has to pick it
    // through selectSession().
    if (sessions_.size() == 1 && sessions_.first().session.active()) {
        selectedSessionId_ = sessions_.first().session.id();
        return;
    }
    if (!sessions_.isEmpty())
        return;
    message_ = request_.date ? *request_.date + QStringLiteral(" 没有可编辑课次，请核对实际上课日期或调整描述。")
                             : kNoSessionAtAll;
}

void AiKnowledgeController::selectCourse(const QString& courseId)
{
    if (busy_ || loading_ || committed_ || disposed_)
        return;
    notice_.reset();
    message_ = ready();
    if (!message_)
        chooseCourse(courseId);
    notify();
}

void AiKnowledgeController::selectSession(const QString& sessionId)
{
    if (busy_ || loading_ || committed_ || disposed_)
        return;
    // A draft carries the context of one session, so it cannot outlive a new choice, even one
    // refused below.
    draft_.reset();
    notice_.reset();
    message_ = ready();
    if (!message_) {
        std::optional<AiKnowledgeContext> chosen;
        for (const AiKnowledgeContext& context : sessions_) {
            if (context.session.id() == sessionId)
                chosen = context;
        }
        // The id must be among the offered sessions and its copy must still match the current
        // data. A refusal leaves the earlier selection in place.
        if (!chosen || !chosen->matches(academic_->snapshot(), academic_->userId()))
            message_ = kSessionChangedChoosing;
        else
            selectedSessionId_ = sessionId;
    }
    notify();
}

AiKnowledgeController::DraftRef AiKnowledgeController::prepare(const QString& notes, const QString& title)
{
    if (busy_ || loading_ || committed_ || disposed_)
        return nullptr;
    draft_.reset();
    message_ = ready();
    const QString trimmedTitle = trimText(title);
    // The title is measured after trimming, but the notes before it, so surrounding blanks count
    // towards the notes limit.
    if (!message_ && (trimmedTitle.isEmpty() || trimmedTitle.size() > kTitleLimit || notes.size() > kNotesLimit))
        message_ = kLimits;
    const std::optional<AiKnowledgeContext> context = selectedContext();
    if (!message_ && !context)
        message_ = kChooseSession;
    // Dereferencing is sound here: without a context the check above has already set message_. The
    // first problem found is the one reported.
    if (!message_ && !context->matches(academic_->snapshot(), academic_->userId()))
        message_ = kSessionChangedPreparing;
    // The returned pointer doubles as the ticket for commit(), and the context copied into it is
    // the evidence the save is checked against. After a refusal the result is null.
    if (!message_)
        draft_ = std::make_shared<const AiKnowledgeDraft>(AiKnowledgeDraft{trimmedTitle, trimText(notes), *context});
    notify();
    return draft_;
}

std::optional<QString> AiKnowledgeController::validate(const DraftRef& draft) const
{
    if (auto text = ready())
        return text;
    // Drafts are compared by pointer, not content: after a second prepare() the first draft is
    // stale even with the same text. A null draft ends here too, before it is dereferenced.
    if (busy_ || !draft || draft != draft_ || !selectedSessionId_ || draft->context.session.id() != *selectedSessionId_
        || !selectedCourseId_ || draft->context.course.id() != *selectedCourseId_
        || !draft->context.matches(academic_->snapshot(), academic_->userId()))
        return kStale;
    return std::nullopt;
}

QCoro::Task<bool> AiKnowledgeController::commit(DraftRef draft)
{
    // validate() runs as the argument, before beginWrite() is entered; it has to, since it refuses
    // whenever busy_ is set.
    if (busy_ || committed_ || disposed_ || !beginWrite(validate(draft)))
        co_return false;
    QPointer<AiKnowledgeController> self(this);
    auto saving = academic_->saveContent(draft->context.session.id(), draft->title, draft->notes, std::nullopt,
                                         draft->context);
    const bool saved = co_await saving;
    // The page may be closed or destroyed during the save. The true outcome is still returned, but
    // no state is changed and no signal sent.
    if (!self || disposed_)
        co_return saved;
    busy_ = false;
    if (!saved) {
        // academic_ is tested again because it may have gone away during the wait. Its own
        // message, being more specific, comes before the general one.
        message_ = academic_ && academic_->message() ? academic_->message() : std::optional(kSaveFailed);
    } else {
        committed_ = true;
        // The title is still readable below because the parameter holds its own reference to the
        // draft.
        draft_.reset();
        notice_ = QStringLiteral("「") + draft->title
                  + QStringLiteral("」已保存，可在「课程 → 课程学习」或「复习」中查看；初始状态为未复习。");
    }
    notify();
    co_return saved;
}

void AiKnowledgeController::discard()
{
    if (busy_ || committed_ || disposed_)
        return;
    // The chosen course and session stay, so prepare() can be called again at once.
    draft_.reset();
    message_.reset();
    notify();
}

} // namespace velorin
