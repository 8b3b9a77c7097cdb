/*
 * Holds the state handling that look-ups build on: reload() checks the flags and the caller, drops
 * stale state, loads the sources and then calls the subclass's refresh(), while beginWrite() opens
 * a write that the subclass has to close by clearing busy_. Listeners are told through notify(),
 * which falls silent after dispose().
 */
#include "application/ai/ai_lookup_controller.h"

#include "application/academic/academic_controller.h"

#include <QPointer>

namespace velorin {

AiLookupController::AiLookupController(AcademicController& academic, std::function<std::optional<QString>()> readyCheck,
                                       QObject* parent)
    : QObject(parent), academic_(&academic), readyCheck_(std::move(readyCheck))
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

std::optional<QString> AiLookupController::notReady(const QString& unreadable) const
{
    if (disposed_)
        return QStringLiteral("页面已关闭，请重新查询。");
    if (auto text = callerNotReady())
        return text;
    if (!sourcesReadable())
        return unreadable;
    return std::nullopt;
}

bool AiLookupController::sourcesReadable() const
{
    // The order matters: academic_ is a QPointer that turns null once the academic controller is
    // destroyed, so it is tested before the calls through it.
    return !loading_ && academic_ && academic_->loaded() && !academic_->busy() && !academic_->disposed() &&
           !academic_->loadFailed();
}

bool AiLookupController::beginWrite(std::optional<QString> problem)
{
    message_ = std::move(problem);
    if (message_) {
        notify();
        return false;
    }
    busy_ = true;
    notify();
    return true;
}

QCoro::Task<> AiLookupController::loadSources()
{
    if (academic_) {
        auto loadingAcademic = academic_->load();
        co_await loadingAcademic;
    }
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
    // Must come before refresh(): the default sourcesReadable() refuses while loading_ is set, so
    // a refresh that checks notReady() would report the sources as unreadable.
    loading_ = false;
    refresh();
}

void AiLookupController::dispose()
{
    disposed_ = true;
}

} // namespace velorin
