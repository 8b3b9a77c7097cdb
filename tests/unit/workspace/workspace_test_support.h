#pragma once

#include "application/workspace/account_workspace_controller.h"
#include "data/data_space_store.h"
#include "support/async.h"
#include "support/manual_timer_source.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "support/workspace_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

namespace velorin::test {

inline const QString kUserA = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kUserB = QStringLiteral("66666666-7777-4888-8999-000000000000");

// Stands in for the UI's end-of-frame wait; fails when asked to.
inline QCoro::Task<> frameDrawn(bool fail, std::shared_ptr<Gate> held)
{
    if (held) {
        auto waiting = held->wait();
        co_await waiting;
    }
    if (fail)
        throw std::runtime_error("frame not drawn");
}

// A controller over a real store in a temporary folder, with fakes for every neighbour.
class WorkspaceFixture : public ::testing::Test {
public:
    QString root() const { return rootOverride.isEmpty() ? dir.file("support") : rootOverride; }

    void build()
    {
        auto account = std::make_unique<FakeAccountGateway>(world.log);
        account->accountOnService = identity(kUserA);
        if (configureAccount)
            configureAccount(*account);
        auth = account.get();
        auto notifications = std::make_unique<FakeReminderGateway>(world.log);
        reminderGateway = notifications.get();
        controller = std::make_unique<AccountWorkspaceController>(
            std::move(account), std::move(notifications),
            [this] {
                ++frames;
                world.log.add(QStringLiteral("frame"));
                return frameDrawn(failFrames, frameGate);
            },
            storeIn(root()), makeParts ? makeParts(*auth) : std::make_unique<FakeWorkspaceParts>(world), timers);
    }

    void start()
    {
        if (!controller)
            build();
        test::await(controller->initialize());
    }

    // Lets queued work (detached operations, resumed waits) run.
    static void settle() { QTest::qWait(1); }

    static DataSpace accountSpace(const QString& user = kUserA) { return DataSpace(identity(user)); }

    // A registry whose active space is this one, as a previous run left it.
    void leaveActive(const DataSpace& space)
    {
        auto store = storeIn(root());
        store->initialize();
        if (!space.isOffline())
            store->open(space);
        store->setActive(space);
        store->close();
    }

    // An account space whose database holds a task of another owner.
    void plantForeignTask(const DataSpace& space)
    {
        auto store = storeIn(root());
        store->initialize();
        const QString path = store->databasePath(space);
        {
            Database db = store->open(space);
        }
        store->close();
        Database raw = Database::open(path);
        raw.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                                   "user_id, revision) VALUES ('foreign', '读书', '', 'study', 'todo', 1, 1, ?, 1)"),
                    {kUserB});
    }

    static RowMap gate(WorkspaceBundle* bundle)
    {
        return *bundle->database.queryOne(QStringLiteral("SELECT enabled, allow_reminders FROM space_write_gate"));
    }

    static RowMap gateRow(qint64 enabled, qint64 allowReminders)
    {
        return RowMap{{QStringLiteral("enabled"), enabled}, {QStringLiteral("allow_reminders"), allowReminders}};
    }

    QString activeKey()
    {
        auto store = storeIn(root());
        store->initialize();
        return store->activeKey();
    }

    TempDir dir;
    QString rootOverride;
    WorkspaceWorld world;
    ManualTimerSource timers;
    std::function<void(FakeAccountGateway&)> configureAccount;
    // Builds the parts instead of the plain fakes (for example wrapped in the account parts).
    std::function<std::unique_ptr<WorkspaceParts>(FakeAccountGateway&)> makeParts;
    FakeAccountGateway* auth = nullptr;
    FakeReminderGateway* reminderGateway = nullptr;
    int frames = 0;
    bool failFrames = false;
    // While set and shut, a frame is drawn only once it opens.
    std::shared_ptr<Gate> frameGate;
    std::unique_ptr<AccountWorkspaceController> controller;
};

} // namespace velorin::test
