/*
 * Lists, prepares, saves and deletes the exams held in snapshot_. An edit takes two steps:
 * prepareExam turns form text into a checked Exam, and saveExam checks it again, because the data
 * may change between the two. Revisions of the exam and of its semester are compared to refuse
 * stale edits. Deleting uses the same save path, with a row marked as deleted.
 */
#include "application/academic/academic_controller.h"

#include "domain/academic/school_time.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <algorithm>

namespace velorin {

namespace {

const QString kRestoreCourse = QStringLiteral("请先恢复学期和课程再编辑考试。");

} // namespace

QList<Exam> AcademicController::exams() const
{
    QList<Exam> result;
    for (const Exam& item : snapshot_.exams()) {
        if (item.meta().isLive())
            result.append(item);
    }
    return result;
}

QList<Exam> AcademicController::courseExams(const QString& courseId) const
{
    QList<Exam> result;
    for (const Exam& item : snapshot_.exams()) {
        if (item.meta().isLive() && item.courseId() == courseId)
            result.append(item);
    }
    // Exams that start at the same instant are ordered by id, so the result does not depend on
    // their place in the snapshot.
    std::stable_sort(result.begin(), result.end(), [](const Exam& a, const Exam& b) {
        if (a.startAt() != b.startAt())
            return a.startAt() < b.startAt();
        return QString::compare(a.id(), b.id()) < 0;
    });
    return result;
}

std::optional<Exam> AcademicController::exam(const QString& examId) const
{
    // Deleted exams are skipped, so callers see a deleted exam as one that does not exist.
    for (const Exam& item : snapshot_.exams()) {
        if (item.id() == examId && item.meta().isLive())
            return item;
    }
    return std::nullopt;
}

std::optional<Exam> AcademicController::prepareExam(const ExamEdit& edit)
{
    if (!writable())
        return std::nullopt;
    const std::optional<Course> owner = course(edit.courseId);
    if (!owner || isArchived(*owner)) {
        refuse(kRestoreCourse);
        return std::nullopt;
    }
    const Semester term = *semester(owner->semesterId());
    // The times below are resolved in the semester's time zone, so a form opened under older
    // semester settings is refused.
    if (term.meta().revision() != edit.semesterRevision) {
        refuse(QStringLiteral("学期设置已变化，请重新打开考试窗口。"));
        return std::nullopt;
    }
    if (edit.existing) {
        // The exam must still be live, unchanged since the form was opened, and in the same
        // course; an edit cannot move it to another course.
        const std::optional<Exam> stored = exam(edit.existing->id());
        if (!stored || stored->meta().revision() != edit.existing->meta().revision()
            || edit.existing->courseId() != edit.courseId) {
            refuse(QStringLiteral("考试已变化或已删除，请重新打开。"));
            return std::nullopt;
        }
    }
    // saveExam accepts an edit only at one revision above the stored exam, and a new exam only at
    // revision 1, so the header made here must keep to that.
    const RecordMeta header =
        edit.existing ? edit.existing->meta().revised(clock_.now()) : newMeta(&owner->meta());
    try {
        const qint64 start = SchoolTime::resolve(trimText(edit.startDate), trimText(edit.startTime),
                                                 term.timezone());
        const qint64 end = SchoolTime::resolve(trimText(edit.endDate), trimText(edit.endTime),
                                               term.timezone());
        const Exam result(header, edit.courseId, trimText(edit.title), trimText(edit.location),
                          trimText(edit.notes), edit.type, start, end);
        ExamValidation::check(result);
        clearMessage();
        return result;
    } catch (const FormatError& error) {
        refuse(error.text());
        return std::nullopt;
    }
}

QCoro::Task<bool> AcademicController::saveExam(Exam item, qint64 semesterRevision)
{
    const std::optional<Course> owner = course(item.courseId());
    if (!owner || isArchived(*owner))
        co_return refuse(kRestoreCourse);
    const std::optional<Semester> term = semester(owner->semesterId());
    const std::optional<Exam> stored = exam(item.id());
    // With a stored exam at revision 4, only revision 5 for the same course fits. If that exam was
    // deleted meanwhile, the lookup finds nothing and revision 5 is refused, because an unknown id
    // must arrive live at revision 1.
    const bool fits = stored ? item.meta().revision() == stored->meta().revision() + 1
                                   && item.courseId() == stored->courseId()
                             : item.meta().revision() == 1 && item.meta().isLive();
    if (!term || term->meta().revision() != semesterRevision || !fits)
        co_return refuse(QStringLiteral("考试或学期设置已变化，请重新打开。"));
    try {
        ExamValidation::check(item);
    } catch (const FormatError& error) {
        co_return refuse(error.text());
    }
    co_return write([&] { repository_.saveExam(item, semesterRevision); },
                    [&] {
                        // Replaces the exam or adds it if new. It ends up last, so snapshot order
                        // says nothing about start times.
                        QList<Exam> all;
                        for (const Exam& other : snapshot_.exams()) {
                            if (other.id() != item.id())
                                all.append(other);
                        }
                        all.append(item);
                        snapshot_ = snapshot_.copyWith({.exams = all});
                    });
}

QCoro::Task<bool> AcademicController::deleteExam(Exam item)
{
    const qint64 now = clock_.now();
    RowMap row = item.toMap();
    for (const auto& [key, value] : item.meta().revised(now).toMap())
        row.insert(key, value);
    // Set after the header fields are copied in, so that none of them can overwrite it.
    row.insert(QStringLiteral("deleted_at"), now);
    const Exam deleted = Exam::fromMap(row);
    const std::optional<Course> owner = course(item.courseId());
    const std::optional<Semester> term = owner ? semester(owner->semesterId()) : std::nullopt;
    if (!term)
        co_return refuse(QStringLiteral("找不到考试所属学期。"));
    // The deleted row carries the next revision, so saveExam takes it only if the caller's exam
    // was still current.
    auto saved = saveExam(deleted, term->meta().revision());
    co_return co_await saved;
}

} // namespace velorin
