#include "application/ai/ai_lookup_controller.h"

#include <QPointer>

namespace velorin {

AiLookupController::AiLookupController(std::function<std::optional<QString>()> readyCheck, QObject* parent)
    : QObject(parent), readyCheck_(std::move(readyCheck))
{
}

AiLookupController::~AiLookupController() = default;

void AiLookupController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

std::optional<QString> AiLookupController::callerNotReady() const
{
    if (readyCheck_)
        return readyCheck_();
    return std::nullopt;
}

QCoro::Task<> AiLookupController::reload()
{
    if (busy_ || loading_ || disposed_ || !canReload())
        co_return;
    if (auto text = callerNotReady()) {
        message_ = text;
        notify();
        co_return;
    }
    loading_ = true;
    clearForReload();
    notice_.reset();
    notify();
    QPointer<AiLookupController> self(this);
    auto loading = loadSources();
    co_await loading;
    if (!self || disposed_)
        co_return;
    loading_ = false;
    refresh();
}

void AiLookupController::dispose()
{
    disposed_ = true;
}

} // namespace velorin
