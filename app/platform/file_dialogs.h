#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

// One entry of a file dialog's type filter: a label and the extensions it offers (without dot).
// The system type identifiers are kept for the record; the dialogs here filter by extension.
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    QStringList typeIdentifiers;
};

// The program's open and save dialogs. The screens install the real ones at start; until then
// (and in tests without a fake) every dialog answers as if cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen file's absolute path, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) = 0;
    // The same with the text of the dialog's confirm button (empty: the dialog's own). Dialogs
    // without a button of their own answer as the plain openFile.
    virtual QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups, QString confirmText)
    {
        Q_UNUSED(confirmText);
        return openFile(std::move(groups));
    }
    virtual QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggestedName) = 0;

    static FileDialogs& instance();
    // Replaces the dialogs; null restores the ones that always cancel.
    static void install(std::shared_ptr<FileDialogs> dialogs);
};

} // namespace velorin
