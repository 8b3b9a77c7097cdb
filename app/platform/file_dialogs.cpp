/*
 * Holds the process-wide dialogs, starting with ones that answer as cancelled. The slot is never
 * null, so instance() can dereference it unchecked.
 */
#include "platform/file_dialogs.h"

namespace velorin {

namespace {

class CancellingDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::nullopt; }
};

std::shared_ptr<FileDialogs>& installedDialogs()
{
    static std::shared_ptr<FileDialogs> dialogs = std::make_shared<CancellingDialogs>();
    return dialogs;
}

} // namespace

// Do not keep the reference across an install(), which drops the slot's share in the old dialogs.
FileDialogs& FileDialogs::instance() { return *installedDialogs(); }

void FileDialogs::install(std::shared_ptr<FileDialogs> dialogs)
{
    installedDialogs() = dialogs ? std::move(dialogs) : std::make_shared<CancellingDialogs>();
}

} // namespace velorin
