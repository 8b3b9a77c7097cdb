#pragma once

#include "platform/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace velorin {

// The program's open and save dialogs on QFileDialog, over the given window: opened with
// open() and awaited, never exec(). Type groups become name filters ("课程附件 (*.pdf *.png …)").
class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* window) : window_(window) {}

    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) override;
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups, QString confirmText) override;
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggestedName) override;

    static QStringList nameFilters(const QList<FileTypeGroup>& groups);

private:
    QPointer<QWidget> window_;
};

} // namespace velorin
