#include "school_channel.h"

#include "platform/method_channel.h"

#include <QWidget>

namespace velorin::host {

QCoro::Task<QVariant> handleSchoolCall(QPointer<QWidget> window, QString method, QVariant arguments)
{
    Q_UNUSED(arguments);
    if (!window)
        co_return QVariant();
    throw PlatformError(QString::fromLatin1(kNotImplementedCode), QStringLiteral("unknown method ") + method);
}

} // namespace velorin::host
