#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/attachments/local_attachment.h"
#include "models/tasks/velo_task.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace velorin {

// Live rows per table of a deletion scope, in the order of the scope's tables.
using DeletionCounts = QList<std::pair<QString, qint64>>;

// The previewed scope of a course deletion: counts to show and the digest of every row read.
struct CourseDeletionPlan {
    Course course;
    QString digest;
    DeletionCounts counts;
};

struct SemesterDeletionPlan {
    Semester semester;
    QString digest;
    // The semester's live courses, in order of id.
    QList<Course> courses;
    DeletionCounts counts;
};

// The academic data and the live tasks re-read inside the deletion's transaction.
struct CourseDeletionResult {
    AcademicSnapshot snapshot;
    QList<VeloTask> tasks;
};

struct SemesterDeletionResult {
    AcademicSnapshot snapshot;
    QList<VeloTask> tasks;
};

// The count of a table in a plan, 0 when it is not there.
qint64 deletionCount(const DeletionCounts& counts, const QString& table);

// Two-phase deletion of a course subtree: preview, then a soft deletion that goes ahead only while
// the previewed rows are unchanged; afterwards the attachment files of deleted pages are purged.
class CourseDeletionRepository {
public:
    virtual ~CourseDeletionRepository() = default;
    virtual CourseDeletionPlan preview(const Course& course) = 0;
    virtual CourseDeletionResult deleteCourse(const CourseDeletionPlan& plan) = 0;
    // Attachments whose course page and course are both deleted, in order of id.
    virtual QList<LocalAttachment> pendingAttachments() = 0;
    // Deletes the file through removeFile and then the row of one pending attachment.
    virtual void purgeAttachment(const LocalAttachment& attachment,
                                 const std::function<void(const LocalAttachment&)>& removeFile) = 0;
};

class SemesterDeletionRepository {
public:
    virtual ~SemesterDeletionRepository() = default;
    virtual SemesterDeletionPlan preview(const Semester& semester) = 0;
    virtual SemesterDeletionResult deleteSemester(const SemesterDeletionPlan& plan) = 0;
};

} // namespace velorin
