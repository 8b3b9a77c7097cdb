/*
 * Holds the academic data as one snapshot and changes it through guarded writes. Loads fill the
 * snapshot, lookups read it, and an editor's save first checks the fields against it, then calls
 * write() with two steps: store through the repository, then build a patched snapshot. A semester
 * edit that touches an existing schedule goes through a plan and a confirmation instead. Course
 * imports take two calls: prepareImport() works on a copy of the snapshot on a worker thread, and
 * applyImport() later merges the plan with what the snapshot holds by then.
 */
#include "application/academic/academic_controller.h"

#include "domain/academic/academic_lookup.h"

#include "domain/imports/course_import_service.h"
#include "domain/academic/school_time.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"
#include "platform/worker.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include <algorithm>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcAcademic, "velorin.academic")

const QString kWriteFailed = QStringLiteral("保存失败，可能存在重复编号或记录已变化。请重新打开后重试。");
const QString kLoadFailed = QStringLiteral("课程数据读取失败，请重试。");

// Puts the latest start first. Dates are compared as text, which matches calendar order only for
// zero-padded year-month-day values. Equal dates keep their relative order.
void sortByStartDescending(QList<Semester>& semesters)
{
    std::stable_sort(semesters.begin(), semesters.end(), [](const Semester& a, const Semester& b) {
        return QString::compare(a.startDate(), b.startDate()) > 0;
    });
}

// Swaps in the record with the same id and keeps its position, so a sorted list stays sorted if
// the sort key did not change. A record whose id is not in the list is not added.
template <typename T>
QList<T> replacedInPlace(const QList<T>& list, const T& record)
{
    QList<T> result = list;
    for (T& item : result) {
        if (item.id() == record.id())
            item = record;
    }
    return result;
}

} // namespace

// Starts on the empty snapshot; no data is read until load() or reload() is called.
AcademicController::AcademicController(SqliteAcademicRepository& repository, LocalAttachmentStore& attachments,
                                       std::optional<QString> userId, const Clock& clock, IdSource& ids,
                                       std::shared_ptr<const CourseImportService> imports, QObject* parent)
    : GuardedController({.category = lcAcademic,
                         .loadOperation = "Academic load",
                         .writeOperation = "Academic write",
                         .loadFailed = kLoadFailed,
                         .writeFailed = kWriteFailed},
                        parent),
      repository_(repository), attachments_(attachments), userId_(std::move(userId)), clock_(clock), ids_(ids),
      imports_(std::move(imports)), snapshot_(AcademicSnapshot::empty())
{
}

AcademicController::~AcademicController() = default;

QCoro::Task<> AcademicController::load()
{
    // There is no suspension point here, so the read has finished by the time the call returns its
    // task.
    loadStored();
    co_return;
}

QCoro::Task<> AcademicController::reload()
{
    // The old snapshot is freed off the window's thread.
    return loadStoredOffThread<AcademicSnapshot>([this] { return repository_.loadOffThread(); },
                                                 [this](AcademicSnapshot snapshot) {
                                                     // std::exchange installs the new snapshot and moves
                                                     // the old one into the capture of an empty lambda.
                                                     // The lambda does no work; it only carries the old
                                                     // data to where it is destroyed.
                                                     releaseOffUiThread(
                                                         [old = std::exchange(snapshot_, std::move(snapshot))] {});
                                                 });
}

QCoro::Task<> AcademicController::settle() { return repository_.settle(); }

void AcademicController::readStored()
{
    // The assignment runs only after load() has returned, so a read that throws leaves the
    // previous snapshot in place.
    snapshot_ = repository_.load();
}

// One clock reading fills both time arguments, so they are equal on a new record. A parent without
// an owner passes that on: the controller's owner is used only when there is no parent at all.
RecordMeta AcademicController::newMeta(const RecordMeta* parent) const
{
    const qint64 now = clock_.now();
    return RecordMeta(ids_.newId(), now, now, 1, parent ? parent->userId() : userId_);
}

std::optional<Semester> AcademicController::semester(const QString& id) const
{
    return AcademicLookup(snapshot_).semester(id);
}

std::optional<Course> AcademicController::course(const QString& id) const
{
    return AcademicLookup(snapshot_).course(id);
}

