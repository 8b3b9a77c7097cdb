#include "application/imports/import_file_picking.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

namespace velorin {

namespace {

constexpr qint64 kMaxBytes = 10'485'760;

FormatError tooLarge()
{
    return FormatError(QStringLiteral("文件超过 10 MB，请拆分后导入。"));
}

} // namespace

QCoro::Task<std::optional<std::pair<QString, QByteArray>>> pickWorkbook(QList<FileTypeGroup> groups,
                                                                        QString confirmText)
{
    auto chosen = FileDialogs::instance().openFile(std::move(groups), std::move(confirmText));
    const std::optional<QString> path = co_await chosen;
    if (!path)
        co_return std::nullopt;
    const QFileInfo info(*path);
    const QString name = info.fileName();
    if (!name.toLower().endsWith(QStringLiteral(".xlsx")))
        throw FormatError(QStringLiteral("请选择 .xlsx 文件。"));
    // Asked before reading, so a huge file is never loaded.
    if (info.size() > kMaxBytes)
        throw tooLarge();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("无法读取所选文件，请检查文件权限后重试。"));
    // One byte more than allowed is enough to know the file grew past the limit.
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FormatError(QStringLiteral("无法读取所选文件，请检查文件权限后重试。"));
    if (bytes.size() > kMaxBytes)
        throw tooLarge();
    co_return std::pair{name, std::move(bytes)};
}

QByteArray loadTemplateAsset(const QString& resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("模板文件缺失，请重新安装应用。"));
    return file.readAll();
}

} // namespace velorin
