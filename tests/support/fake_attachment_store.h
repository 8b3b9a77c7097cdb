/*
 * Keeps attachment bytes in a hash whose keys come from file(), so writing, looking up, opening
 * and removing an attachment all agree on one path and no disk is touched. A test sets the failure
 * texts and queued picks before the calls, then reads the recorded ids and the hash itself
 * afterwards.
 */
#pragma once

#include "data/attachments/local_attachment_store.h"
#include "platform/errors.h"

#include <QHash>

#include <deque>

namespace velorin::test {

// Attachment files kept in memory under "<root>/<local_uri>"; a test may make the next removal
// or write fail, queue the answers of the file dialog and see which files were opened.
class FakeAttachmentStore final : public LocalAttachmentStore {
public:
    QString file(const LocalAttachment& attachment) const override
    {
        return QStringLiteral("/files/") + attachment.localUri();
    }
    std::optional<qint64> byteLength(const LocalAttachment& attachment) const override
    {
        // A missing file gives nullopt, while a stored file with no bytes gives 0.
        const auto found = files.constFind(file(attachment));
        return found == files.constEnd() ? std::nullopt : std::optional<qint64>(found->size());
    }
    QString existing(const LocalAttachment& attachment) const override
    {
        if (!files.contains(file(attachment)))
            throw FormatError(QStringLiteral("此附件仅在原设备可用，或本机文件已移走。请重新添加。"));
        return file(attachment);
    }
    QStringList write(const QList<PendingAttachment>& pending) override
    {
        // Checked before the first insert, so a failing write leaves the hash unchanged. The text
        // stays set, and later writes fail too until the test clears it.
        if (failWrite)
            throw FormatError(*failWrite);
        QStringList created;
        for (const PendingAttachment& item : pending) {
            files.insert(file(item.attachment), item.bytes);
            created.append(file(item.attachment));
        }
        return created;
    }
    void remove(const QStringList& paths) override
    {
        // Takes finished paths as write() returns them; unknown ones are ignored, and nothing is
        // added to removed.
        for (const QString& path : paths)
            files.remove(path);
    }
    void removeManaged(const LocalAttachment& attachment) override
    {
        if (failRemoval)
            throw StateError(*failRemoval);
        removed.append(attachment.id());
        files.remove(file(attachment));
    }

    QCoro::Task<std::optional<PendingAttachment>> pick(QString, bool) override
    {
        if (picks.empty())
            co_return std::nullopt;
        PendingAttachment next = picks.front();
        picks.pop_front();
        co_return next;
    }
    QCoro::Task<> open(LocalAttachment attachment) override
    {
        // Called for its exception: an attachment without a file never reaches opened.
        existing(attachment);
        opened.append(attachment.id());
        co_return;
    }

    QHash<QString, QByteArray> files;
    std::deque<PendingAttachment> picks;
    QStringList opened;
    QStringList removed;
    std::optional<QString> failWrite;
    std::optional<QString> failRemoval;
};

} // namespace velorin::test
