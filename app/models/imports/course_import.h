#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace velorin {

// One finding about an import's input; never an exception.
class ImportIssue {
public:
    ImportIssue() = default;
    ImportIssue(QString sheet, int row, QString column, QString message)
        : sheet_(std::move(sheet)), row_(row), column_(std::move(column)), message_(std::move(message))
    {
    }

    // Sheet name, or an area name such as "文件".
    const QString& sheet() const { return sheet_; }
    // 1-based sheet row; 1 for a finding about a whole sheet, a header or the file.
    int row() const { return row_; }
    // Header text, "第 n 列", cell letters, "工作表", "单元格" or "xlsx".
    const QString& column() const { return column_; }
    const QString& message() const { return message_; }

    // The one-line form: 课程 · 第 1 行 · teacher：列名重复。
    QString text() const;

    bool operator==(const ImportIssue&) const = default;

private:
    QString sheet_;
    int row_ = 1;
    QString column_;
    QString message_;
};

// One data row of a sheet: column name → trimmed cell text, in the row's own column order.
class ImportRow {
public:
    using Entry = std::pair<QString, QString>;

    ImportRow() = default;
    // Keys are expected to be unique; a repeated key keeps its first position and its last value.
    ImportRow(int row, const QList<Entry>& values);
    // Parallel lists with unique column names (the template readers, which share one column
    // list between the rows of a sheet).
    ImportRow(int row, QStringList columns, QStringList values);

    int row() const { return row_; }
    QList<Entry> values() const;
    const QStringList& columns() const { return columns_; }
    bool contains(const QString& column) const { return columns_.contains(column); }
    // The column's text, or the empty text when the row has no such column.
    QString value(const QString& column) const;
    QString operator[](const QString& column) const { return value(column); }

    bool operator==(const ImportRow&) const = default;

private:
    int row_ = 0;
    QStringList columns_;
    QStringList values_;
};

// One planned write of a record: none before means the import creates it.
template <typename T>
struct ImportChange {
    std::optional<T> before;
    T after;

    bool isAddition() const { return !before.has_value(); }
};

// A parsed course template, or the mapped university fetch.
class CourseImportDraft {
public:
    CourseImportDraft() = default;
    CourseImportDraft(QString fileHash, QList<ImportRow> metaRows, QList<ImportRow> courseRows,
                      QList<ImportRow> ruleRows, QList<ImportIssue> issues)
        : fileHash_(std::move(fileHash)), metaRows_(std::move(metaRows)), courseRows_(std::move(courseRows)),
          ruleRows_(std::move(ruleRows)), issues_(std::move(issues))
    {
    }

    const QString& fileHash() const { return fileHash_; }
    const QList<ImportRow>& metaRows() const { return metaRows_; }
    const QList<ImportRow>& courseRows() const { return courseRows_; }
    const QList<ImportRow>& ruleRows() const { return ruleRows_; }
    const QList<ImportIssue>& issues() const { return issues_; }

    // The normalised digest of the rows' values (computed on each call): rows sorted by their
    // key columns, each row's columns in its own order; file hash, row numbers and issues left out.
    QString digest() const;

    bool operator==(const CourseImportDraft&) const = default;

private:
    QString fileHash_;
    QList<ImportRow> metaRows_;
    QList<ImportRow> courseRows_;
    QList<ImportRow> ruleRows_;
    QList<ImportIssue> issues_;
};

} // namespace velorin
