#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/imports/course_import.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace velorin {

// Turns the timetable rows of a university fetch into a course import draft shaped like a parsed
// course template, and maps the school's courses onto the user's. Pure: reads its arguments only.
class OvuCourseImport {
public:
    // Format errors for a reply of another term or an unusable row list; row problems are issues.
    static CourseImportDraft parse(const QVariant& reply, const Semester& semester);
    // The key school and local course names are compared in.
    static QString normalizedName(const QString& text);
    // courseMap: school course code -> local course code. weekLimit: the stored week count of a
    // semester the calendar repair extends. Format error when two school codes map to one local code.
    static CourseImportDraft mapCourses(const CourseImportDraft& draft, const AcademicSnapshot& snapshot,
                                        const QString& semesterId, const QMap<QString, QString>& courseMap,
                                        std::optional<qint64> weekLimit,
                                        const QSet<QString>& preserveScheduleFor = {});
    // School codes whose slots would add rules beside a local course's existing schedule.
    static QSet<QString> scheduleReviewCourses(const CourseImportDraft& draft, const AcademicSnapshot& snapshot,
                                               const QString& semesterId,
                                               const QMap<QString, QString>& courseMap,
                                               std::optional<qint64> weekLimit);

    // A text or number as trimmed text; anything else empty.
    static QString text(const QVariant& value);
    // One line of the school's timetable cell without tags and the common entities.
    static QString plain(const QString& line);
    // Joins runs of periods the school lists as separate slots.
    static QList<ImportRow> coalesce(QList<ImportRow> rows);
};

} // namespace velorin
