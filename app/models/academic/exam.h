/*
 * Declares the exam record and its type, with the conversions between enum, stored text and label.
 * Stored texts end up in rows, so changing one makes rows written earlier unreadable to fromMap().
 */
#pragma once

#include "models/common/record_meta.h"

#include <array>

namespace velorin {

enum class ExamType { quiz, midterm, finalExam, other };

// The list examTypeFromText() searches. A new enumerator must be added here with the size raised,
// or its rows can be written but not read back.
inline constexpr std::array<ExamType, 4> kExamTypes{ExamType::quiz, ExamType::midterm,
                                                    ExamType::finalExam, ExamType::other};

// The stored value: finalExam is stored as "final".
QString storedText(ExamType type);
QString label(ExamType type);
std::optional<ExamType> examTypeFromText(const QString& text);

// One exam of a course; start and end are UTC instants.
class Exam {
public:
    // type comes after the four texts here, unlike the column order in toMap(). Nothing checks
    // that startAt comes before endAt.
    Exam(RecordMeta meta, QString courseId, QString title, QString location, QString notes,
         ExamType type, qint64 startAt, qint64 endAt);

    static Exam fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const QString& title() const { return title_; }
    const QString& location() const { return location_; }
    const QString& notes() const { return notes_; }
    ExamType type() const { return type_; }
    qint64 startAt() const { return startAt_; }
    qint64 endAt() const { return endAt_; }

private:
    RecordMeta meta_;
    QString courseId_;
    QString title_;
    QString location_;
    QString notes_;
    ExamType type_;
    qint64 startAt_;
    qint64 endAt_;
};

} // namespace velorin
