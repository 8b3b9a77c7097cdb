/*
 * Sets up what account and sync screen tests share: signed-in style workspaces over one local
 * backend, and a window to show a page in. The fixture first checks that the backend is there and
 * speaks the expected protocol, then builds the configuration from which devices are made. Every
 * device made by one fixture uses that configuration and the fixture's manual timers, but has its
 * own data folder and keychain, so two of them behave like two machines on one server. A test
 * usually makes a device, shows a page over its controllers and calls settle() before it reads the
 * result.
 */
#pragma once

// Account spaces of a build configured for the local backend front and PostgreSQL, with the
// planner's own workspace controller, for the account and sync screens.

#include "application/account/supabase_account_auth_gateway.h"
#include "application/sync/auto_sync_controller.h"
#include "application/sync/cloud_sync_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/account_workspace_parts.h"
#include "application/workspace/stand_in_services.h"
#include "application/workspace/workspace_bundle.h"
#include "data/data_space_store.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/backend_protocol.h"
#include "support/fake_secure_store.h"
#include "support/fixed_device_zone.h"
#include "support/local_backend.h"
#include "support/manual_timer_source.h"
#include "support/temp_dir.h"
#include "support/widget_driver.h"
#include "support/workspace_fakes.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"

#include <QLabel>

#include <QApplication>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

inline const QString kPassword = QStringLiteral("password-1");

// Whether the widget named key under root is shown.
inline bool visible(const QWidget* root, const QString& key)
{
    const QWidget* widget = findByName(root, key);
    return widget && widget->isVisible();
}

// The text of the label named key under root while it is shown, else empty.
inline QString textOf(const QWidget* root, const QString& key)
{
    const auto* label = findByName<QLabel>(root, key);
    return label && label->isVisible() ? label->text() : QString();
}

// Completes without suspending, so the workspace controller that gets it as a callback does not
// have to wait for a frame.
inline QCoro::Task<> noFrame() { co_return; }

// One device: its own data folder and keychain, the shared backend.
struct SyncDevice {
    // The gateway is made first because the parts keep working with a reference to it. Moving the
    // unique_ptr into the controller afterwards does not move the gateway itself, so that
    // reference stays valid. The constructor returns once initialize() has finished.
    SyncDevice(const SupabaseAccountConfig& config, ManualTimerSource& timers)
    {
        auto auth = std::make_unique<SupabaseAccountAuthGateway>(
            config, std::make_unique<SecureAccountSessionStore>(keychain, config.sessionStorageKey()),
            SystemClock::instance(), timers);
        auto parts = std::make_unique<AccountWorkspaceParts>(std::make_unique<StandInWorkspaceParts>(), config, *auth,
                                                             SystemClock::instance(), timers, RandomIdSource::instance());
        workspace = std::make_unique<AccountWorkspaceController>(
            std::move(auth), std::make_unique<FakeReminderGateway>(reminderLog), [] { return noFrame(); },
            storeIn(dir.path()), std::move(parts), timers);
        test::await(workspace->initialize());
    }
    // Waits for the shutdown while the keychain, the reminder log and the data folder still exist.
    ~SyncDevice()
    {
        if (workspace)
            test::await(workspace->shutdown());
    }

    // Gives null when no space is open and also when the open space has another kind of cloud
    // service, so callers must check it. The pointer belongs to the current bundle; fetch it again
    // after the workspace changes.
    CloudSyncController* cloud() const
    {
        return workspace->bundle() ? qobject_cast<CloudSyncController*>(workspace->bundle()->cloudSync.get()) : nullptr;
    }
    AutoSyncController* automatic() const { return qobject_cast<AutoSyncController*>(workspace->autoSync()); }
    // Needs an open space with an account identity; neither is checked here.
    QString userId() const { return workspace->bundle()->space.identity()->userId; }
    // Writes straight to the open space's database without going through a controller. It too
    // needs an open bundle.
    void execute(const QString& sql, const QVariantList& values = {})
    {
        workspace->bundle()->database.execute(sql, values);
    }

    // These three must stay above the workspace, which is built on them and is therefore destroyed
    // first.
    FakeSecureStore keychain;
    CallLog reminderLog;
    TempDir dir;
    std::unique_ptr<AccountWorkspaceController> workspace;
};

class SyncUiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    // A backend that is not ready skips the test, while a protocol mismatch fails it. Either way
    // the test body does not run, so it can rely on config being set.
    void SetUp() override
    {
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        const QString mismatch = test::protocolMismatch(backend);
        ASSERT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        config = std::make_unique<SupabaseAccountConfig>(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
    }
    // Destroys the window and what it contains, and handles the events this leaves behind, while
    // the fixture's timers and configuration still exist.
    void TearDown() override
    {
        window.reset();
        flushEvents();
    }

    std::unique_ptr<SyncDevice> device() { return std::make_unique<SyncDevice>(*config, timers); }

    // Shows the page alone in a page stack of a 1120 × 780 window.
    template <typename Page>
    Page* show(Page* page, int width = 1120, int height = 780)
    {
        // Replaces the window of an earlier call, so pages shown before are gone once a second
        // page is shown.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(window.get());
        layout->addWidget(stack);
        stack->push(page);
        window->resize(width, height);
        window->show();
        flushEvents();
        return page;
    }

    // Waits until the workspace and the space's cloud controller are idle.
    static void settle(SyncDevice& device)
    {
        // Up to 500 rounds of 10 ms, about 5 seconds, ending without a failure if work goes on.
        // The cloud controller is fetched anew in every round, since the bundle can change while
        // the workspace is busy; having none counts as idle.
        for (int i = 0; i < 500; ++i) {
            flushEvents();
            const CloudSyncController* cloud = device.cloud();
            if (!device.workspace->busy() && (!cloud || !cloud->busy()))
                break;
            QTest::qWait(10);
        }
        flushEvents();
    }

    LocalBackend backend;
    std::unique_ptr<SupabaseAccountConfig> config;
    ManualTimerSource timers;
    // Fixes the device's zone, so dates and times on the pages do not depend on the machine
    // running the tests.
    FixedDeviceZone zone{"Asia/Shanghai"};
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
};

} // namespace velorin::test
