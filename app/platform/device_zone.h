#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace velorin {

// The device's own time zone, injected so that nothing depends on the machine's setting in tests.
class DeviceZone {
public:
    virtual ~DeviceZone() = default;
    virtual QTimeZone timeZone() const = 0;

    // The instant as a device-local date-time.
    QDateTime local(qint64 instant) const;
    // The first instant of the date in the device zone (after the gap when midnight is skipped).
    qint64 startOfDay(QDate date) const;
};

class SystemDeviceZone final : public DeviceZone {
public:
    QTimeZone timeZone() const override;
    static SystemDeviceZone& instance();
};

} // namespace velorin
