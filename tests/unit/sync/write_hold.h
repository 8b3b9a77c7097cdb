#pragma once

// Holds the first row write into one table, on whichever connection makes it (a worker's, for the
// sync's writes), until the test releases it: the write then holds the file's write lock, and the
// test does what the student does meanwhile. A held write waits at most 30 s; the hold releases
// it when it goes.

#include "support/connection_hook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velorin::test {

class WriteHold {
public:
    // table is the test's own constant.
    explicit WriteHold(const QString& table)
        : hook_([sql = QStringLiteral("CREATE TEMP TRIGGER write_hold BEFORE INSERT ON %1 BEGIN SELECT write_hold(); END;")
                           .arg(table)
                           .toUtf8()](sqlite3* db) {
              sqlite3_create_function(db, "write_hold", 0, SQLITE_UTF8, nullptr, &hold, nullptr, nullptr);
              ConnectionHook::run(db, sql.constData());
          })
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.used = false;
        s.held = false;
        s.released = false;
    }

    ~WriteHold()
    {
        release();
        if (releaser_.joinable())
            releaser_.join();
    }

    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    // Runs the event loop until a write is held; false when none came within 10 s.
    bool waitUntilHeld()
    {
        QElapsedTimer waited;
        waited.start();
        while (!held() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return held();
    }

    bool held()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.held;
    }

    void release()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.released = true;
        s.changed.notify_all();
    }

    // Releases from another thread after the delay: meanwhile the test's own thread may wait on
    // the lock the held write keeps.
    void releaseAfter(std::chrono::milliseconds delay)
    {
        releaser_ = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            release();
        });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool used = false;
        bool held = false;
        bool released = false;
    };
    static State& state()
    {
        static State instance;
        return instance;
    }

    static void hold(sqlite3_context* context, int, sqlite3_value**)
    {
        State& s = state();
        std::unique_lock lock(s.mutex);
        if (!s.used) {
            s.used = true;
            s.held = true;
            s.changed.wait_for(lock, std::chrono::seconds(30), [&] { return s.released; });
        }
        sqlite3_result_null(context);
    }

    ConnectionHook hook_;
    std::thread releaser_;
};

} // namespace velorin::test
