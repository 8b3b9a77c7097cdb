/*
 * Keeps course attachments as private files in one folder below the files root. Picking checks the
 * type and size and holds the bytes in memory as a PendingAttachment; nothing reaches the folder
 * until write is called. Later access starts from the record's relative path, which is validated
 * and joined to the root, and then checks what stands on disk. Symbolic links are refused
 * throughout: by lstat when looking, and by opening folder after folder through descriptors when
 * creating or deleting.
 */
#include "data/attachments/local_attachment_store.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/picked_file.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace velorin {

namespace {

const QString kAttachmentsFolder = QStringLiteral("attachments");
// Extensions are lower case and without a dot, the form in which checkType compares them.
const QStringList kDocumentExtensions{QStringLiteral("pdf"),  QStringLiteral("ppt"), QStringLiteral("pptx"),
                                      QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
                                      QStringLiteral("xlsx"), QStringLiteral("txt")};
const QStringList kImageExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"), QStringLiteral("webp")};

QString tooLargeText() { return QStringLiteral("单个附件最多 20 MB。"); }
QString folderText() { return QStringLiteral("附件目录不是受管文件夹，不能读取或删除。"); }

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

// The kind of what stands at the path, without following a link there; none when nothing does.
std::optional<mode_t> kindAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only ENOENT means "nothing there". Other errors, such as a denied search permission, are
        // thrown, so they are not mistaken for a missing file.
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(errno);
    }
    return info.st_mode & S_IFMT;
}

// The files root and its attachments folder must be real folders (or not exist yet).
void checkFolders(const QString& root)
{
    for (const QString& folder : {root, QDir(root).filePath(kAttachmentsFolder)}) {
        // lstat reports a link as S_IFLNK, so a link that points to a real folder is refused as
        // well.
        const std::optional<mode_t> kind = kindAt(folder);
        if (kind && *kind != S_IFDIR)
            throw FormatError(folderText());
    }
}

// A descriptor that closes itself.
class Descriptor {
public:
    // Takes ownership of the descriptor. A negative value is allowed and never closed, so the
    // result of a failed open can be wrapped first and tested afterwards.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it might belong to another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does nothing once the caller has taken over.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens a folder without following a link in its last component: a link or a file there is the
// folder refusal, anything else the errno.
int openFolderAt(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Either error can be the answer to a link when O_DIRECTORY and O_NOFOLLOW are combined,
        // so both lead to the same refusal.
        if (errno == ELOOP || errno == ENOTDIR)
            throw FormatError(folderText());
        throwErrno(errno);
    }
    return fd;
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    // write may accept fewer bytes than offered. With 10 bytes and a first call that takes 6, done
    // is 6 and the next call offers the last 4. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        done += n;
    }
    // Asks the system to bring the data to the device before success is reported; an empty file
    // skips the loop but is still synced.
    if (::fsync(fd) != 0)
        throwErrno(errno);
}

} // namespace

LocalAttachmentStore::LocalAttachmentStore() = default;

LocalAttachmentStore::LocalAttachmentStore(FilesRoot filesRoot, const Clock& clock, IdSource& ids,
                                           AppFileExport exports)
    : filesRoot_(std::move(filesRoot)), clock_(&clock), ids_(&ids), exports_(exports)
{
}

QList<FileTypeGroup> LocalAttachmentStore::typeGroups(bool imagesOnly)
{
    const QStringList imageTypes{QStringLiteral("public.png"), QStringLiteral("public.jpeg"),
                                 QStringLiteral("com.compuserve.gif"), QStringLiteral("org.webmproject.webp")};
    if (imagesOnly)
        return {FileTypeGroup{QStringLiteral("图片"), kImageExtensions, imageTypes}};
    const QStringList documentTypes{
        QStringLiteral("com.adobe.pdf"),
        QStringLiteral("com.microsoft.powerpoint.ppt"),
        QStringLiteral("org.openxmlformats.presentationml.presentation"),
        QStringLiteral("com.microsoft.word.doc"),
        QStringLiteral("org.openxmlformats.wordprocessingml.document"),
        QStringLiteral("com.microsoft.excel.xls"),
        QStringLiteral("org.openxmlformats.spreadsheetml.sheet"),
        QStringLiteral("public.plain-text")};
    return {FileTypeGroup{QStringLiteral("课程附件"), kDocumentExtensions + kImageExtensions, documentTypes + imageTypes}};
}

