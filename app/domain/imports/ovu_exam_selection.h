#pragma once

#include "domain/imports/ovu_exam_import.h"

#include <QHash>
#include <QMap>

namespace velorin {

// The user's choices for the fetched exams: per row the local course and what to do ("skip",
// "new" or the id of an existing exam). The defaults never overwrite a kept exam silently.
class OvuExamSelection {
public:
    static inline const QString kSkip = QStringLiteral("skip");
    static inline const QString kNew = QStringLiteral("new");

    // courseNames: local course code -> course name, the courses exams may be assigned to.
    OvuExamSelection(AcademicSnapshot snapshot, QString semesterId, OvuExamResult result,
                     QMap<QString, QString> courseNames);

    const OvuExamResult& result() const { return result_; }
    const QMap<QString, QString>& courseNames() const { return courseNames_; }
    // Row key -> chosen local course code (empty: not imported), and row key -> target.
    QHash<QString, QString> courses;
    QHash<QString, QString> targets;

    QList<Exam> existing(const OvuExamRow& row) const;
    bool compatible(const Exam& exam, const OvuExamRow& row) const;
    bool canCreate(const OvuExamRow& row) const;
    void resetTarget(const OvuExamRow& row);
    QStringList notices() const;
    QList<SchoolExamInput> selected() const;

private:
    const Course* chosenCourse(const OvuExamRow& row) const;
    bool imported(const OvuExamRow& row) const;

    AcademicSnapshot snapshot_;
    QString semesterId_;
    OvuExamResult result_;
    QMap<QString, QString> courseNames_;
};

} // namespace velorin
