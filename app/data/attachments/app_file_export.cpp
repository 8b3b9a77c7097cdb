/*
 * Saves bytes to a place the user picks and opens files in other applications. Saving runs from
 * the dialog to the host's writer over a method channel, and opening goes through the desktop's
 * opener. Both take a ticket captured when the operation began and answer false once it is no
 * longer current.
 */
#include "data/attachments/app_file_export.h"

#include "platform/url_opener.h"
#include "platform/method_channel.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QVariantMap>

namespace velorin {

namespace {

// Never moved on in this build (see FileOperationTicket).
constexpr qint64 kFileOperationGeneration = 0;

} // namespace

bool FileOperationTicket::current() const { return generation == kFileOperationGeneration; }

FileOperationTicket AppFileExport::captureOperation() { return FileOperationTicket{kFileOperationGeneration}; }

QCoro::Task<bool> AppFileExport::saveBytes(QByteArray bytes, QString, QString suggestedName,
                                           FileOperationTicket ticket, QList<FileTypeGroup> groups) const
{
    if (!ticket.current())
        co_return false;
    auto dialog = FileDialogs::instance().saveFile(std::move(groups), std::move(suggestedName));
    const std::optional<QString> path = co_await dialog;
    // The coroutine was suspended while the dialog stood open, so the ticket is tested again
    // before anything is written.
    if (!path || !ticket.current())
        co_return false;
    // A failed write leaves by exception, so true is returned only after the host has reported
    // success.
    auto write = writeDesktopAtomically(*path, std::move(bytes));
    co_await write;
    co_return true;
}

QCoro::Task<> AppFileExport::writeDesktopAtomically(QString path, QByteArray bytes) const
{
    const QVariantMap arguments{{QStringLiteral("path"), path}, {QStringLiteral("bytes"), bytes}};
    // The host answers null on success and raises its PlatformError otherwise.
    auto call = MethodChannelRegistry::instance().invoke(channels::localBackup, QStringLiteral("writeAtomic"),
                                                         QVariant(arguments));
    co_await call;
}

QCoro::Task<bool> AppFileExport::openFile(QString file, QString, FileOperationTicket ticket) const
{
    if (!ticket.current())
        co_return false;
    // Building the URL from a local path keeps characters such as "#" or "%" in a file name from
    // being read as URL syntax.
    auto opening = openExternally(QUrl::fromLocalFile(file));
    co_return co_await opening;
}

QString AppFileExport::mimeTypeFor(const QString& fileName)
{
    // The keys are lower case because the lookup below lowers the extension first.
    static const QHash<QString, QString> types{
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
    };
    // Only the part after the last dot counts: "Report.PDF" gives "pdf" and "a.b.zip" gives "zip".
    // A name without a dot, with nothing after it or with an unlisted extension falls back to
    // application/octet-stream.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("application/octet-stream");
    return types.value(fileName.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace velorin
