#pragma once

#include "data/attachments/app_file_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace velorin {

// A workbook the user picked: its file name and all of its bytes (at most 10 MB).
struct PickedPersonalWorkbook {
    QString name;
    QByteArray bytes;
};

// Picks filled personal schedule workbooks and saves the personal template with the user's zone
// and the next four weeks as example dates. Stateless; UI thread only.
class PersonalScheduleImportFiles {
public:
    static const QString& assetPath();
    static const QString& suggestedName();
    static QList<FileTypeGroup> fileTypes();

    explicit PersonalScheduleImportFiles(AppFileExport exports = {}) : exports_(exports) {}

    QCoro::Task<std::optional<PickedPersonalWorkbook>> pick() const;
    QCoro::Task<bool> saveTemplate(QString zone, qint64 now) const;
    static QByteArray personalize(const QByteArray& bytes, const QString& zone, qint64 now);

private:
    AppFileExport exports_;
};

} // namespace velorin