// An unknown semester id gives an empty list. The sort is done here because the snapshot's period
// list is not kept in number order: saves append a semester's periods at its end.
QList<SemesterPeriod> AcademicController::periods(const QString& semesterId) const
{
    QList<SemesterPeriod> result;
    for (const SemesterPeriod& period : snapshot_.periods()) {
        if (period.semesterId() == semesterId)
            result.append(period);
    }
    std::stable_sort(result.begin(), result.end(), [](const SemesterPeriod& a, const SemesterPeriod& b) {
        return a.number() < b.number();
    });
    return result;
}

QList<Course> AcademicController::choices(const std::optional<QString>& courseId) const
{
    QList<Course> result;
    for (const Course& course : snapshot_.courses()) {
        // An empty optional equals no id, so without courseId only unarchived courses pass. With
        // one, that course stays in the list even after it was archived.
        if (!isArchived(course) || course.id() == courseId)
            result.append(course);
    }
    return result;
}

bool AcademicController::isArchived(const Course& course) const
{
    return AcademicLookup(snapshot_).isArchived(course);
}

// Joins name, code and semester name, plus a suffix for an archived course. A missing semester
// leaves its field blank rather than failing the label.
QString AcademicController::courseLabel(const Course& course) const
{
    const std::optional<Semester> term = semester(course.semesterId());
    return course.name() + QStringLiteral(" · ") + course.code() + QStringLiteral(" · ")
           + (term ? term->name() : QString())
           + (isArchived(course) ? QStringLiteral("（已归档）") : QString());
}

// Tries in turn the first open semester that contains today, the first open one, and the first one
// of any kind, even archived. Only a snapshot without semesters gives none.
std::optional<Semester> AcademicController::defaultCourseSemester(qint64 now) const
{
    QList<Semester> open;
    for (const Semester& semester : snapshot_.semesters()) {
        if (!semester.archivedAt())
            open.append(semester);
    }
    for (const Semester& semester : std::as_const(open)) {
        // An unknown zone only means the semester cannot be "current" on this machine.
        const std::optional<ZonedReading> reading = SchoolTime::tryLocal(now, semester.timezone());
        if (!reading)
            continue;
        // Today is worked out separately for each semester's zone: 20:00 UTC on 1 March is already
        // 2 March in a UTC+8 school.
        const QString today = dateText(reading->year, reading->month, reading->day);
        // Both ends count as part of the semester. The text comparison needs the stored dates in
        // the same format that dateText produces.
        if (today >= semester.startDate() && today <= semester.endDate())
            return semester;
    }
    if (!open.isEmpty())
        return open.first();
    if (!snapshot_.semesters().isEmpty())
        return snapshot_.semesters().first();
    return std::nullopt;
}

// A message that merely repeats the notice does not block reminders; any other message does, as
// does a load or write in progress.
bool AcademicController::reminderSourceReady() const
{
    return loaded() && !busy() && (!message() || message() == notice());
}

