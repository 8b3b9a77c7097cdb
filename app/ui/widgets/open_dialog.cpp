#include "ui/widgets/open_dialog.h"

#include "platform/async_event.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace velorin {

QCoro::Task<int> openDialog(QDialog* dialog)
{
    auto done = std::make_shared<AsyncEvent>();
    auto result = std::make_shared<int>(QDialog::Rejected);
    QPointer<QDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, done.get(), [done, result](int code) {
        *result = code;
        done->set();
    });
    QObject::connect(dialog, &QObject::destroyed, done.get(), [done] { done->set(); });
    dialog->open();
    // Only the shared event and result are touched after the wait.
    co_await AsyncEvent::wait(done);
    if (guard)
        guard->deleteLater();
    co_return *result;
}

} // namespace velorin
