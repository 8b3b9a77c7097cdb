#pragma once

#include "application/common/guarded_controller.h"
#include "domain/academic/academic_validation.h"
#include "domain/ai/ai_learning_context.h"
#include "domain/academic/calendar_engine.h"
#include "domain/academic/schedule_plan.h"
#include "data/academic/course_deletion_repository.h"
#include "data/attachments/local_attachment_store.h"
#include "models/academic/academic_snapshot.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;
class CourseImportService;
class IdSource;
class LocalAttachmentStore;
class SqliteAcademicRepository;
struct CourseImportPlan;
struct CourseImportRequest;

// How far a list of review items has been reviewed.
struct ReviewProgress {
    qint64 total = 0;
    qint64 reviewed = 0;
    qint64 inProgress = 0;

    static ReviewProgress of(const QList<ReviewItem>& items);
    QString label() const;
};

// Shows a plan for confirmation; answers true only when the user confirmed it.
using ConfirmSchedulePlan = std::function<QCoro::Task<bool>(const SchedulePlan&)>;

// The single owner of the academic data of the open data space: one immutable snapshot, lookups
// on it, and every academic write as one guarded operation (check against the snapshot, one
// repository transaction, then a patch of the snapshot in memory). Emits changed() whenever its
// state or snapshot changes, until it is disposed. UI thread only.
class AcademicController : public GuardedController {
    Q_OBJECT

public:
    // The semester editor's fields.
    struct SemesterEdit {
        std::optional<Semester> existing;
        QString name;
        QString startDate;
        QString endDate;
        QString week1Monday;
        qint64 weekCount = 0;
        QString timezone;
        QList<PeriodInput> periods;
    };
    // The course editor's fields.
    struct CourseEdit {
        std::optional<Course> existing;
        QString semesterId;
        QString code;
        QString name;
        QString teacher;
        QString color;
    };
    // The rule editor's fields.
    struct RuleEdit {
        QString courseId;
        bool enabled = true;
        qint64 end = 0;
        std::optional<CourseRule> existing;
        QString location;
        qint64 start = 0;
        SessionType type = SessionType::lecture;
        qint64 weekday = 0;
        QList<qint64> weeks;
    };
    // The calendar-day editor's fields.
    struct CalendarEdit {
        QString date;
        CalendarEffect effect = CalendarEffect::notice;
        std::optional<CalendarException> existing;
        QString label;
        QString notes;
        QString semesterId;
        std::optional<QString> source;
        std::optional<qint64> week;
    };
    // A manual single session.
    struct SingleSessionEdit {
        QString courseId;
        QString date;
        QString end;
        QString location;
        QString start;
        SessionType type = SessionType::lecture;
    };

    // The repository and the attachment store belong to the workspace bundle and outlive the
    // controller; userId is the space's owner (none in the offline space). The import service
    // runs on a background worker; without one, imports are not available.
    AcademicController(SqliteAcademicRepository& repository, LocalAttachmentStore& attachments,
                       std::optional<QString> userId, const Clock& clock, IdSource& ids,
                       std::shared_ptr<const CourseImportService> imports = {},
                       QObject* parent = nullptr);
    ~AcademicController() override;

    const std::optional<QString>& userId() const { return userId_; }
    // The clock and id source of the space (the university import builds its rows with them).
    const Clock& clock() const { return clock_; }
    IdSource& ids() const { return ids_; }
    LocalAttachmentStore& attachmentStore() const { return attachments_; }

    // Reads the whole snapshot; skipped while busy or disposed; a failure keeps the old one.
    QCoro::Task<> load();
    // The same after data was written beside the controller: read off the window's thread.
    QCoro::Task<> reload();
    // Completes once no read of reload runs any more.
    QCoro::Task<> settle();

