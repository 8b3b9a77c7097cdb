#pragma once

#include "data/space_workers.h"
#include "models/academic/academic_snapshot.h"

#include <QList>

#include <functional>
#include <memory>

namespace velorin {

class Clock;
class Database;
class IdSource;
struct CourseImportPlan;
class SchedulePlan;
class SqlExecutor;
class SqliteCourseDeletionRepository;
class SqliteSemesterDeletionRepository;
class Transaction;
struct AiKnowledgeContext;
struct AiReviewContext;

// The SQLite store of the academic domain of one open data space. Every operation runs in one
// transaction of its own: it re-reads what its decision depends on, re-checks owner, links,
// archive state and revisions there, and only then writes. A refusal is a StateError with one
// Chinese sentence; the transaction rolls back and nothing is stored. Database and file errors
// propagate unchanged. Used on the UI thread only.
class SqliteAcademicRepository {
public:
    // The database belongs to the workspace bundle and outlives the repository.
    explicit SqliteAcademicRepository(Database& database);
    SqliteAcademicRepository(Database& database, const Clock& clock);
    // ids names the import batches.
    SqliteAcademicRepository(Database& database, const Clock& clock, IdSource& ids);

    Database& database() const { return database_; }

    // The whole academic state, read in one transaction.
    AcademicSnapshot load();
    // The same read inside a transaction the caller opened.
    static AcademicSnapshot load(const SqlExecutor& transaction);
    // The same read through the space's workers, off the window's thread where the file allows
    // it (SpaceWorkers).
    QCoro::Task<AcademicSnapshot> loadOffThread();
    // Completes once no read of loadOffThread runs any more.
    QCoro::Task<> settle();

    // The semester with its complete period table; a timing change of a semester that already
    // has scheduling data is refused (it goes through a schedule plan).
    void saveSemester(const Semester& semester, const QList<SemesterPeriod>& periods);
    // A course; a new course comes with its empty page.
    void saveCourse(const Course& course, const std::optional<CoursePage>& newPage = std::nullopt);
    // The new version of a page with the attachment rows added by this edit (files written).
    void savePage(const CoursePage& page, const QList<LocalAttachment>& added);
    // Removes every reference to the attachment from the stored page body; answers the page
    // as stored afterwards.
    CoursePage detachAttachment(const CoursePage& page, const LocalAttachment& attachment);
    // Deletes the attachment's file (through removeFile) and then its row: the second half of
    // deleting one attachment of a live page. Attachments of deleted courses are purged through
    // courseDeletion() instead, with that repository's own checks and texts.
    void purgeAttachment(const LocalAttachment& attachment,
                         const std::function<void(const LocalAttachment&)>& removeFile);
    // New deletion repositories over the same database on every call.
    SqliteCourseDeletionRepository courseDeletion() const;
    SqliteSemesterDeletionRepository semesterDeletion() const;
    // Some course page body, live or deleted, still links to the attachment.
    static bool referencedByAnyPage(const SqlExecutor& transaction, const QString& attachmentId);
    // Writes a confirmed schedule plan after re-checking it against the stored state.
    void applySchedule(const SchedulePlan& plan);
    // Writes a prepared course import after re-checking it against the stored state.
    void applyImport(const CourseImportPlan& plan, const QString& fileName);

    // A knowledge point with its review item (new, edited or both deleted); with an assistant
    // context only the exact new pair the proposal allows.
    void saveLearning(const CourseContent& content, const ReviewItem& review,
                      const AiKnowledgeContext* aiContext = nullptr);
    // A review item alone; with an assistant context only the shown status change.
    void saveReview(const ReviewItem& review, const AiReviewContext* aiContext = nullptr);
    // An exam (or its deleted copy), refused when its semester's revision moved on since
    // semesterRevision was read.
    void saveExam(const Exam& exam, qint64 semesterRevision);

private:
    static void writeSemester(Transaction& tx, const Semester& semester,
                              const QList<SemesterPeriod>& periods);
    static void checkSchoolCalendar(const AcademicSnapshot& snapshot, const CourseImportPlan& plan);
    static CoursePage currentPage(Transaction& tx, const QString& pageId);
    static LocalAttachment currentAttachment(Transaction& tx, const LocalAttachment& attachment);

    Database& database_;
    const Clock& clock_;
    IdSource& ids_;
    // Made on the first read that needs them.
    std::unique_ptr<SpaceWorkers> workers_;
};

} // namespace velorin
