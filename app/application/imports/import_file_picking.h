#pragma once

#include "platform/file_dialogs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace velorin {

// The open dialog, with confirmText on its confirm button, and the checks on name and size that
// both template file services share. None when cancelled; FormatError with the sentence for a
// wrong name, a file over 10 MB or anything but a regular file. The file is read on a worker
// thread.
QCoro::Task<std::optional<std::pair<QString, QByteArray>>> pickWorkbook(QList<FileTypeGroup> groups,
                                                                        QString confirmText);

// The bytes of a template asset shipped in the program; FormatError when it cannot be loaded.
QByteArray loadTemplateAsset(const QString& resourcePath);

} // namespace velorin
