#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

namespace velorin {

class IdSource;

// The app's end of "velorin/ovu_courses": one request id for the gateway's life, so every fetch
// and the final cancel of one import page name the same login window.
class OvuCourseGateway {
public:
    explicit OvuCourseGateway(IdSource& ids);

    const QString& requestId() const { return requestId_; }

    // The result map, or null (invalid) when the window was closed, cancelled or replaced;
    // fails with the host's PlatformError.
    QCoro::Task<QVariant> fetch() const;
    // Closes the login window of this request id, if it is still open.
    QCoro::Task<> cancel() const;

private:
    QString requestId_;
};

} // namespace velorin
