#pragma once

#include "models/imports/course_import.h"

namespace velorin {

// A parsed personal-schedule template.
class PersonalScheduleImportDraft {
public:
    PersonalScheduleImportDraft() = default;
    PersonalScheduleImportDraft(QString fileHash, QList<ImportRow> metaRows, QList<ImportRow> ruleRows,
                                QList<ImportIssue> issues)
        : fileHash_(std::move(fileHash)), metaRows_(std::move(metaRows)), ruleRows_(std::move(ruleRows)),
          issues_(std::move(issues))
    {
    }

    const QString& fileHash() const { return fileHash_; }
    const QList<ImportRow>& metaRows() const { return metaRows_; }
    const QList<ImportRow>& ruleRows() const { return ruleRows_; }
    const QList<ImportIssue>& issues() const { return issues_; }

    // The normalised digest of the rows' values (computed on each call): each row's columns in
    // ascending key order, rows sorted by key and by rule_key; file hash, row numbers and issues
    // left out.
    QString digest() const;

    bool operator==(const PersonalScheduleImportDraft&) const = default;

private:
    QString fileHash_;
    QList<ImportRow> metaRows_;
    QList<ImportRow> ruleRows_;
    QList<ImportIssue> issues_;
};

} // namespace velorin