    // Lookups on the current snapshot.
    const AcademicSnapshot& snapshot() const { return snapshot_; }
    // What the engines read: the snapshot while loaded, else the empty one.
    const AcademicSnapshot& loadedSnapshot() const { return loaded() ? snapshot_ : AcademicSnapshot::empty(); }
    QList<Semester> semesters() const { return snapshot_.semesters(); }
    QList<Course> courses() const { return snapshot_.courses(); }
    std::optional<Semester> semester(const QString& id) const;
    std::optional<Course> course(const QString& id) const;
    // Sorted by period number.
    QList<SemesterPeriod> periods(const QString& semesterId) const;
    // Unarchived courses, plus the given one even when archived.
    QList<Course> choices(const std::optional<QString>& courseId = std::nullopt) const;
    // Archived itself, or its semester archived or missing.
    bool isArchived(const Course& course) const;
    QString courseLabel(const Course& course) const;
    std::optional<Semester> defaultCourseSemester(qint64 now) const;
    bool reminderSourceReady() const;

    // Writes; false when refused (reason in message, none while busy or not loaded) or failed.
    QCoro::Task<bool> saveSemester(ConfirmSchedulePlan confirm, SemesterEdit edit);
    QCoro::Task<bool> saveCourse(CourseEdit edit);
    QCoro::Task<bool> archiveSemester(Semester semester);
    QCoro::Task<bool> archiveCourse(Course course);
    // After a task save wrote the review item as reviewed.
    void acceptCommittedReview(const ReviewItem& item);

    // Prepares a course import from the current snapshot on a background worker; its failure
    // is raised again here. Sets no flag and notifies nobody.
    QCoro::Task<CourseImportPlan> prepareImport(CourseImportRequest request);
    QCoro::Task<bool> applyImport(CourseImportPlan plan, QString fileName);
    // The snapshot after an applied import: the plan's, with the current pages (plus the new
    // ones), attachments, knowledge points and reviews, and the exams merged.
    static AcademicSnapshot importedSnapshot(const AcademicSnapshot& current, const CourseImportPlan& plan);

    // Timetable reads.
    QList<CourseSession> sessions() const;
    QList<CourseRule> rules() const { return snapshot_.rules(); }
    QList<CalendarException> calendarExceptions() const;
    std::optional<CourseRule> rule(const QString& id) const;
    std::optional<Course> sessionCourse(const CourseSession& session) const;
    std::optional<Semester> sessionSemester(const CourseSession& session) const;

    // Timetable previews: a plan, or none (reason in message unless busy or not loaded).
    std::optional<SchedulePlan> regenerate(const QString& semesterId);
    std::optional<SchedulePlan> prepareRule(const RuleEdit& edit);
    std::optional<SchedulePlan> prepareDeleteRule(const CourseRule& rule);
    std::optional<SchedulePlan> regenerateRule(const CourseRule& rule);
    std::optional<SchedulePlan> prepareCalendar(const CalendarEdit& edit);
    std::optional<SchedulePlan> prepareDeleteCalendar(const CalendarException& row);
    std::optional<SchedulePlan> prepareSingleSession(const SingleSessionEdit& edit);
    std::optional<SchedulePlan> prepareDeleteSession(const CourseSession& session);

    // Timetable writes.
    QCoro::Task<bool> saveSessionPatch(CourseSession session, JsonObject patch);
    QCoro::Task<bool> applySchedule(SchedulePlan plan);

    // Learning lookups: live records only, first match in snapshot order.
    std::optional<CourseSession> learningSession(const QString& sessionId) const;
    std::optional<CourseContent> content(const QString& contentId) const;
    std::optional<ReviewItem> reviewItem(const QString& reviewId) const;
    std::optional<ReviewItem> reviewFor(const QString& contentId) const;
    // Live knowledge points with a live review item, by session id, position and id.
    QList<CourseContent> learningContents(const std::optional<QString>& courseId = std::nullopt,
                                          const std::optional<QString>& sessionId = std::nullopt,
                                          bool includeArchived = true) const;
    ReviewProgress progress(const std::optional<QString>& courseId = std::nullopt,
                            const std::optional<QString>& sessionId = std::nullopt) const;
    // The next review date has come in the school zone of the item's semester.
    bool reviewDue(const ReviewItem& item) const;
    bool canEditLearning(const QString& sessionId) const;

