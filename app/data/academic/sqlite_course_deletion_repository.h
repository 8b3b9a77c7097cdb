#pragma once

#include "data/academic/course_deletion_repository.h"

namespace velorin {

class Clock;
class Database;

// Deletion of a course over the space's open database. Preview, deletion and purge each run in
// one transaction of their own; refusals are StateErrors and change nothing.
class SqliteCourseDeletionRepository final : public CourseDeletionRepository {
public:
    // The database and clock belong to the workspace bundle and outlive the repository.
    SqliteCourseDeletionRepository(Database& database, const Clock& clock);

    CourseDeletionPlan preview(const Course& course) override;
    CourseDeletionResult deleteCourse(const CourseDeletionPlan& plan) override;
    QList<LocalAttachment> pendingAttachments() override;
    void purgeAttachment(const LocalAttachment& attachment,
                         const std::function<void(const LocalAttachment&)>& removeFile) override;

private:
    Database& database_;
    const Clock& clock_;
};

// Deletion of a semester with all its courses, on the same terms as a course deletion.
class SqliteSemesterDeletionRepository final : public SemesterDeletionRepository {
public:
    SqliteSemesterDeletionRepository(Database& database, const Clock& clock);

    SemesterDeletionPlan preview(const Semester& semester) override;
    SemesterDeletionResult deleteSemester(const SemesterDeletionPlan& plan) override;

    // The tables a semester deletion marks deleted, and those it only reads: table and condition
    // on the semester id.
    using Scope = QList<std::pair<QString, QString>>;
    static const Scope& scopes();
    static const Scope& collections();

private:
    Database& database_;
    const Clock& clock_;
};

} // namespace velorin
