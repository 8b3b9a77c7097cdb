#include "platform/file_dialogs.h"

#include <QDesktopServices>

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

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

FileDialogs& FileDialogs::instance() { return *installedDialogs(); }

void FileDialogs::install(std::shared_ptr<FileDialogs> dialogs)
{
    installedDialogs() = dialogs ? std::move(dialogs) : std::make_shared<CancellingDialogs>();
}

bool openUrlExternally(const QUrl& url)
{
    if (const UrlOpener& opener = installedOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void installUrlOpener(UrlOpener opener) { installedOpener() = std::move(opener); }

} // namespace velorin
