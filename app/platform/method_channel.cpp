/*
 * Looks up a handler by channel name and awaits its answer, so callers and handlers share only the
 * registry.
 */
#include "platform/method_channel.h"

namespace velorin {

// Here what_ reads the member code_, already initialized because it is declared first; the
// parameter has been moved from.
PlatformError::PlatformError(QString code, QString message, QVariant details)
    : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)),
      what_(code_.toStdString())
{
}

MethodChannelRegistry& MethodChannelRegistry::instance()
{
    static MethodChannelRegistry registry;
    return registry;
}

void MethodChannelRegistry::install(const QString& channel, MethodHandler handler)
{
    // An existing handler for the same channel is replaced.
    handlers_.insert(channel, std::move(handler));
}

void MethodChannelRegistry::remove(const QString& channel) { handlers_.remove(channel); }

bool MethodChannelRegistry::has(const QString& channel) const { return handlers_.contains(channel); }

QCoro::Task<QVariant> MethodChannelRegistry::invoke(QString channel, QString method, QVariant arguments)
{
    // Copy the handler: it may be replaced while the call is running.
    MethodHandler handler = handlers_.value(channel);
    // An unknown channel yields an empty function; the throw reaches the caller when it awaits the
    // task.
    if (!handler)
        throw PlatformError(QString::fromLatin1(kNotImplementedCode), QStringLiteral("no handler for this channel"));
    co_return co_await handler(method, arguments);
}

} // namespace velorin
