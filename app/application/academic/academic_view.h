#pragma once

#include "application/academic/academic_controller.h"
#include "application/workspace/space_controller.h"
#include "data/attachments/local_attachment_store.h"
#include "data/academic/sqlite_academic_repository.h"

#include <optional>

namespace velorin {

class Database;

// Attachment files of a space until the attachment store exists: nothing is stored, and any
// attempt to add a file is refused with a sentence that keeps the user's data as it was.
class UnavailableAttachmentStore final : public LocalAttachmentStore {
public:
    static QString unavailableText();

    QString file(const LocalAttachment& attachment) const override;
    std::optional<qint64> byteLength(const LocalAttachment& attachment) const override;
    QString existing(const LocalAttachment& attachment) const override;
    QStringList write(const QList<PendingAttachment>& pending) override;
    void remove(const QStringList& files) override;
    void removeManaged(const LocalAttachment& attachment) override;
};

// The academic data of one open space as the workspace drives it: the space's repository and
// controller, with the controller's changes passed on.
class AcademicView final : public SpaceViewController {
    Q_OBJECT
public:
    AcademicView(Database& database, std::optional<QString> ownerId);

    AcademicController& controller() { return controller_; }

    bool busy() const override { return controller_.busy(); }
    void dispose() override { controller_.dispose(); }
    bool loaded() const override { return controller_.loaded(); }
    std::optional<QString> message() const override { return controller_.message(); }
    QCoro::Task<> load() override;

private:
    SqliteAcademicRepository repository_;
    UnavailableAttachmentStore attachments_;
    AcademicController controller_;
};

} // namespace velorin