// Takes one of two paths once the fields are valid. A semester with nothing scheduled is written
// at once; one with rules, live manual sessions or live calendar exceptions first needs a schedule
// plan that the user confirms.
QCoro::Task<bool> AcademicController::saveSemester(ConfirmSchedulePlan confirm, SemesterEdit edit)
{
    if (const std::optional<QString> refusal = AcademicValidation::semester(
            edit.name, edit.startDate, edit.endDate, edit.week1Monday, edit.weekCount,
            edit.timezone, edit.periods))
        co_return refuse(*refusal);

    const qint64 now = clock_.now();
    // An edit revises the stored header and so keeps the semester's id, which the courses and
    // periods refer to.
    const RecordMeta header = edit.existing ? edit.existing->meta().revised(now) : newMeta();
    const Semester semester(header, trimText(edit.name), edit.startDate, edit.endDate,
                            edit.week1Monday, edit.timezone, edit.weekCount,
                            edit.existing ? edit.existing->archivedAt() : std::nullopt);
    QList<SemesterPeriod> periods;
    // Periods are matched by number so that their records survive an edit. With 1, 2, 3 stored and
    // 1, 2, 4 entered, 1 and 2 keep their revised headers, 4 gets a new one, and 3 is left out of
    // the list.
    for (const PeriodInput& input : std::as_const(edit.periods)) {
        std::optional<RecordMeta> kept;
        for (const SemesterPeriod& stored : snapshot_.periods()) {
            if (stored.semesterId() == semester.id() && stored.number() == input.number)
                kept = stored.meta().revised(now);
        }
        periods.append(SemesterPeriod(kept ? *kept : newMeta(&semester.meta()), semester.id(),
                                      input.start, input.end, input.number));
    }

    QSet<QString> courseIds;
    for (const Course& course : snapshot_.courses()) {
        if (course.semesterId() == semester.id())
            courseIds.insert(course.id());
    }
    // A new semester cannot have a schedule yet. Sessions that carry a rule id are not counted
    // here, since the rules are tested on their own.
    const bool scheduled =
        edit.existing
        && (std::any_of(snapshot_.rules().begin(), snapshot_.rules().end(),
                        [&](const CourseRule& rule) { return courseIds.contains(rule.courseId()); })
            || std::any_of(snapshot_.sessions().begin(), snapshot_.sessions().end(),
                           [&](const CourseSession& session) {
                               return !session.ruleId() && session.meta().isLive()
                                      && courseIds.contains(session.courseId());
                           })
            || std::any_of(snapshot_.exceptions().begin(), snapshot_.exceptions().end(),
                           [&](const CalendarException& row) {
                               return row.meta().isLive() && row.semesterId() == semester.id();
                           }));

    if (!scheduled) {
        co_return write([&] { repository_.saveSemester(semester, periods); },
                        [&] {
                            QList<Semester> semesters;
                            for (const Semester& item : snapshot_.semesters()) {
                                // Dropping the old row and appending the new one serves both
                                // creating and editing. The start date may have changed, so the
                                // list is sorted again afterwards.
                                if (item.id() != semester.id())
                                    semesters.append(item);
                            }
                            semesters.append(semester);
                            sortByStartDescending(semesters);
                            QList<SemesterPeriod> allPeriods;
                            for (const SemesterPeriod& item : snapshot_.periods()) {
                                // The semester's whole period set is replaced, so numbers removed
                                // in the editor disappear from memory too.
                                if (item.semesterId() != semester.id())
                                    allPeriods.append(item);
                            }
                            allPeriods.append(periods);
                            snapshot_ = snapshot_.copyWith({.semesters = semesters,
                                                            .periods = allPeriods});
                        });
    }

    std::optional<SchedulePlan> plan;
    try {
        // The plan is computed from the current snapshot with the edited semester and periods
        // passed as options; nothing is stored at this point.
        plan = CalendarEngine(clock_, ids_).prepare(snapshot_, semester.id(),
                                                   {.semester = semester, .periods = periods});
    } catch (const FormatError& error) {
        co_return refuse(error.text());
    }
    // The controller can be destroyed while the confirmation is open, so self must be tested after
    // the wait before any member is used, also on the error path.
    QPointer<AcademicController> self(this);
    bool confirmed = false;
    try {
        // The plan lives in the coroutine frame, so the reference given to confirm stays valid
        // during the wait.
        auto answer = confirm(*plan);
        confirmed = co_await answer;
    } catch (const FormatError& error) {
        if (!self)
            co_return false;
        co_return refuse(error.text());
    }
    // Declining is not an error: it returns false without setting a message here.
    if (!self || !confirmed)
        co_return false;
    auto applied = applySchedule(*plan);
    co_return co_await applied;
}

