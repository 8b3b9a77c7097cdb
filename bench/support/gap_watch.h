#pragma once

// The window's longest gap while a benchmark runs: the longest time between two ticks of a 1 ms
// timer on this thread. Beside it the most processor time this thread spent between two ticks:
// the longest piece of work the window did at once, which a loaded machine stretches into a longer
// gap but does not make larger.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace velorin::bench {

class GapWatch {
public:
    GapWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            const qint64 cpu = threadCpu();
            busiest_ = std::max(busiest_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        lastCpu_ = threadCpu();
        busiest_ = 0;
        timer_.start();
    }
    // The longest gap in milliseconds.
    double stop()
    {
        timer_.stop();
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        busiest_ = std::max(busiest_, threadCpu() - lastCpu_);
        return double(longest_) / 1e6;
    }
    // After stop(): the most processor time between two ticks, in milliseconds.
    double busiest() const { return double(busiest_) / 1e6; }

private:
    static qint64 threadCpu()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastCpu_ = 0;
    qint64 busiest_ = 0;
};

} // namespace velorin::bench
