#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

namespace velorin::host {

// Handler of the "velorin/ovu_courses" channel. It holds the main window weakly: once the
// window is gone every call answers null. The university login methods are not built yet, so
// every method is answered as not implemented.
QCoro::Task<QVariant> handleSchoolCall(QPointer<QWidget> window, QString method, QVariant arguments);

} // namespace velorin::host
