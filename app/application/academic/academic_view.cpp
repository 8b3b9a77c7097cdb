/*
 * Joins one space's academic repository and controller to the workspace and supplies the
 * attachment store that holds no files. The controller works on that repository and store, its
 * change signal is passed on as the view's own, and loading is handed to it.
 */
#include "application/academic/academic_view.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"

namespace velorin {

QString UnavailableAttachmentStore::unavailableText()
{
    return QStringLiteral("此版本暂不支持课程附件，原资料未更改。");
}

QString UnavailableAttachmentStore::file(const LocalAttachment&) const { return QString(); }

std::optional<qint64> UnavailableAttachmentStore::byteLength(const LocalAttachment&) const { return std::nullopt; }

QString UnavailableAttachmentStore::existing(const LocalAttachment&) const { throw FormatError(unavailableText()); }

QStringList UnavailableAttachmentStore::write(const QList<PendingAttachment>& pending)
{
    // An empty batch succeeds, so a caller with nothing to add is not refused; a single pending
    // file is enough to throw.
    if (pending.isEmpty())
        return {};
    throw StateError(unavailableText());
}

void UnavailableAttachmentStore::remove(const QStringList&) {}

// Nothing was ever written by this store, so there is no managed file to delete.
void UnavailableAttachmentStore::removeManaged(const LocalAttachment&) {}

// Members are built in declaration order, so repository_ and attachments_ must stay declared ahead
// of controller_, which receives both.
AcademicView::AcademicView(Database& database, std::optional<QString> ownerId)
    : repository_(database, SystemClock::instance()),
      controller_(repository_, attachments_, std::move(ownerId), SystemClock::instance(), RandomIdSource::instance())
{
    connect(&controller_, &AcademicController::changed, this, &SpaceViewController::changed);
}

QCoro::Task<> AcademicView::load()
{
    QCoro::Task<> loading = controller_.load();
    co_await loading;
}

} // namespace velorin
