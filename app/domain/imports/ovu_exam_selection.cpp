/*
 * Holds the decision for each fetched exam: which local course it belongs to, and whether it is
 * skipped, created or laid over a stored exam. The constructor sets defaults from course names and
 * the snapshot, and the two public maps can then be edited by row key. A target depends on the
 * course, so resetTarget has to run again after a course changes. In the end the rows split in
 * two: those to import become inputs for OvuExamImport::merge, and the others are explained as
 * notices.
 */
#include "domain/imports/ovu_exam_selection.h"

#include "domain/imports/ovu_course_import.h"

#include <utility>

namespace velorin {

namespace {

bool hasLine(const QString& notes, const QString& line)
{
    return notes.split(QLatin1Char('\n')).contains(line);
}

} // namespace

OvuExamSelection::OvuExamSelection(AcademicSnapshot snapshot, QString semesterId, OvuExamResult result,
                                   QMap<QString, QString> courseNames)
    : snapshot_(std::move(snapshot)), semesterId_(std::move(semesterId)), result_(std::move(result)),
      courseNames_(std::move(courseNames))
{
    for (const OvuExamRow& row : result_.rows) {
        QString chosen;
        if (row.usable()) {
            int matches = 0;
            for (auto it = courseNames_.cbegin(); it != courseNames_.cend(); ++it) {
                if (OvuCourseImport::normalizedName(it.value()) == row.courseName) {
                    ++matches;
                    chosen = it.key();
                }
            }
            // Only a unique name match is accepted; with two courses of the same normalized name
            // the row stays unassigned and the user has to pick.
            if (matches != 1)
                chosen.clear();
        }
        // The course must be stored first, because resetTarget reads it from the map.
        courses.insert(row.key, chosen);
        resetTarget(row);
    }
}

const Course* OvuExamSelection::chosenCourse(const OvuExamRow& row) const
{
    const QString code = courses.value(row.key);
    if (code.isEmpty())
        return nullptr;
    for (const Course& course : snapshot_.courses()) {
        if (course.semesterId() == semesterId_ && course.code() == code)
            return &course;
    }
    return nullptr;
}

// Without a chosen course the search runs with an empty course id, so an earlier import can still
// be found by its id or marker.
QList<Exam> OvuExamSelection::existing(const OvuExamRow& row) const
{
    const Course* course = chosenCourse(row);
    return OvuExamImport::candidates(snapshot_, semesterId_, course ? course->id() : QString(), row);
}

// An exam whose course is not in the snapshot counts as incompatible, as does any exam while the
// row has no course.
bool OvuExamSelection::compatible(const Exam& exam, const OvuExamRow& row) const
{
    if (!exam.meta().isLive() || exam.type() != row.type)
        return false;
    const QString code = courses.value(row.key);
    for (const Course& course : snapshot_.courses()) {
        if (course.id() == exam.courseId())
            return !code.isEmpty() && course.semesterId() == semesterId_ && course.code() == code;
    }
    return false;
}

// A new exam would get the id derived from the marker, so an earlier import of this row rules it
// out. Other exams of the same course and kind do not.
bool OvuExamSelection::canCreate(const OvuExamRow& row) const
{
    const QString id = OvuExamImport::identity(semesterId_, row.marker());
    for (const Exam& exam : existing(row)) {
        if (exam.id() == id || hasLine(exam.notes(), row.marker()))
            return false;
    }
    return true;
}

void OvuExamSelection::resetTarget(const OvuExamRow& row)
{
    if (!row.usable() || courses.value(row.key).isEmpty()) {
        targets.insert(row.key, kSkip);
        return;
    }
    const QList<Exam> found = existing(row);
    if (found.isEmpty()) {
        targets.insert(row.key, kNew);
        return;
    }
    // Several candidates, or one that does not fit, fall through to skip, since picking one would
    // be a guess.
    if (found.size() == 1 && compatible(found.first(), row)) {
        const Exam& exam = found.first();
        // A kept exam with other times is never overwritten by default.
        const bool ours = hasLine(exam.notes(), row.marker());
        const bool otherTimes = exam.startAt() != *row.start || exam.endAt() != *row.end;
        // Take a row for 08:00-10:00: an exam without the marker or derived id at 09:00-11:00 is
        // skipped, one at 08:00-10:00 is targeted, and an earlier import is targeted even if its
        // times moved.
        if (!ours && exam.id() != OvuExamImport::identity(semesterId_, row.marker()) && otherTimes)
            targets.insert(row.key, kSkip);
        else
            targets.insert(row.key, exam.id());
        return;
    }
    targets.insert(row.key, kSkip);
}

// A row without an entry in targets counts as skipped.
bool OvuExamSelection::imported(const OvuExamRow& row) const
{
    return row.usable() && !courses.value(row.key).isEmpty() && targets.value(row.key, kSkip) != kSkip;
}

QStringList OvuExamSelection::notices() const
{
    QStringList lines = result_.notices;
    for (const OvuExamRow& row : result_.rows) {
        if (imported(row))
            continue;
        // A row without a problem can land here because it was skipped or has no course; it then
        // gets the general sentence.
        lines.append(row.courseName + QStringLiteral(" · ") + label(row.type) + QStringLiteral("：")
                     + row.problem.value_or(QStringLiteral("本次保留原考试，未选入导入")) + QStringLiteral("。教务原文：")
                     + (row.timeText.isEmpty() ? QStringLiteral("未公布") : row.timeText) + QStringLiteral("；地点：")
                     + row.room + QStringLiteral("；座位：") + row.seat);
    }
    return lines;
}

QList<SchoolExamInput> OvuExamSelection::selected() const
{
    QList<SchoolExamInput> inputs;
    for (const OvuExamRow& row : result_.rows) {
        if (!imported(row))
            continue;
        const QString target = targets.value(row.key);
        // Start and end may be dereferenced because imported requires a usable row, which has
        // both. "new" is passed on as no target, and merge then derives the id from the marker.
        inputs.append(SchoolExamInput{row.marker(), courses.value(row.key), row.room, row.detail(), row.type,
                                      *row.start, *row.end,
                                      target == kNew ? std::nullopt : std::optional<QString>(target)});
    }
    return inputs;
}

} // namespace velorin
