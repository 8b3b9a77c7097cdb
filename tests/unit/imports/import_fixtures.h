/*
 * Builds small course and personal-schedule workbooks in memory, together with the issue texts and
 * printers the import tests rely on. Each sheet function returns a fresh sheet, and the two
 * workbook functions join a meta sheet with its data sheets, so a test can take the whole or swap
 * one sheet. Row 1 holds the column names and data starts at row 2, which is why expected row
 * numbers begin at 2.
 */
#pragma once

#include "models/imports/course_import.h"
#include "support/xlsx_builder.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <ostream>

namespace velorin {

// GoogleTest finds PrintTo by argument-dependent lookup, so it must live in the namespace of
// ImportIssue. ovu_rows.h defines the same function, so one source file cannot include both
// headers.
inline void PrintTo(const ImportIssue& issue, std::ostream* os)
{
    *os << issue.text().toStdString();
}

inline void PrintTo(const ImportRow& row, std::ostream* os)
{
    *os << "row " << row.row() << " {";
    for (const auto& [key, value] : row.values())
        *os << key.toStdString() << "=" << value.toStdString() << "; ";
    *os << "}";
}

} // namespace velorin

namespace velorin::test {

inline ImportIssue fileIssue(const QString& message)
{
    return ImportIssue(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), message);
}

inline const QString kDamaged = QStringLiteral("文件损坏或不是有效的 .xlsx，请用 Excel 重新另存为 .xlsx。");
inline const QString kCourseTextOnly =
    QStringLiteral("此字段必须是文本；日期使用 YYYY-MM-DD 文本，编号和周次也请设为文本后重新输入。");
// Differs from the course text in one phrase: it names times where that one names week numbers.
inline const QString kPersonalTextOnly =
    QStringLiteral("此字段必须是文本；日期使用 YYYY-MM-DD 文本，编号和时间也请设为文本后重新输入。");

inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline XSheet courseMetaSheet()
{
    XSheet sheet{QStringLiteral("模板信息"), {}, {}, {}};
    sheet.row(1, {"key", "value"})
        .row(2, {"template_type", "course"})
        .row(3, {"template_version", XCell::number("1")})
        .row(4, {"semester_name", "2026 秋季学期"})
        .row(5, {"week1_monday", "2026-09-07"})
        .row(6, {"timezone", "Asia/Shanghai"});
    return sheet;
}

inline XSheet courseSheet()
{
    XSheet sheet{QStringLiteral("课程"), {}, {}, {}};
    sheet.row(1, {"course_code", "course_name", "teacher", "color"})
        .row(2, {"MATH101", "高等数学", "王老师", "#3366CC"})
        .row(3, {"PHY102", "大学物理", XCell{}, XCell{}});
    return sheet;
}

// Whole numbers come as a number cell 1, as the text 3 and as a number cell spelt 3.0.
inline XSheet ruleSheet()
{
    XSheet sheet{QStringLiteral("上课规则"), {}, {}, {}};
    sheet.row(1, {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks", "session_type",
                  "location"})
        .row(2, {"R1", "MATH101", XCell::number("1"), XCell::number("1"), XCell::number("2"), "1-16", "lecture",
                 "教一 101"})
        .row(3, {"R2", "PHY102", "3", XCell::number("3.0"), XCell::number("4"), "1-3,5", "lab", XCell{}});
    return sheet;
}

inline XlsxBuilder courseWorkbook()
{
    XlsxBuilder builder;
    builder.add(courseMetaSheet()).add(courseSheet()).add(ruleSheet());
    return builder;
}

inline XSheet personalMetaSheet()
{
    XSheet sheet{QStringLiteral("模板信息"), {}, {}, {}};
    sheet.row(1, {"key", "value"})
        .row(2, {"template_type", "schedule"})
        .row(3, {"template_version", XCell::number("1")})
        .row(4, {"timezone", "Asia/Shanghai"});
    return sheet;
}

inline QList<XCell> personalHeader()
{
    // The order matters to callers: mid(0, 8) drops exactly notes, the last of the nine.
    return {"rule_key", "title", "weekday", "valid_from", "valid_until", "start_time", "end_time", "end_day_offset",
            "notes"};
}

inline XSheet personalRuleSheet()
{
    // The night rule crosses midnight: 22:00 to 06:00 with an end_day_offset of 1, given as text,
    // while the gym rule gives its 0 as a number cell.
    XSheet sheet{QStringLiteral("个人安排"), {}, {}, {}};
    sheet.row(1, personalHeader())
        .row(2, {"gym", "健身", XCell::number("1"), "2026-09-21", "2026-10-18", "18:00", "19:30", XCell::number("0"),
                 "带毛巾"})
        .row(3, {"night", "夜班", "5", "2026-09-21", "2026-10-18", "22:00", "06:00", "1", XCell{}});
    return sheet;
}

inline XlsxBuilder personalWorkbook()
{
    XlsxBuilder builder;
    builder.add(personalMetaSheet()).add(personalRuleSheet());
    return builder;
}

} // namespace velorin::test
