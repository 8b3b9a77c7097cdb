#pragma once

#include "data/attachments/app_file_export.h"
#include "models/academic/semester.h"
#include "models/academic/semester_period.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace velorin {

// A workbook the user picked: its file name and all of its bytes (at most 10 MB).
struct PickedCourseWorkbook {
    QString name;
    QByteArray bytes;
};

// Picks filled course timetables and saves the course template personalised for a semester.
// Stateless; UI thread only. Failures are FormatErrors with their sentence.
class CourseImportFiles {
public:
    static constexpr qint64 maxBytes = 10'485'760;
    static const QString& assetPath();
    static const QString& suggestedName();
    static QList<FileTypeGroup> fileTypes();

    explicit CourseImportFiles(AppFileExport exports = {}) : exports_(exports) {}

    // None when the user cancelled the dialog.
    QCoro::Task<std::optional<PickedCourseWorkbook>> pick() const;
    // True when written, false when the save dialog was cancelled.
    QCoro::Task<bool> saveTemplate(Semester semester, QList<SemesterPeriod> periods) const;
    static QByteArray personalize(const QByteArray& bytes, const Semester& semester,
                                  const QList<SemesterPeriod>& periods);

private:
    AppFileExport exports_;
};

} // namespace velorin
