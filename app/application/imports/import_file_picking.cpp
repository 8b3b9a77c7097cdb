#include "application/imports/import_file_picking.h"

#include "platform/errors.h"
#include "platform/picked_file.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <system_error>

namespace velorin {

namespace {

constexpr qint64 kMaxBytes = 10'485'760;

FormatError tooLarge()
{
    return FormatError(QStringLiteral("文件超过 10 MB，请拆分后导入。"));
}

// The picked workbook's bytes; runs on a worker thread.
QByteArray readWorkbook(const QString& path)
{
    const QString unreadable = QStringLiteral("无法读取所选文件，请检查文件权限后重试。");
    try {
        PickedFile file = PickedFile::open(path);
        // Asked before reading, so a huge file is never loaded.
        if (file.size() > kMaxBytes)
            throw tooLarge();
        // One byte more than allowed is enough to know the file grew past the limit.
        QByteArray bytes = file.read(kMaxBytes);
        if (bytes.size() > kMaxBytes)
            throw tooLarge();
        return bytes;
    } catch (const std::system_error&) {
        throw FormatError(unreadable);
    }
}

} // namespace

QCoro::Task<std::optional<std::pair<QString, QByteArray>>> pickWorkbook(QList<FileTypeGroup> groups,
                                                                        QString confirmText)
{
    auto chosen = FileDialogs::instance().openFile(std::move(groups), std::move(confirmText));
    const std::optional<QString> path = co_await chosen;
    if (!path)
        co_return std::nullopt;
    const QString name = QFileInfo(*path).fileName();
    if (!name.toLower().endsWith(QStringLiteral(".xlsx")))
        throw FormatError(QStringLiteral("请选择 .xlsx 文件。"));
    auto bytes = std::make_shared<QByteArray>();
    auto reading = runOffUiThread([bytes, file = *path] { *bytes = readWorkbook(file); });
    co_await reading;
    co_return std::pair{name, std::move(*bytes)};
}

QByteArray loadTemplateAsset(const QString& resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("模板文件缺失，请重新安装应用。"));
    return file.readAll();
}

} // namespace velorin