    // Learning writes; false when refused (reason in message) or failed.
    QCoro::Task<bool> saveContent(QString sessionId, QString title, QString notes,
                                  std::optional<CourseContent> existing = std::nullopt,
                                  std::optional<AiKnowledgeContext> aiOriginal = std::nullopt);
    QCoro::Task<bool> updateReview(ReviewItem item, ReviewStatus status,
                                   std::optional<QString> nextReviewDate,
                                   std::optional<AiReviewContext> aiOriginal = std::nullopt);
    QCoro::Task<bool> deleteContent(CourseContent content);

    // The exam editor's fields, as typed.
    struct ExamEdit {
        QString courseId;
        std::optional<Exam> existing;
        qint64 semesterRevision = 0;
        QString title;
        ExamType type = ExamType::quiz;
        QString startDate;
        QString startTime;
        QString endDate;
        QString endTime;
        QString location;
        QString notes;
    };
    // Exams: live ones only.
    QList<Exam> exams() const;
    QList<Exam> courseExams(const QString& courseId) const;
    std::optional<Exam> exam(const QString& examId) const;
    // A validated, unsaved exam, or none (reason in message unless busy or not loaded).
    std::optional<Exam> prepareExam(const ExamEdit& edit);
    QCoro::Task<bool> saveExam(Exam exam, qint64 semesterRevision);
    QCoro::Task<bool> deleteExam(Exam exam);

    // Deletions of a course or a semester with everything below it: a preview of the scope, then
    // the deletion, refused unless the scope is unchanged since the preview. None when refused
    // (reason in message, none while busy or not loaded) or failed.
    std::optional<CourseDeletionPlan> previewCourseDeletion(const Course& course);
    std::optional<CourseDeletionResult> deleteCourse(const CourseDeletionPlan& plan);
    std::optional<SemesterDeletionPlan> previewSemesterDeletion(const Semester& semester);
    std::optional<SemesterDeletionResult> deleteSemester(const SemesterDeletionPlan& plan);
    // Course pages: the live page of a course, and a page's attachment rows in snapshot order.
    std::optional<CoursePage> page(const QString& courseId) const;
    QList<LocalAttachment> attachments(const QString& coursePageId) const;
    // Saves the body with the pending attachments it links (the others are dropped): files
    // first, then the page and rows in one transaction; a failed save removes the new files.
    QCoro::Task<bool> savePage(CoursePage page, QString body, QList<PendingAttachment> pending);
    // Removes the attachment's links from the page, then its row and file. A failure after the
    // page was saved says so in the message.
    QCoro::Task<bool> deleteAttachment(CoursePage page, LocalAttachment attachment);

    // Some attachment row belongs to a page that is no longer live.
    bool hasDeletedCourseAttachments() const;
    // Purges the files and rows of the deleted courses' attachments one by one; false when
    // refused or when some could not be purged (the composed text in message and notice).
    QCoro::Task<bool> cleanupDeletedCourseAttachments();

protected:
    // A new header: owner from the parent header, else the controller's owner.
    RecordMeta newMeta(const RecordMeta* parent = nullptr) const;
    void replaceSnapshot(AcademicSnapshot snapshot) { snapshot_ = std::move(snapshot); }

private:
    void readStored() override;
    QCoro::Task<bool> saveLearningPair(CourseContent content, ReviewItem item,
                                       std::optional<AiKnowledgeContext> aiOriginal);
    std::optional<SchedulePlan> prepare(const QString& semesterId, CalendarEngine::Options options);
    void patchSchedule(const SchedulePlan& plan);
    QString fingerprint(const QString& semesterId) const;

    SqliteAcademicRepository& repository_;
    LocalAttachmentStore& attachments_;
    std::optional<QString> userId_;
    const Clock& clock_;
    IdSource& ids_;
    std::shared_ptr<const CourseImportService> imports_;
    AcademicSnapshot snapshot_;
};

} // namespace velorin
