/*
 * Maps exam types to stored text and display labels, and exams to rows and back. Reading a type is
 * the reverse of storedText(): examTypeFromText() tries each listed type and compares its stored
 * text, so there is no second table to keep in step. fromMap() depends on that lookup and reports
 * a type it can't match.
 */
#include "models/academic/exam.h"

#include "models/common/row_fields.h"

namespace velorin {

QString storedText(ExamType type)
{
    switch (type) {
    case ExamType::quiz: return QStringLiteral("quiz");
    case ExamType::midterm: return QStringLiteral("midterm");
    case ExamType::finalExam: return QStringLiteral("final");
    case ExamType::other: return QStringLiteral("other");
    }
    // Reached just for a value outside the enumerators, such as one made by a cast; it gives a
    // null QString.
    return {};
}

// Display text, which examTypeFromText() does not accept.
QString label(ExamType type)
{
    switch (type) {
    case ExamType::quiz: return QStringLiteral("测验");
    case ExamType::midterm: return QStringLiteral("期中考试");
    case ExamType::finalExam: return QStringLiteral("期末考试");
    case ExamType::other: return QStringLiteral("其他考试");
    }
    return {};
}

// The match is exact: "final" gives finalExam, while "Final" and "finalExam" give nullopt.
std::optional<ExamType> examTypeFromText(const QString& text)
{
    for (ExamType type : kExamTypes) {
        if (storedText(type) == text)
            return type;
    }
    return std::nullopt;
}

Exam::Exam(RecordMeta meta, QString courseId, QString title, QString location, QString notes,
           ExamType type, qint64 startAt, qint64 endAt)
    : meta_(std::move(meta)), courseId_(std::move(courseId)), title_(std::move(title)),
      location_(std::move(location)), notes_(std::move(notes)), type_(type), startAt_(startAt),
      endAt_(endAt)
{
}

Exam Exam::fromMap(const RowMap& row)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    const std::optional<ExamType> type = examTypeFromText(fields::text(row, "exam_type"));
    // Stops an unmatched type before it is dereferenced below.
    if (!type)
        fields::invalidField("exam_type");
    return Exam(std::move(meta), fields::text(row, "course_id"), fields::text(row, "title"),
                fields::text(row, "location"), fields::text(row, "notes"), *type,
                fields::instant(row, "start_at"), fields::instant(row, "end_at"));
}

RowMap Exam::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("title"), title_);
    row.insert(QStringLiteral("exam_type"), storedText(type_));
    row.insert(QStringLiteral("start_at"), startAt_);
    row.insert(QStringLiteral("end_at"), endAt_);
    row.insert(QStringLiteral("location"), location_);
    row.insert(QStringLiteral("notes"), notes_);
    return row;
}

} // namespace velorin
