/*
 * Finds course pages and their attachments in snapshot_, saves page text together with new files,
 * and deletes single attachments. savePage writes the files before the rows and removes them again
 * if storing the rows fails. deleteAttachment first detaches the attachment from the page and then
 * purges it, so it can stop halfway. It therefore reports which stage was reached, and tries to
 * reload snapshot_ after a failure.
 */
#include "application/academic/academic_controller.h"

#include "data/academic/sqlite_academic_repository.h"
#include "domain/attachments/attachment_references.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace velorin {

namespace {

constexpr qsizetype kMaxPageBody = 20000;

// Swaps the page in where it stands, so the order of the list is kept. If nothing matches, the
// page is not added and the list comes back unchanged.
QList<CoursePage> replacedPage(const QList<CoursePage>& pages, const CoursePage& page, bool byCourse)
{
    QList<CoursePage> result;
    for (const CoursePage& item : pages)
        result.append((byCourse ? item.courseId() == page.courseId() : item.id() == page.id()) ? page : item);
    return result;
}

} // namespace

std::optional<CoursePage> AcademicController::page(const QString& courseId) const
{
    for (const CoursePage& page : snapshot_.pages()) {
        if (page.courseId() == courseId)
            return page;
    }
    return std::nullopt;
}

QList<LocalAttachment> AcademicController::attachments(const QString& coursePageId) const
{
    QList<LocalAttachment> result;
    for (const LocalAttachment& attachment : snapshot_.attachments()) {
        if (attachment.coursePageId() == coursePageId)
            result.append(attachment);
    }
    return result;
}

QCoro::Task<bool> AcademicController::savePage(CoursePage page, QString body, QList<PendingAttachment> pending)
{
    if (!writable())
        co_return false;
    if (body.size() > kMaxPageBody)
        co_return refuse(QStringLiteral("课程主页最多 20,000 字符。"));
    // Files picked and then unlinked in the editor never reach the disk.
    const QStringList referenced = attachmentReferenceIds(body);
    QList<PendingAttachment> kept;
    for (const PendingAttachment& item : pending) {
        if (referenced.contains(item.attachment.id()))
            kept.append(item);
    }
    // Runs over all kept files before any is written, so a mismatch leaves nothing on disk to
    // undo.
    for (const PendingAttachment& item : kept) {
        if (item.attachment.coursePageId() != page.id())
            co_return refuse(QStringLiteral("附件归属不匹配。"));
    }
    const CoursePage updated(page.meta().revised(clock_.now()), page.courseId(), body);
    QList<LocalAttachment> rows;
    for (const PendingAttachment& item : kept)
        rows.append(item.attachment);

    co_return write(
        [&] {
            // The returned names are needed for the undo below, which removes only what this call
            // created.
            const QStringList created = attachments_.write(kept);
            try {
                repository_.savePage(updated, rows);
            } catch (...) {
                attachments_.remove(created);
                // Passed on after the undo, so that write learns of the failure.
                throw;
            }
        },
        [&] {
            QList<LocalAttachment> all = snapshot_.attachments();
            all.append(rows);
            snapshot_ = snapshot_.copyWith({.pages = replacedPage(snapshot_.pages(), updated, true),
                                            .attachments = all});
        });
}

QCoro::Task<bool> AcademicController::deleteAttachment(CoursePage page, LocalAttachment attachment)
{
    if (!writable())
        co_return false;
    if (attachment.coursePageId() != page.id())
        co_return refuse(QStringLiteral("附件不属于此课程主页。"));
    // Does its own bookkeeping instead of calling write, because its two stages can succeed
    // separately. Both exits from here on must call finish.
    beginKeepingNotice();
    bool detached = false;
    try {
        const CoursePage stored = repository_.detachAttachment(page, attachment);
        // Set once the page change is stored, so a later failure is reported as half done.
        detached = true;
        // Listeners see the page without the reference before the purge starts; the attachment
        // stays listed until the purge has returned.
        snapshot_ = snapshot_.copyWith({.pages = replacedPage(snapshot_.pages(), stored, false)});
        notify();
        repository_.purgeAttachment(attachment, [this](const LocalAttachment& item) {
            attachments_.removeManaged(item);
        });
        QList<LocalAttachment> kept = snapshot_.attachments();
        kept.removeIf([&](const LocalAttachment& item) { return item.id() == attachment.id(); });
        snapshot_ = snapshot_.copyWith({.attachments = kept});
    } catch (...) {
        // Held in a variable because the reload below may throw too, and the message must be
        // chosen from the first failure.
        const std::exception_ptr failure = std::current_exception();
        logFailure("Course attachment delete", failure);
        try {
            snapshot_ = repository_.load();
        } catch (...) {
            // The snapshot in memory stays; the message below still tells what happened.
        }
        // Used unless the failure is a StateError or FormatError, whose own text then replaces it.
        QString reason = QStringLiteral("文件或记录清理失败，请确认文件权限后重试。");
        try {
            std::rethrow_exception(failure);
        } catch (const StateError& error) {
            reason = error.text();
        } catch (const FormatError& error) {
            reason = error.text();
        } catch (...) {
        }
        if (!detached) {
            setMessage(reason);
        } else {
            // After the reload, the list shows whether the attachment record survived, which
            // decides the advice given. If the reload failed, the older list is used.
            bool retained = false;
            for (const LocalAttachment& item : snapshot_.attachments())
                retained = retained || item.id() == attachment.id();
            setMessage(QStringLiteral("主页引用处理已保存，但附件清理尚未完成。") + reason + u' '
                       + (retained ? QStringLiteral("附件记录已保留，可重新核对后重试。")
                                   : QStringLiteral("附件记录已不在当前列表，请核对清理结果。")));
        }
        finish();
        co_return false;
    }
    finish();
    co_return true;
}

} // namespace velorin
