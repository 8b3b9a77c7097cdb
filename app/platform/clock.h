#pragma once

#include <QtGlobal>

namespace velorin {

// Source of the current instant in ms since the Unix epoch (UTC); injected everywhere.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 now() const = 0;
};

class SystemClock final : public Clock {
public:
    qint64 now() const override;
    static SystemClock& instance();
};

} // namespace velorin
