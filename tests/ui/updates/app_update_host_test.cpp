// The update host: the start-up check, the foreground timer, returns to the
// foreground, and a package read that fails and is retried from the About page.

#include "update_ui_fixture.h"

#include "models/common/timings.h"
#include "ui/updates/about_screen.h"

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

using AppUpdateHostTest = UpdateUiTest;

// The fake clock and the manual timers move separately: timers.advance fires the ticks, while the
// clock given to the controller decides whether a tick may fetch. A tick one minute after the
// start-up success fetches nothing. Once the success gap is added on top, the next tick raises the
// count to 2.
TEST_F(AppUpdateHostTest, ChecksAtStartAndEveryMinuteWhileInTheForeground)
{
    show();
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(controller()->status(), AppUpdateStatus::updateAvailable);
    EXPECT_EQ(timers.active(timings::kUpdateCheckPeriod), 1);

    // Each tick asks; the controller's gate after a success decides.
    clock.advance(kMinute);
    timers.advance(timings::kUpdateCheckPeriod);
    EXPECT_EQ(feed->fetches, 1);
    clock.advance(timings::kUpdateSuccessGap.count());
    timers.advance(timings::kUpdateCheckPeriod);
    EXPECT_EQ(feed->fetches, 2);
}

// Seven hours pass while inactive, more than the 6-hour gate, so a timer still running would have
// fetched during the 10 minutes of ticks. The count staying at 1 therefore shows that the timer is
// gone, not that the gate refused. The same seven hours let the check on return fetch at once.
TEST_F(AppUpdateHostTest, LeavingTheForegroundStopsTheTimerAndReturningChecksAtOnce)
{
    show();
    host->setApplicationState(Qt::ApplicationInactive);
    EXPECT_FALSE(host->timerRunning());
    EXPECT_EQ(timers.active(timings::kUpdateCheckPeriod), 0);
    clock.advance(7 * kHour);
    timers.advance(10min);
    EXPECT_EQ(feed->fetches, 1);

    host->setApplicationState(Qt::ApplicationActive);
    flushEvents();
    EXPECT_EQ(feed->fetches, 2);
    EXPECT_EQ(timers.active(timings::kUpdateCheckPeriod), 1);
}

TEST_F(AppUpdateHostTest, AProgramStartedInTheBackgroundChecksOnItsFirstReturn)
{
    // The last check succeeded 30 minutes ago: the start-up check (1-minute gate) fetches, the
    // ordinary check after it (6-hour gate) does not.
    store->file.writeNow(AppUpdatePreferences()
                             .withAttempt(kUpdateNow - 30 * kMinute)
                             .withChecked(kUpdateNow - 30 * kMinute, *feed->feed->forPlatform("linux")));
    // Must be set before show(): services() copies initialState into the host's services when the
    // host is built, so a later change would not reach it.
    initialState = Qt::ApplicationHidden;
    show();
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(feed->fetches, 0);
    EXPECT_FALSE(host->timerRunning());

    host->setApplicationState(Qt::ApplicationActive);
    flushEvents();
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_TRUE(host->timerRunning());
    // The clock has not moved, so the attempt is stamped kUpdateNow. The seeded file held a stamp
    // 30 minutes older, which shows that this fetch was written down.
    EXPECT_EQ(store->file.readNow().lastAttemptAt(), kUpdateNow);
}

TEST_F(AppUpdateHostTest, AnUnreadableInstalledVersionStartsNoTimer)
{
    // Two parts instead of the three of "1.3.0". The package read still succeeds, so a controller
    // exists, but its status is unsupported; a controller alone does not mean that the timer runs.
    version = QStringLiteral("1.3");
    show(new AboutScreen);
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(controller()->status(), AppUpdateStatus::unsupported);
    EXPECT_FALSE(host->timerRunning());
    EXPECT_EQ(feed->fetches, 0);
    EXPECT_EQ(text("about-version-status"),
              QStringLiteral("无法识别当前安装包版本，暂不检查更新。可在项目网站查看安装说明。"));
    EXPECT_FALSE(shown("check-app-update"));
    EXPECT_FALSE(shown("about-update-schedule"));
}

TEST_F(AppUpdateHostTest, AFailedPackageReadIsShownAndRetried)
{
    // The readPackageInfo callback looks at this flag on each call. Clearing it further down is
    // enough for the retry to succeed on the same host, without building a new one.
    packageFails = true;
    show(new AboutScreen);
    // A controller is created from the version and build number, so a failed read leaves none and
    // no check can be made.
    EXPECT_EQ(controller(), nullptr);
    EXPECT_EQ(host->versionError(), AppUpdateHost::kVersionErrorText);
    EXPECT_EQ(text("about-version-status"), QStringLiteral("暂时无法读取版本信息，请稍后重试。"));
    EXPECT_FALSE(shown("about-version"));
    EXPECT_FALSE(shown("check-app-update"));
    EXPECT_EQ(feed->fetches, 0);

    packageFails = false;
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-version-retry")));
    flushEvents();
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(host->versionError(), std::nullopt);
    EXPECT_EQ(text("about-version"), QStringLiteral("当前版本：1.3.0（20）"));
    EXPECT_FALSE(shown("about-version-retry"));
    EXPECT_FALSE(shown("about-version-status"));
    EXPECT_TRUE(host->timerRunning());
}

TEST_F(AppUpdateHostTest, WithoutASiteNothingIsCheckedOrLinked)
{
    // The window is built by hand because show() takes its services straight from services(),
    // which sets a site and a controller with a feed and a store.
    AppUpdateHostServices unconfigured = services();
    unconfigured.siteOrigin.reset();
    unconfigured.createController = [this](const AppPackageInfo& info) {
        return std::make_unique<AppUpdateController>(info.version, info.buildNumber, nullptr, nullptr, clock);
    };
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    stack = new PageStack;
    host = new AppUpdateHost(stack, std::move(unconfigured), window.get());
    layout->addWidget(host);
    stack->push(new AboutScreen);
    window->resize(1120, 780);
    window->show();
    flushEvents();

    // The package read does not depend on the site, so the version is still shown. The store from
    // SetUp exists but was not handed to the controller, hence no reads.
    EXPECT_FALSE(host->timerRunning());
    EXPECT_EQ(text("about-version"), QStringLiteral("当前版本：1.3.0（20）"));
    EXPECT_FALSE(shown("check-app-update"));
    EXPECT_FALSE(shown("about-links"));
    EXPECT_FALSE(shown("about-version-status"));
    EXPECT_EQ(store->reads, 0);
}

} // namespace