QCoro::Task<std::optional<PendingAttachment>> LocalAttachmentStore::pick(QString coursePageId, bool imagesOnly)
{
    auto dialog = FileDialogs::instance().openFile(typeGroups(imagesOnly));
    const std::optional<QString> path = co_await dialog;
    if (!path)
        co_return std::nullopt;
    // The type is settled before any byte is read, whatever the dialog let through.
    checkType(*path, imagesOnly);
    // Read on a worker: a large file or a slow disk never stalls the editor.
    auto bytes = std::make_shared<QByteArray>();
    // The buffer is shared by the worker and this coroutine, so it lives as long as either needs
    // it, and the path is copied into the closure. The await comes before the buffer is used, so
    // the two never touch it at once.
    auto reading = runOffUiThread([bytes, file = *path] { *bytes = readPicked(file); });
    co_await reading;
    co_return pendingOf(*path, coursePageId, *bytes);
}

// Does the same as pick for a path already known, but reads on the calling thread.
PendingAttachment LocalAttachmentStore::pendingFrom(const QString& path, const QString& coursePageId,
                                                    bool imagesOnly) const
{
    checkType(path, imagesOnly);
    return pendingOf(path, coursePageId, readPicked(path));
}

void LocalAttachmentStore::checkType(const QString& path, bool imagesOnly)
{
    // "Photo.JPG" gives "jpg" and passes in both modes; "notes.pdf" passes only when imagesOnly is
    // false. A name without an extension is refused.
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool image = kImageExtensions.contains(extension);
    if (extension.isEmpty() || !(image || (!imagesOnly && kDocumentExtensions.contains(extension))))
        throw FormatError(QStringLiteral("不支持此文件类型，请选择图片或 PDF、PPT、Word、Excel、文本文件。"));
}

QByteArray LocalAttachmentStore::readPicked(const QString& path)
{
    PickedFile file = PickedFile::open(path);
    // A file already measured as too large is refused without being loaded.
    if (file.size() > kMaxBytes)
        throw FormatError(tooLargeText());
    // One byte more than allowed tells a file that grew since it was measured.
    QByteArray bytes = file.read(kMaxBytes);
    if (bytes.size() > kMaxBytes)
        throw FormatError(tooLargeText());
    return bytes;
}

PendingAttachment LocalAttachmentStore::pendingOf(const QString& path, const QString& coursePageId,
                                                  const QByteArray& bytes) const
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    const QString id = ids_->newId();
    // The stored name is built from the new id, and the user's file name survives only as the
    // display name. With id "abc", "Week 1.PDF" is kept as "attachments/abc.pdf". The extension
    // does enter the path, so checkType must have run before.
    return PendingAttachment{LocalAttachment(id, coursePageId, info.fileName(),
                                             kAttachmentsFolder + u'/' + id + u'.' + extension,
                                             kImageExtensions.contains(extension), clock_->now()),
                             bytes};
}

// Validates the relative path before joining it to the root, and does not look at the disk.
QString LocalAttachmentStore::file(const LocalAttachment& attachment) const
{
    if (!LocalAttachment::isManagedPath(attachment.localUri()))
        throw FormatError(QStringLiteral("附件位置无效，请重新添加。"));
    return filesRoot_() + u'/' + attachment.localUri();
}

// A missing file passes here, and each caller gives that its own meaning: existing throws,
// byteLength returns nothing and removeManaged treats it as done.
QString LocalAttachmentStore::checkedManagedFile(const LocalAttachment& attachment) const
{
    const QString path = file(attachment);
    checkFolders(filesRoot_());
    const std::optional<mode_t> kind = kindAt(path);
    if (kind && *kind != S_IFREG)
        throw FormatError(QStringLiteral("附件位置不是受管文件，不能读取或删除。"));
    return path;
}

QString LocalAttachmentStore::existing(const LocalAttachment& attachment) const
{
    const QString path = checkedManagedFile(attachment);
    if (!kindAt(path))
        throw FormatError(QStringLiteral("此附件仅在原设备可用，或本机文件已移走。请重新添加。"));
    return path;
}

