/*
 * Answers each open or save request with a fresh Qt file dialog and hands back the chosen path, or
 * nothing. The public requests set up a dialog from newDialog() and pass it to ask(), which shows
 * it through openDialog() and suspends until it ends.
 */
#include "ui/widgets/qt_file_dialogs.h"

#include "platform/private_files.h"
#include "ui/widgets/open_dialog.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace velorin {

namespace {

// Every dialog is made here, after Qt's own settings file is made private.
QFileDialog* newDialog(QWidget* window)
{
    keepQtSettingsPrivate();
    return new QFileDialog(window, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QCoro::Task<std::optional<QString>> ask(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    // Lives in the coroutine's frame, so the lambda's reference to it stays valid while this
    // function is suspended.
    std::optional<QString> chosen;
    // Read the answer before openDialog deletes the dialog.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& file) { chosen = file; });
    auto opened = openDialog(dialog);
    const int result = co_await opened;
    // An accepted dialog that named no file counts as cancelled.
    if (result != QDialog::Accepted || !chosen || chosen->isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

} // namespace

QStringList QtFileDialogs::nameFilters(const QList<FileTypeGroup>& groups)
{
    QStringList filters;
    for (const FileTypeGroup& group : groups) {
        QStringList patterns;
        for (const QString& extension : group.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        // The label "Images" with the extensions png and jpg becomes "Images (*.png *.jpg)", the
        // form QFileDialog reads its patterns from.
        filters.append(group.label + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QList<FileTypeGroup> groups)
{
    // An empty confirm text leaves the dialog's accept button with its default label.
    return openFile(std::move(groups), QString());
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QList<FileTypeGroup> groups, QString confirmText)
{
    auto* dialog = newDialog(window_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters(groups));
    if (!confirmText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, confirmText);
    auto asking = ask(dialog);
    co_return co_await asking;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QList<FileTypeGroup> groups, QString suggestedName)
{
    auto* dialog = newDialog(window_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters(groups));
    // Completes a name typed without a suffix. It is the first extension of the first group, and
    // picking another filter does not change it here.
    if (!groups.isEmpty() && !groups.first().extensions.isEmpty())
        dialog->setDefaultSuffix(groups.first().extensions.first());
    dialog->selectFile(suggestedName);
    auto asking = ask(dialog);
    co_return co_await asking;
}

} // namespace velorin
