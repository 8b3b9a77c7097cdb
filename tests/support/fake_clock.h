#pragma once

#include "platform/clock.h"

namespace velorin::test {

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 now = 0) : now_(now) {}
    qint64 now() const override { return now_; }
    void set(qint64 now) { now_ = now; }
    void advance(qint64 ms) { now_ += ms; }

private:
    qint64 now_;
};

} // namespace velorin::test