std::optional<qint64> LocalAttachmentStore::byteLength(const LocalAttachment& attachment) const
{
    const QString path = checkedManagedFile(attachment);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(errno);
    }
    return qint64(info.st_size);
}

// All or nothing: if one item fails, the files created by this call are removed and the original
// exception goes on. On success the paths are returned in the order of the input.
QStringList LocalAttachmentStore::write(const QList<PendingAttachment>& pending)
{
    QStringList written;
    try {
        for (const PendingAttachment& item : pending)
            writeOne(item, written);
    } catch (...) {
        remove(written);
        throw;
    }
    return written;
}

// Creates the folders as needed and the file only where nothing stands yet; every step below
// the files root refuses a link.
void LocalAttachmentStore::writeOne(const PendingAttachment& pending, QStringList& written) const
{
    if (pending.bytes.size() > kMaxBytes)
        throw FormatError(tooLargeText());
    const QString path = file(pending.attachment);
    const QString root = filesRoot_();
    checkFolders(root);
    // makePrivateFolder is tested only for success here, so a fixed error code stands in for the
    // cause.
    if (!kindAt(root) && !makePrivateFolder(root))
        throwErrno(EACCES);
    // From here each step is relative to the descriptor opened before it, so renaming or replacing
    // a folder meanwhile cannot redirect the write.
    Descriptor rootFd(openFolderAt(AT_FDCWD, QFile::encodeName(root)));
    const QByteArray folder = QFile::encodeName(kAttachmentsFolder);
    // EEXIST is the normal case after the first attachment. Whether the existing entry is a real
    // folder is settled by the open that follows.
    if (::mkdirat(rootFd.get(), folder.constData(), 0700) != 0 && errno != EEXIST)
        throwErrno(errno);
    Descriptor folderFd(openFolderAt(rootFd.get(), folder));
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // O_EXCL makes creation fail if anything already has this name, so an existing attachment is
    // never overwritten. Mode 0600 limits access to the owner.
    Descriptor fd(::openat(folderFd.get(), name.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            throw StateError(QStringLiteral("附件编号重复，请重新添加附件。"));
        throwErrno(errno);
    }
    // Recorded after creation and before the first byte. Any earlier, a duplicate id would make
    // the cleanup in write delete a file it did not create; any later, a failed write would leave
    // a partial file behind.
    written.append(path);
    writeAll(fd.get(), pending.bytes);
    // Closed by hand because an error at this point would be lost in the destructor. Releasing
    // first prevents a second close even when this one fails.
    if (::close(fd.release()) != 0)
        throwErrno(errno);
}

void LocalAttachmentStore::remove(const QStringList& files)
{
    for (const QString& path : files) {
        // Best effort: a file that cannot be removed stays, the others still go.
        ::unlink(QFile::encodeName(path).constData());
    }
}

void LocalAttachmentStore::removeManaged(const LocalAttachment& attachment)
{
    const QString path = checkedManagedFile(attachment);
    // Without the root or the folder there is no file to delete, so this ends as a success.
    if (!kindAt(filesRoot_()) || !kindAt(QFileInfo(path).absolutePath()))
        return;
    // Through the folders' descriptors, so a folder swapped for a link meanwhile is refused.
    Descriptor rootFd(openFolderAt(AT_FDCWD, QFile::encodeName(filesRoot_())));
    Descriptor folderFd(openFolderAt(rootFd.get(), QFile::encodeName(kAttachmentsFolder)));
    // A file that is already gone counts as removed, which lets a deletion be repeated.
    if (::unlinkat(folderFd.get(), QFile::encodeName(QFileInfo(path).fileName()).constData(), 0) != 0
        && errno != ENOENT)
        throwErrno(errno);
}

// Takes the attachment by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<> LocalAttachmentStore::open(LocalAttachment attachment)
{
    const FileOperationTicket ticket = AppFileExport::captureOperation();
    const QString path = existing(attachment);
    if (!ticket.current())
        co_return;
    auto opening = exports_.openFile(path, attachment.displayName(), ticket);
    // openFile reports a failed opening as false, which is turned here into an error with a text
    // for the user.
    if (!co_await opening)
        throw FormatError(QStringLiteral("无法打开附件，请安装支持此格式的应用。"));
}

} // namespace velorin