QCoro::Task<bool> AcademicController::saveCourse(CourseEdit edit)
{
    const std::optional<Semester> term = semester(edit.semesterId);
    if (!term)
        co_return refuse(QStringLiteral("请先创建学期。"));
    // Only new courses are stopped here; an existing course in an archived semester can still be
    // edited.
    if (!edit.existing && term->archivedAt())
        co_return refuse(QStringLiteral("请先恢复学期再添加课程。"));
    if (edit.existing && edit.existing->semesterId() != edit.semesterId)
        co_return refuse(QStringLiteral("课程不能直接移动到另一学期，请在目标学期新建。"));
    // Trimming comes before the empty and duplicate checks, so surrounding spaces can neither pass
    // as a value nor hide a repeated code.
    const QString code = trimText(edit.code);
    const QString name = trimText(edit.name);
    if (code.isEmpty() || name.isEmpty())
        co_return refuse(QStringLiteral("请填写课程编号和名称。"));
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // For example, #1A2b3C passes, while #FFF and colour names are refused.
    if (!colour.match(edit.color).hasMatch())
        co_return refuse(QStringLiteral("请选择有效的课程颜色。"));
    for (const Course& other : snapshot_.courses()) {
        // The comparison is case-sensitive, so CS101 and cs101 count as different codes. On an
        // edit the course's own row is skipped, or saving it with an unchanged code would be
        // refused.
        if (other.semesterId() == edit.semesterId && other.code() == code
            && (!edit.existing || other.id() != edit.existing->id()))
            co_return refuse(QStringLiteral("该学期已存在此课程编号（包括已归档课程）。"));
    }

    // A new course takes its owner from the semester, not directly from the controller.
    const RecordMeta header = edit.existing ? edit.existing->meta().revised(clock_.now())
                                            : newMeta(&term->meta());
    const Course course(header, edit.semesterId, code, name, trimText(edit.teacher), edit.color,
                        edit.existing ? edit.existing->archivedAt() : std::nullopt);
    std::optional<CoursePage> page;
    // A new course and its page go to the repository in one call. On an edit the optional stays
    // empty and the page list in the snapshot is left as it is.
    if (!edit.existing)
        page = CoursePage(newMeta(&course.meta()), course.id(), QString());
    co_return write([&] { repository_.saveCourse(course, page); },
                    [&] {
                        QList<Course> courses;
                        for (const Course& item : snapshot_.courses()) {
                            if (item.id() != course.id())
                                courses.append(item);
                        }
                        courses.append(course);
                        // Codes are ordered as plain text, so CS10 comes before CS9.
                        std::stable_sort(courses.begin(), courses.end(),
                                         [](const Course& a, const Course& b) {
                                             return QString::compare(a.code(), b.code()) < 0;
                                         });
                        AcademicSnapshot::Changes changes{.courses = courses};
                        if (page) {
                            QList<CoursePage> pages = snapshot_.pages();
                            pages.append(*page);
                            changes.pages = pages;
                        }
                        snapshot_ = snapshot_.copyWith(changes);
                    });
}

// Works as a toggle: an archived semester is restored and an open one gets the current time as its
// archive time. The other fields are copied unchanged.
QCoro::Task<bool> AcademicController::archiveSemester(Semester semester)
{
    const qint64 now = clock_.now();
    const Semester copy(semester.meta().revised(now), semester.name(), semester.startDate(),
                        semester.endDate(), semester.week1Monday(), semester.timezone(),
                        semester.weekCount(),
                        semester.archivedAt() ? std::nullopt : std::optional<qint64>(now));
    QList<SemesterPeriod> revised;
    QList<SemesterPeriod> others;
    for (const SemesterPeriod& period : snapshot_.periods()) {
        // saveSemester takes the semester together with its periods, so the full set is passed
        // along, revised with the same time. Periods of other semesters are only carried over in
        // memory.
        if (period.semesterId() == semester.id())
            revised.append(SemesterPeriod(period.meta().revised(now), period.semesterId(),
                                          period.startTime(), period.endTime(), period.number()));
        else
            others.append(period);
    }
    co_return write([&] { repository_.saveSemester(copy, revised); },
                    [&] {
                        // The start date is unchanged, so the semester can be replaced where it
                        // stands without sorting again.
                        snapshot_ = snapshot_.copyWith(
                            {.semesters = replacedInPlace(snapshot_.semesters(), copy),
                             .periods = others + revised});
                    });
}

// A toggle like archiveSemester. No page is passed to the repository, and the code stays the same,
// so the course keeps its place in the list.
QCoro::Task<bool> AcademicController::archiveCourse(Course course)
{
    const qint64 now = clock_.now();
    const Course copy(course.meta().revised(now), course.semesterId(), course.code(), course.name(),
                      course.teacher(), course.color(),
                      course.archivedAt() ? std::nullopt : std::optional<qint64>(now));
    co_return write([&] { repository_.saveCourse(copy); },
                    [&] {
                        snapshot_ = snapshot_.copyWith(
                            {.courses = replacedInPlace(snapshot_.courses(), copy)});
                    });
}

