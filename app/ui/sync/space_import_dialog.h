#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velorin {

class SpaceImportPreview;

// The preview of a first import into an empty account space: the target, the records per table,
// the total and the attachment files. Only its buttons answer; a click beside it keeps it open.
//
// Keys: "space-import-preview" (the dialog), "space-import-title", "space-import-target",
// "space-import-table-<table>", "space-import-total", "space-import-attachments",
// "space-import-missing", "space-import-cancel", "confirm-space-import".
class SpaceImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // backup: the preview of an offline backup; otherwise of a copy of the offline space.
    SpaceImportPreviewDialog(const SpaceImportPreview& preview, bool backup, const QString& target,
                             QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Every text of the body in its order.
    QStringList bodyTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addText(QVBoxLayout* body, const QString& text, const QString& key = QString(), bool hint = false);

    QWidget* bodyWidget_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// Shows the preview over the context's window; true only when the user confirmed.
QCoro::Task<bool> confirmSpaceImport(QWidget* context, const SpaceImportPreview& preview, bool backup,
                                     QString target);

} // namespace velorin
