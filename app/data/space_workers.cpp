#include "data/space_workers.h"

#include "data/data_space_store.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

namespace velorin {

namespace {

// Work on the window's connection runs at once, with nothing to stop it.
const std::atomic<bool> kNeverStopped{false};

} // namespace

QString SpaceWorkers::closedText() { return QStringLiteral("数据空间已关闭，请重新打开。"); }

bool SpaceWorkers::separateConnections(const Database& database)
{
    return database.scalar(QStringLiteral("PRAGMA journal_mode"))
               .toString()
               .compare(QLatin1String("wal"), Qt::CaseInsensitive)
           == 0;
}

SpaceWorkers::SpaceWorkers(Database& database) : database_(database), separate_(separateConnections(database)) {}

SpaceWorkers::~SpaceWorkers()
{
    *alive_ = false;
    jobs_.stop();
}

QCoro::Task<> SpaceWorkers::close()
{
    jobs_.stop();
    auto settling = jobs_.settle();
    co_await settling;
}

QCoro::Task<> SpaceWorkers::readJob(Work work)
{
    // A closing owner starts no read of the files it is letting go.
    if (jobs_.stopped())
        throw StateError(closedText());
    if (!separate_) {
        database_.transaction([&](Transaction& tx) { work(tx, kNeverStopped); }, TransactionMode::Deferred);
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const QString path = database_.path();
    auto reading = jobs_.run<bool>([path, work = std::move(work)](const std::atomic<bool>& stop) {
        Database reader = Database::openQueryOnly(path);
        reader.transaction([&](Transaction& tx) { work(tx, stop); }, TransactionMode::Deferred);
        return true;
    });
    co_await reading;
    if (!*alive)
        throw StateError(closedText());
}

QCoro::Task<> SpaceWorkers::writeJob(std::optional<QString> owner, Work work)
{
    if (jobs_.stopped())
        throw StateError(closedText());
    if (!separate_) {
        // The window's connection carries the guards and the gate itself.
        database_.transaction([&](Transaction& tx) { work(tx, kNeverStopped); }, TransactionMode::Immediate);
        co_return;
    }
    const QString path = database_.path();
    // What the window's connection refuses now, its writer refuses too.
    const SpaceWriteGate gate = DataSpaceStore::writeGate(database_);
    auto writing = jobs_.run<bool>([path, owner = std::move(owner), gate, work = std::move(work)](
                                       const std::atomic<bool>& stop) {
        if (stop)
            throw StateError(closedText());
        Database writer = Database::openExisting(path);
        writer.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        DataSpaceStore::installGuards(writer, owner);
        DataSpaceStore::followWriteGate(writer, gate);
        writer.transaction(
            [&](Transaction& tx) {
                // The lock may have been waited for: an owner that closed meanwhile wants nothing.
                if (stop)
                    throw StateError(closedText());
                work(tx, stop);
            },
            TransactionMode::Immediate);
        return true;
    });
    co_await writing;
}

} // namespace velorin