// Brings the snapshot in line with a review item that was already stored elsewhere; it writes
// nothing itself.
void AcademicController::acceptCommittedReview(const ReviewItem& item)
{
    const ReviewItem* held = nullptr;
    for (const ReviewItem& review : snapshot_.reviews()) {
        if (review.id() == item.id() && review.meta().isLive())
            held = &review;
    }
    // Ignores an item that is not held as a live record, and one older than the held record. With
    // revision 4 held, an incoming 3 is dropped, while 4 or 5 replaces it.
    if (!held || held->meta().revision() > item.meta().revision())
        return;
    QList<ReviewItem> reviews;
    for (const ReviewItem& review : snapshot_.reviews()) {
        if (review.id() != item.id())
            reviews.append(review);
    }
    reviews.append(item);
    snapshot_ = snapshot_.copyWith({.reviews = reviews});
    notify();
}

namespace {

// What the worker hands back: the plan, or the failure to raise again on the UI thread.
struct PreparedImport {
    // Has a value exactly when error is null, so the caller may dereference it once error has been
    // checked.
    std::optional<CourseImportPlan> plan;
    std::exception_ptr error;
};

} // namespace

QCoro::Task<CourseImportPlan> AcademicController::prepareImport(CourseImportRequest request)
{
    // These failures are thrown, not refused with a message, and reach the caller when it awaits
    // the task.
    if (disposed())
        throw StateError(QStringLiteral("数据空间已关闭，请重新打开。"));
    if (!imports_)
        throw StateError(QStringLiteral("课程导入暂不可用，原资料未更改。"));
    // One immutable bundle for the worker; the controller is not touched meanwhile.
    const std::shared_ptr<const CourseImportService> service = imports_;
    // The worker shares ownership of the service, this copy and the request, so none of them
    // depends on the controller staying alive.
    const auto snapshot = std::make_shared<const AcademicSnapshot>(snapshot_);
    const auto input = std::make_shared<const CourseImportRequest>(std::move(request));
    auto future = QtConcurrent::run([service, snapshot, input] {
        PreparedImport prepared;
        try {
            prepared.plan = service->prepare(*snapshot, *input);
        } catch (...) {
            // Carrying the exception as a value lets its original type reach the caller unchanged.
            prepared.error = std::current_exception();
        }
        return prepared;
    });
    // No member is used after this wait, so the controller may already be gone when the worker
    // finishes.
    PreparedImport prepared = co_await future;
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    co_return std::move(*prepared.plan);
}

QCoro::Task<bool> AcademicController::applyImport(CourseImportPlan plan, QString fileName)
{
    if (disposed())
        co_return false;
    // The plan may have been prepared earlier, so the owner of a new semester must still match
    // this space. Plans that add no semester skip this test.
    if (plan.newSemester && plan.newSemester->meta().userId() != userId_)
        co_return refuse(QStringLiteral("学期所属空间已变化，请重新获取。"));
    // A single issue blocks the whole plan; no part of it is imported.
    if (!plan.issues.isEmpty())
        co_return refuse(QStringLiteral("请先修正导入错误。"));
    co_return write([&] { repository_.applyImport(plan, fileName); },
                    [&] { snapshot_ = importedSnapshot(snapshot_, plan); });
}

// Starts from the plan's snapshot but takes pages, attachments, contents and reviews from the
// current one. The plan was built on an earlier copy, and using its lists would lose changes made
// to them since.
AcademicSnapshot AcademicController::importedSnapshot(const AcademicSnapshot& current,
                                                      const CourseImportPlan& plan)
{
    QList<CoursePage> pages = current.pages();
    pages.append(plan.newPages);
    QSet<QString> changedExams;
    for (const ImportChange<Exam>& change : plan.examChanges)
        changedExams.insert(change.after.id());
    QList<Exam> exams;
    for (const Exam& exam : current.exams()) {
        // Changed exams are removed from the current list and appended in their new form. With A,
        // B, C held, a change to B and a new D, the result is A, C, B, D.
        if (!changedExams.contains(exam.id()))
            exams.append(exam);
    }
    for (const ImportChange<Exam>& change : plan.examChanges)
        exams.append(change.after);
    return plan.snapshot.copyWith({.pages = pages,
                                   .attachments = current.attachments(),
                                   .contents = current.contents(),
                                   .reviews = current.reviews(),
                                   .exams = exams});
}

} // namespace velorin
