#pragma once

#include "platform/worker.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Database;
class SqlExecutor;

// The work on an open space's business database that grows with the space, kept off the window's
// thread, and the wait for it: reads of the views and of the sync, and the sync's writes. The
// window's connection is the space's connection on the UI thread.
//
// In WAL mode a read runs on a worker over a reading connection of its own, in one read
// transaction: it sees the last commit before it began, whatever is written meanwhile. A write
// runs on a worker over a writing connection of its own, in one BEGIN IMMEDIATE transaction; that
// connection carries the space's owner guards and the write gate of the window's connection as
// it stood when the write was handed over. Meanwhile the window's connection reads on, and an
// edit saved on it waits on its busy timeout until the write has ended, then commits after it.
//
// In the fallback mode (a file system without the shared memory WAL needs, where a reader would
// hold up the writer and a writer every reader for its whole length) reads and writes run on the
// window's connection itself, on the UI thread, as transactions of their own.
//
// Either way the work sees one state of the file and commits whole or not at all. UI thread only,
// but for the work itself, which must not touch the window's connection or the UI.
class SpaceWorkers {
public:
    using Work = std::function<void(const SqlExecutor& tx, const std::atomic<bool>& stop)>;

    // The database belongs to the caller and outlives the workers' use of it (close()).
    explicit SpaceWorkers(Database& database);
    ~SpaceWorkers();
    SpaceWorkers(const SpaceWorkers&) = delete;
    SpaceWorkers& operator=(const SpaceWorkers&) = delete;

    // Workers have connections of their own (WAL mode).
    bool separate() const { return separate_; }
    // Whether workers of this connection's file would have connections of their own.
    static bool separateConnections(const Database& database);

    // A read in one read transaction. An owner that went while its worker read gets the closed
    // sentence instead of the answer.
    template <typename T>
    QCoro::Task<T> read(std::function<T(const SqlExecutor& tx, const std::atomic<bool>& stop)> work)
    {
        auto answer = std::make_shared<std::optional<T>>();
        auto running = readJob([answer, work = std::move(work)](const SqlExecutor& tx, const std::atomic<bool>& stop) {
            answer->emplace(work(tx, stop));
        });
        co_await running;
        co_return std::move(**answer);
    }

    // A write in one BEGIN IMMEDIATE transaction with the owner guards of `owner` (none: the
    // offline space's); a throw rolls it back.
    template <typename T>
    QCoro::Task<T> write(std::optional<QString> owner,
                         std::function<T(const SqlExecutor& tx, const std::atomic<bool>& stop)> work)
    {
        auto answer = std::make_shared<std::optional<T>>();
        auto running = writeJob(std::move(owner), [answer, work = std::move(work)](const SqlExecutor& tx,
                                                                                   const std::atomic<bool>& stop) {
            answer->emplace(work(tx, stop));
        });
        co_await running;
        co_return std::move(**answer);
    }

    bool stopped() const { return jobs_.stopped(); }
    // Work not begun yet fails with the closed sentence; running work sees its flag raised.
    void stop() { jobs_.stop(); }
    // Stops the work and completes once none runs: the connection and its files may then go.
    QCoro::Task<> close();

    // "数据空间已关闭，请重新打开。"
    static QString closedText();

private:
    QCoro::Task<> readJob(Work work);
    QCoro::Task<> writeJob(std::optional<QString> owner, Work work);

    Database& database_;
    bool separate_ = false;
    WorkerJobs jobs_;
    // Cleared when the owner goes: a read's answer that arrives later is not handed out.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velorin
