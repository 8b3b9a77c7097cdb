#pragma once

#include "models/attachments/local_attachment.h"

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;

// "管理附件": every local attachment of a course's page, also those the text no longer links,
// whether the text still uses each one and the size of its file, with deletion through the
// academic controller. Rebuilds whenever the controller notifies; cannot be dismissed while
// busy.
//
// Keys: "attachment-<id>" (card), "delete-attachment-<id>", "confirm-delete-attachment",
// "attachment-manager-reload", "attachment-manager-close", "attachment-manager-message",
// "attachment-manager-notice", "attachment-manager-stale".
class CourseAttachmentManager : public QDialog {
    Q_OBJECT

public:
    CourseAttachmentManager(AcademicController& academic, QString courseId, QWidget* parent = nullptr);

    // Opens the manager over the parent and completes when it is closed.
    static QCoro::Task<> manage(QWidget* parent, AcademicController& academic, QString courseId);

    static QString sizeLabel(qint64 bytes);

    QCoro::Task<> refresh();
    QCoro::Task<> remove(LocalAttachment attachment);
    bool busy() const;
    const std::optional<QString>& notice() const { return notice_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A finished size query: the size, none when the file is missing; failed when unreadable.
    struct Size {
        std::optional<qint64> bytes;
        bool failed = false;
    };

    void rebuild();
    QWidget* card(const LocalAttachment& attachment, bool referenced);
    Size sizeOf(const LocalAttachment& attachment);

    QPointer<AcademicController> academic_;
    QString courseId_;
    QHash<QString, Size> sizes_;
    bool working_ = false;
    bool confirming_ = false;
    bool stale_ = false;
    std::optional<QString> notice_;

    QVBoxLayout* content_;
    QWidget* list_ = nullptr;
    QPushButton* reload_;
    QPushButton* close_;
};

} // namespace velorin
