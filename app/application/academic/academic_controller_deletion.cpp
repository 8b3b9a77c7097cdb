/*
 * Previews and carries out the deletion of courses and semesters, and later clears the local files
 * that such deletions leave behind. A preview yields a plan, and the matching delete method takes
 * that plan. Repository work runs in the first callback given to write, and snapshot_ is brought
 * up to date in the second. An attachment whose page is no longer in snapshot_ marks unfinished
 * cleanup, which can be tried again.
 */
#include "application/academic/academic_controller.h"

#include "data/attachments/local_attachment_store.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/academic/sqlite_course_deletion_repository.h"
#include "platform/errors.h"

#include <QSet>

namespace velorin {

std::optional<CourseDeletionPlan> AcademicController::previewCourseDeletion(const Course& course)
{
    std::optional<CourseDeletionPlan> plan;
    // A preview changes nothing in memory, so the second callback is empty. If the first one never
    // assigns plan, the caller gets an empty optional.
    write([&] { plan = repository_.courseDeletion().preview(course); }, [] {});
    return plan;
}

std::optional<CourseDeletionResult> AcademicController::deleteCourse(const CourseDeletionPlan& plan)
{
    std::optional<CourseDeletionResult> result;
    const bool done = write([&] { result = repository_.courseDeletion().deleteCourse(plan); },
                            [&] { replaceSnapshot(result->snapshot); });
    // The result may already be filled when write reports failure, so it is dropped; a filled
    // optional tells the caller that the whole write went through.
    if (!done)
        result.reset();
    return result;
}

std::optional<SemesterDeletionPlan> AcademicController::previewSemesterDeletion(const Semester& semester)
{
    std::optional<SemesterDeletionPlan> plan;
    write([&] { plan = repository_.semesterDeletion().preview(semester); }, [] {});
    return plan;
}

std::optional<SemesterDeletionResult> AcademicController::deleteSemester(const SemesterDeletionPlan& plan)
{
    std::optional<SemesterDeletionResult> result;
    const bool done = write([&] { result = repository_.semesterDeletion().deleteSemester(plan); },
                            [&] { replaceSnapshot(result->snapshot); });
    if (!done)
        result.reset();
    return result;
}

bool AcademicController::hasDeletedCourseAttachments() const
{
    QSet<QString> pages;
    for (const CoursePage& page : snapshot_.pages())
        pages.insert(page.id());
    for (const LocalAttachment& attachment : snapshot_.attachments()) {
        if (!pages.contains(attachment.coursePageId()))
            return true;
    }
    return false;
}

QCoro::Task<bool> AcademicController::cleanupDeletedCourseAttachments()
{
    if (!writable())
        co_return false;
    QSet<QString> purged;
    QStringList failures;
    const bool done = write(
        [&] {
            SqliteCourseDeletionRepository deletion = repository_.courseDeletion();
            for (const LocalAttachment& attachment : deletion.pendingAttachments()) {
                // Failures are caught for each attachment, so one file that cannot be removed does
                // not stop the others from being purged.
                try {
                    deletion.purgeAttachment(attachment, [&](const LocalAttachment& item) {
                        attachments_.removeManaged(item);
                    });
                    purged.insert(attachment.id());
                } catch (const StateError& error) {
                    failures.append(error.text());
                } catch (const std::exception&) {
                    failures.append(QStringLiteral("文件清理失败，请检查文件权限后重试。"));
                }
            }
        },
        [&] {
            // Failed attachments stay in the snapshot, so they can be found and tried again.
            QList<LocalAttachment> kept;
            for (const LocalAttachment& attachment : snapshot_.attachments()) {
                if (!purged.contains(attachment.id()))
                    kept.append(attachment);
            }
            replaceSnapshot(snapshot_.copyWith({.attachments = kept}));
        });
    // A partly failed cleanup returns false although write succeeded. With three failures the
    // message gives the number 3 but only the first reason.
    if (done && !failures.isEmpty()) {
        const QString text = QStringLiteral("课程已删除，还有 ") + QString::number(failures.size())
                             + QStringLiteral(" 个本机附件未清理。") + failures.first()
                             + QStringLiteral(" 可在「我的课程」点击「清理已删除课程附件」重试。");
        announce(text);
        co_return false;
    }
    co_return done;
}

} // namespace velorin
