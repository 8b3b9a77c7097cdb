#pragma once

#include "platform/zip_reader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

namespace velorin {

// Fixed cells of a template asset rewritten in place; shared by both template file services.
class TemplateCells {
public:
    // Cell address to its new value: a QString is written as inline text, a qint64 as a number.
    using Values = QHash<QString, QVariant>;

    // Rewrites the cells of one part that exist; answers how many distinct addresses it rewrote.
    // The part must exist (FormatError from the reader otherwise).
    static int rewrite(const ZipReader& archive, const QString& partName, const Values& values,
                       QHash<QString, QByteArray>& changedParts);
    // Every entry of the archive in its order, the changed parts in place of the old ones.
    static QByteArray write(const ZipReader& archive, const QHash<QString, QByteArray>& changedParts);
};

} // namespace velorin
