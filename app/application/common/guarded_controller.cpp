/*
 * Runs a controller's reads and writes one at a time and turns what they throw into flags and a
 * sentence to show. A synchronous operation goes from begin(), which sets busy_ and notifies,
 * through the work supplied by the subclass, to finish(), which clears busy_ and notifies again.
 * Flags and message_ are therefore set before finish(), so that listeners see the outcome on the
 * last signal.
 */
#include "application/common/guarded_controller.h"

#include "platform/errors.h"

#include <QLoggingCategory>

namespace velorin {

GuardedController::GuardedController(Protocol protocol, QObject* parent)
    : QObject(parent), protocol_(std::move(protocol))
{
}

GuardedController::~GuardedController() = default;

QString GuardedController::failureText(std::exception_ptr failure, const QString& fallback)
{
    try {
        // Rethrowing is the way to sort a stored exception by its type. The pointer must not be
        // null, since rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const VelorinError& error) {
        return error.text();
    } catch (...) {
        // Anything else (SQLite, the file system, a programming error) is not for users.
        return fallback;
    }
}

void GuardedController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

void GuardedController::logFailure(const char* operation, std::exception_ptr failure) const
{
    qCDebug(protocol_.category).noquote()
        << QLatin1String(operation) + QLatin1String(" failed (") + QLatin1String(errorTypeName(failure)) + QLatin1String(").");
}

void GuardedController::begin()
{
    busy_ = true;
    message_.reset();
    notice_.reset();
    notify();
}

void GuardedController::beginKeepingNotice()
{
    busy_ = true;
    message_.reset();
    notify();
}

void GuardedController::finish()
{
    busy_ = false;
    notify();
}

void GuardedController::loadStored()
{
    if (disposed_ || busy_)
        return;
    begin();
    std::exception_ptr failure;
    try {
        readStored();
    } catch (...) {
        failure = std::current_exception();
    }
    endLoad(failure);
}

void GuardedController::endLoad(std::exception_ptr failure)
{
    if (failure) {
        logFailure(protocol_.loadOperation, failure);
        // loaded_ is left as it was: after an earlier good load the controller stays writable on
        // the data it still holds, while a failed first load leaves it unwritable.
        loadFailed_ = true;
        message_ = protocol_.loadFailed;
    } else {
        // dispose() may have been called while an off-thread read was running; the late answer
        // must not mark the controller as loaded again.
        loaded_ = !disposed_;
        loadFailed_ = false;
    }
    finish();
}

void GuardedController::dispose()
{
    disposed_ = true;
    loaded_ = false;
    disconnect(this, &GuardedController::changed, nullptr, nullptr);
}

bool GuardedController::write(const std::function<void()>& action, const std::function<void()>& apply)
{
    return write({protocol_.writeOperation, protocol_.writeFailed}, action, apply);
}

bool GuardedController::write(const WriteKind& kind, const std::function<void()>& action,
                              const std::function<void()>& apply)
{
    if (!writable())
        return false;
    begin();
    try {
        // The store goes first: if it throws, apply() never runs and memory keeps its old state.
        action();
    } catch (...) {
        logFailure(kind.operation, std::current_exception());
        message_ = failureText(std::current_exception(), kind.failed);
        finish();
        return false;
    }
    try {
        apply();
    } catch (...) {
        // The commit stands: read the stored state again rather than keep a half update.
        logFailure(kind.operation, std::current_exception());
        // busy_ is still set here and is cleared by the single finish() below, whether or not the
        // second read succeeds.
        reloadAfterCommit();
    }
    finish();
    return true;
}

void GuardedController::reloadAfterCommit()
{
    try {
        readStored();
    } catch (...) {
        logFailure(protocol_.loadOperation, std::current_exception());
        loadFailed_ = true;
        message_ = protocol_.loadFailed;
    }
}

bool GuardedController::refuse(const QString& text)
{
    notice_.reset();
    message_ = text;
    notify();
    return false;
}

void GuardedController::announce(const QString& text)
{
    notice_ = text;
    message_ = text;
    notify();
}

} // namespace velorin
