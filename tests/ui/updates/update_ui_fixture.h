/*
 * Builds the whole update interface in a window for tests, with everything outside it replaced by
 * parts the test controls. SetUp prepares a feed that offers 1.4.0 (27) to an installed 1.3.0
 * (20); a test then changes the fields it cares about and calls show(), which hands services() to
 * a new host and lets the first check run. After that the test moves the clock and the timers, and
 * reads the outcome through controller(), shown() and text(). Fields that services() copies must
 * be set before show(), while those its callbacks read can change later.
 */
#pragma once

#include "application/updates/app_update_controller.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/manual_timer_source.h"
#include "support/temp_dir.h"
#include "support/updates/update_fakes.h"
#include "support/widget_driver.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/updates/app_update_host.h"
#include "ui/updates/open_update_link.h"
#include "ui/widgets/selectable_label.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

// Milliseconds, the unit the fake clock is advanced in: kHour is 60 * 60,000 = 3,600,000.
inline constexpr qint64 kMinute = 60'000;
inline constexpr qint64 kHour = 60 * kMinute;

inline constexpr qint64 kUpdateNow = 1789351200000LL; // 2026-09-14T02:00:00Z

// A window with the update host around a page stack, on a scripted web site, the real
// preferences file in a temporary folder, a fake clock, manual timers and a recording browser.
class UpdateUiTest : public ::testing::Test {
protected:
    // Applied once for the suite. The cast gives null when the running application is not a
    // QApplication, and then the theme is left out.
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        feed = std::make_shared<FakeUpdateFeed>();
        feed->feed = updateFeed(QStringLiteral("1.4.0"), 27);
        store = std::make_shared<FlakyPreferencesStore>(dir.path(), ids);
    }

    // The window goes first, and the events it leaves behind run while the timers, clock and store
    // that its host used still exist.
    void TearDown() override
    {
        window.reset();
        flushEvents();
    }

    static QCoro::Task<bool> answer(bool value) { co_return value; }

    // Being a coroutine, it delivers the exception through the task, when that is awaited, and not
    // at the call. The strings are taken by value so that the frame keeps its own copies if the
    // fixture's fields change meanwhile.
    static QCoro::Task<AppPackageInfo> package(bool fails, QString version, QString buildNumber)
    {
        if (fails)
            throw std::runtime_error("package information unavailable");
        co_return AppPackageInfo{std::move(version), std::move(buildNumber)};
    }

    // The callbacks capture the fixture and read packageFails, version and browserWorks when
    // called, so a test may change them while the host lives. The initialState is copied here and
    // fixed from then on.
    AppUpdateHostServices services()
    {
        AppUpdateHostServices result;
        result.readPackageInfo = [this] { return package(packageFails, version, buildNumber); };
        result.createController = [this](const AppPackageInfo& info) {
            return std::make_unique<AppUpdateController>(info.version, info.buildNumber, feed, store, clock);
        };
        result.siteOrigin = kUpdateOrigin;
        result.openUrl = [this](QUrl url) {
            // Recorded before the url is moved away on the next line, and whichever of the two
            // ways then answers.
            opened.append(url.toString());
            return browser ? browser(std::move(url)) : answer(browserWorks);
        };
        result.timers = &timers;
        result.followApplicationState = false;
        result.initialState = initialState;
        return result;
    }

    // Shows the host around a page stack in a window of that size; the page, when given, is
    // pushed as the stack's first page.
    AppUpdateHost& show(QWidget* page = nullptr, QSize size = QSize(1120, 780))
    {
        // Replacing the window destroys the former one with its host and stack, so a test may call
        // show() several times. The two raw pointers are stale until they are set again below.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack;
        host = new AppUpdateHost(stack, services(), window.get());
        layout->addWidget(host);
        if (page)
            stack->push(page);
        window->resize(size);
        window->show();
        // Runs the package read and the start-up check, so that controller() is already set on
        // return when the read succeeds.
        flushEvents();
        return *host;
    }

    // Null before show() and also after a failed package read, so tests assert on it before using
    // it.
    AppUpdateController* controller() const { return host ? host->updateController() : nullptr; }

    // The dialog of a link the browser did not open shows the address to copy, and closes.
    static void expectCopyDialog(const QString& url)
    {
        auto* dialog = waitForDialog<UpdateLinkDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("无法打开浏览器"));
        EXPECT_EQ(findByName<SelectableLabel>(dialog, QStringLiteral("update-link-text"))->text(),
                  QStringLiteral("请复制网址到浏览器中打开：\n") + url);
        // Closing may delete the dialog, so it is watched through a guarded pointer taken before
        // the click; the raw pointer could dangle afterwards.
        QPointer<QWidget> guarded(dialog);
        ASSERT_TRUE(clickByName(dialog, QStringLiteral("update-link-close")));
        EXPECT_TRUE(waitUntilClosed(guarded));
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return findByName<T>(window.get(), name);
    }
    // False for a missing widget as well as for a hidden one. Visibility is asked relative to the
    // window, so it does not depend on the window itself being on screen.
    bool shown(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(window.get());
    }
    // The marker keeps a missing widget apart from one whose text is empty.
    QString text(const QString& name) const
    {
        if (auto* label = find<QLabel>(name))
            return label->text();
        if (auto* button = find<QPushButton>(name))
            return button->text();
        return QStringLiteral("<missing>");
    }

    // Declared first and so destroyed last: the store keeps its files in this folder.
    TempDir dir;
    FakeIdSource ids;
    FakeClock clock{kUpdateNow};
    ManualTimerSource timers;
    std::shared_ptr<FakeUpdateFeed> feed;
    std::shared_ptr<FlakyPreferencesStore> store;
    QString version = QStringLiteral("1.3.0");
    QString buildNumber = QStringLiteral("20");
    bool packageFails = false;
    bool browserWorks = true;
    // The platform's way of opening links, when set; else the browser answers browserWorks.
    std::function<QCoro::Task<bool>(QUrl)> browser;
    std::optional<Qt::ApplicationState> initialState;
    QStringList opened;

    std::unique_ptr<QWidget> window;
    // Both belong to the window through Qt's parents and are gone once it is reset.
    PageStack* stack = nullptr;
    AppUpdateHost* host = nullptr;
};

} // namespace velorin::test
