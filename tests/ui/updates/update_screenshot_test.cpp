// The update notice in the home screen's 今日 view and the About page, rendered wide (1120) and
// narrow (390) into <build>/screenshots/updates/.

#include "ui/home/home_fixture.h"
#include "update_ui_fixture.h"

#include "support/screenshot.h"
#include "ui/updates/about_screen.h"

#include <QFileInfo>

using namespace velorin;
using namespace velorin::test;

namespace {

// ASSERT_EQ needs a function returning void, and its failure leaves only this helper, not the
// calling test. The two files are the wide and the narrow picture.
void expectWritten(const QStringList& files)
{
    ASSERT_EQ(files.size(), 2);
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

using AboutScreenshotTest = UpdateUiTest;

TEST_F(AboutScreenshotTest, AboutPageWithAnOfferedReleaseAndAFailedCheck)
{
    show(new AboutScreen);
    // Set only after show(), so the start-up check has already succeeded with 1.4.0. The manual
    // check then fails, and the page holds both the offer and the error text. Set earlier, the
    // failure would leave no offer to draw.
    feed->failure = QStringLiteral("检查更新超时，请检查网络后重试。");
    await(controller()->checkManually());
    flushEvents();
    window->move(60, 60);
    expectWritten(saveScreenshots(*window, QStringLiteral("updates"), QStringLiteral("about-update")));
}

TEST_F(AboutScreenshotTest, AboutPageUpToDate)
{
    // The same version and build number as the installed package, so there is nothing to offer. It
    // must be in place before show(), which runs the start-up check.
    feed->feed = updateFeed(QStringLiteral("1.3.0"), 20);
    show(new AboutScreen);
    window->move(60, 60);
    expectWritten(saveScreenshots(*window, QStringLiteral("updates"), QStringLiteral("about-up-to-date")));
}

// The home screen of a real space inside the update host, with a release on offer.
class HomeNoticeScreenshotTest : public HomeTest {
protected:
    // Call it after the tasks are stored and reloaded, as the test does. The host is built from
    // the home fixture's own clock and timers, so the notice and the task list share one time.
    // Installed is 1.3.0 (20) and offered is 1.4.0 (27), which is what brings up the notice.
    void showInHost()
    {
        feed = std::make_shared<FakeUpdateFeed>();
        feed->feed = updateFeed(QStringLiteral("1.4.0"), 27);
        store = std::make_shared<FlakyPreferencesStore>(dir.file(QStringLiteral("updates")), ids);

        AppUpdateHostServices services;
        services.readPackageInfo = [] { return package(); };
        services.createController = [this](const AppPackageInfo& info) {
            return std::make_unique<AppUpdateController>(info.version, info.buildNumber, feed, store, device.clock);
        };
        services.siteOrigin = kUpdateOrigin;
        services.openUrl = [](QUrl) -> QCoro::Task<bool> { co_return true; };
        services.timers = &device.timers;
        services.followApplicationState = false;

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack;
        layout->addWidget(new AppUpdateHost(stack, std::move(services), window.get()));
        HomeEnvironment environment;
        environment.clock = &device.clock;
        environment.zone = &device.zone;
        environment.timers = &device.timers;
        home = new HomeScreen(tasks(), academic(), personal(), bundle().reminders.get(), bundle().syncPreparation.get(),
                              *workspace, std::move(environment));
        stack->push(home);
        window->resize(1120, 780);
        window->show();
        flushEvents();
    }

    // A static coroutine called from a plain lambda: its frame depends on no captured state, so it
    // stays valid even if the lambda is gone before the task ends.
    static QCoro::Task<AppPackageInfo> package() { co_return AppPackageInfo{QStringLiteral("1.3.0"), QStringLiteral("20")}; }

    FakeIdSource ids;
    std::shared_ptr<FakeUpdateFeed> feed;
    std::shared_ptr<FlakyPreferencesStore> store;
};

TEST_F(HomeNoticeScreenshotTest, TodayViewWithTheNotice)
{
    putTask(task("a", QStringLiteral("写物理实验报告"), shanghai(2026, 9, 14, 18, 0)));
    putTask(task("b", QStringLiteral("整理高数笔记")));
    reload();
    showInHost();
    // An ASSERT, so that no picture is saved as the notice's when the notice is missing.
    ASSERT_TRUE(shown("home-update-notice"));
    EXPECT_TRUE(shown("app-update-notice"));
    window->move(60, 60);
    expectWritten(saveScreenshots(*window, QStringLiteral("updates"), QStringLiteral("home-notice")));

    // The 任务 section does not show it.
    home->navigate(1);
    // Let the change of section take effect before looking; the notice must be hidden by the
    // section, not merely not yet updated.
    flushEvents();
    EXPECT_FALSE(shown("home-update-notice"));
}

} // namespace
