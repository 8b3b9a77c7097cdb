#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <string>

namespace velorin {

// A failure answered by a channel handler: a code, a message and optional details.
class PlatformError : public std::exception {
public:
    PlatformError(QString code, QString message, QVariant details = {});
    const QString& code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    const QVariant& details() const noexcept { return details_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString code_;
    QString message_;
    QVariant details_;
    std::string what_;
};

// Code of the error raised when a channel has no handler or a handler does not know the method.
inline constexpr auto kNotImplementedCode = "not_implemented";

// A handler answers one call exactly once: by returning a value or by throwing PlatformError.
using MethodHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

// The named method channels between the App library and the host. The host installs its
// handlers at start; tests install fakes.
class MethodChannelRegistry {
public:
    static MethodChannelRegistry& instance();

    void install(const QString& channel, MethodHandler handler);
    void remove(const QString& channel);
    bool has(const QString& channel) const;

    // Calls the channel's handler; without one, fails with PlatformError kNotImplementedCode.
    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant arguments);

private:
    QHash<QString, MethodHandler> handlers_;
};

namespace channels {
inline const QString ovuCourses = QStringLiteral("velorin/ovu_courses");
inline const QString localBackup = QStringLiteral("velorin/local_backup");
} // namespace channels

} // namespace velorin
