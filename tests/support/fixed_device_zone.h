#pragma once

#include "platform/device_zone.h"

namespace velorin::test {

// A device zone fixed to one IANA zone, so tests never depend on the machine's setting.
class FixedDeviceZone final : public DeviceZone {
public:
    explicit FixedDeviceZone(const QByteArray& ianaId) : zone_(ianaId) {}
    QTimeZone timeZone() const override { return zone_; }

private:
    QTimeZone zone_;
};

} // namespace velorin::test
