// The About page and the update notice as the user meets them.

#include "update_ui_fixture.h"

#include "ui/updates/about_screen.h"
#include "ui/updates/app_update_notice.h"
#include "ui/updates/open_update_link.h"
#include "ui/widgets/selectable_label.h"

using namespace velorin;
using namespace velorin::test;

namespace {

using AboutScreenTest = UpdateUiTest;

// Accepts the null that a search for a missing widget can give and counts it as not enabled.
bool enabled(QWidget* widget) { return widget && widget->isEnabled(); }

TEST_F(AboutScreenTest, WithoutAHostTheVersionIsUnavailable)
{
    // The window and stack are built by hand, without the fixture's show() and its update host, so
    // the page has nowhere to get a version from.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    stack = new PageStack(window.get());
    layout->addWidget(stack);
    stack->push(new AboutScreen);
    window->show();
    flushEvents();
    EXPECT_EQ(text("page-title"), QStringLiteral("关于 Velorin"));
    EXPECT_EQ(text("about-name"), QStringLiteral("Velorin"));
    EXPECT_EQ(text("about-tagline"), QStringLiteral("让学习有序，让成长发生。"));
    EXPECT_EQ(text("about-version-status"), QStringLiteral("版本信息不可用。"));
    // Neither retrying nor checking is offered, since without a host there is nothing that could
    // answer.
    EXPECT_FALSE(shown("about-version-retry"));
    EXPECT_FALSE(shown("check-app-update"));
}

TEST_F(AboutScreenTest, AManualCheckShowsItsProgressAndWhatItFound)
{
    // Set before show(), because the check at start-up already reads it. It offers 1.3.0 (20),
    // exactly the installed version, so nothing newer is found.
    feed->feed = updateFeed(QStringLiteral("1.3.0"), 20);
    show(new AboutScreen);
    EXPECT_EQ(text("about-version"), QStringLiteral("当前版本：1.3.0（20）"));
    EXPECT_TRUE(shown("about-update-schedule"));
    EXPECT_TRUE(shown("about-update-privacy"));
    // The start-up check found nothing newer.
    EXPECT_EQ(text("about-up-to-date"), QStringLiteral("未发现比当前版本更新的可下载版本。"));
    EXPECT_TRUE(shown("about-up-to-date"));
    EXPECT_FALSE(shown("about-update-notice"));

    // Holding the feed keeps the check unfinished, so the page can be examined between the click
    // and the answer; release() lets it end.
    feed->hold = true;
    feed->feed = updateFeed(QStringLiteral("1.4.0"), 27);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("check-app-update")));
    EXPECT_EQ(text("check-app-update"), QStringLiteral("正在检查…"));
    EXPECT_FALSE(enabled(find("check-app-update")));
    // The result of the earlier check is withdrawn as soon as a new one starts.
    EXPECT_FALSE(shown("about-up-to-date"));

    feed->release();
    flushEvents();
    EXPECT_EQ(text("check-app-update"), QStringLiteral("检查更新"));
    EXPECT_TRUE(enabled(find("check-app-update")));
    EXPECT_TRUE(shown("about-update-notice"));
    // The number in brackets is the one given to updateFeed(): 27 here, against 20 for the
    // installed version.
    EXPECT_EQ(text("app-update-title"), QStringLiteral("发现新版本 1.4.0（27）"));
    EXPECT_EQ(find<SelectableLabel>("app-update-summary")->text(), QStringLiteral("课程表导入更稳定，提醒不再重复。"));
}

TEST_F(AboutScreenTest, WhileACheckRunsTheNoticeCannotBeHidden)
{
    show(new AboutScreen);
    // The fixture's own feed already offers a release at start-up, so the notice is there before
    // the manual check begins.
    ASSERT_TRUE(shown("app-update-notice"));
    feed->hold = true;
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("check-app-update")));
    // Only the two buttons that would hide the notice are locked while the check runs; downloading
    // stays possible, and both come back when it ends.
    EXPECT_FALSE(enabled(find("app-update-remind-later")));
    EXPECT_FALSE(enabled(find("app-update-ignore")));
    EXPECT_TRUE(enabled(find("app-update-download")));
    feed->release();
    flushEvents();
    EXPECT_TRUE(enabled(find("app-update-remind-later")));
    EXPECT_TRUE(enabled(find("app-update-ignore")));
}

TEST_F(AboutScreenTest, AFailedManualCheckShowsTheErrorBesideTheOfferedRelease)
{
    show(new AboutScreen);
    // Set after show(), so the start-up check has succeeded and its release is on offer when the
    // manual check fails.
    feed->failure = QStringLiteral("检查更新超时，请检查网络后重试。");
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("check-app-update")));
    flushEvents();
    EXPECT_TRUE(shown("about-update-error"));
    EXPECT_EQ(text("about-update-error"), QStringLiteral("检查更新超时，请检查网络后重试。"));
    EXPECT_TRUE(shown("app-update-notice"));
    // The notice itself shows only the card then.
    EXPECT_FALSE(shown("app-update-error"));
}

TEST_F(AboutScreenTest, NoticeButtons)
{
    show(new AboutScreen);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("app-update-download")));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("app-update-notes")));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-whats-new")));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-site")));
    flushEvents();
    // The addresses come in the order of the clicks. The notice's notes button leads to the
    // section of the offered release, marked by its version, while the page's own button opens the
    // same page without a section.
    EXPECT_EQ(opened, QStringList({"https://velorin.example/install.html", "https://velorin.example/whats-new.html#v1.4.0",
                                   "https://velorin.example/whats-new.html", "https://velorin.example/"}));

    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("app-update-remind-later")));
    flushEvents();
    EXPECT_FALSE(shown("app-update-notice"));
    // Read back from the stored file, so the choice is shown to be kept outside the running
    // controller: 24 hours counted from the fixture's time.
    EXPECT_EQ(store->file.readNow().snoozedUntil(), kUpdateNow + 24 * kHour);
    EXPECT_EQ(controller()->status(), AppUpdateStatus::idle);

    // The clock has not moved, so the 24 hours are still running; a check the user asks for brings
    // the notice back all the same.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("check-app-update")));
    flushEvents();
    ASSERT_TRUE(shown("app-update-notice"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("app-update-ignore")));
    flushEvents();
    EXPECT_FALSE(shown("app-update-notice"));
    // The stored identity ends in the version and number of the ignored release, 1.4.0 and 27.
    EXPECT_EQ(store->file.readNow().ignoredIdentity(), QStringLiteral("linux/website/1.4.0/27"));
}

TEST_F(AboutScreenTest, ABrowserThatRefusesShowsTheAddressToCopy)
{
    // Makes opening a link fail, so the click has to end in the dialog that offers the address for
    // copying.
    browserWorks = false;
    show(new AboutScreen);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-whats-new")));
    expectCopyDialog(QStringLiteral("https://velorin.example/whats-new.html"));
    EXPECT_TRUE(shown("about-links"));
}

TEST_F(AboutScreenTest, TheNoticeOutsideTheAboutPage)
{
    // A page of the stack with a notice that follows the host, as the 今日 view has.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* notice = new AppUpdateNotice(nullptr, page);
    notice->setObjectName(QStringLiteral("home-update-notice"));
    layout->addWidget(notice);
    layout->addStretch(1);

    // Set before show(), so the automatic check at start-up is the one that fails.
    feed->failure = QStringLiteral("无法检查更新，请检查网络后重试。");
    show(page);
    // An automatic failure shows nothing.
    EXPECT_FALSE(shown("home-update-notice"));

    // A manual failure without a release shows its text in the notice.
    await(controller()->checkManually());
    flushEvents();
    EXPECT_TRUE(shown("home-update-notice"));
    EXPECT_TRUE(shown("app-update-error"));
    EXPECT_FALSE(shown("app-update-notice"));

    // With a release the card alone, even beside a later error.
    feed->failure.reset();
    // This check succeeds and leaves a release on offer; the failing one after it must not take
    // that release away.
    await(controller()->checkManually());
    feed->failure = QStringLiteral("无法检查更新，请检查网络后重试。");
    await(controller()->checkManually());
    flushEvents();
    EXPECT_TRUE(shown("app-update-notice"));
    EXPECT_FALSE(shown("app-update-error"));

    // Its owner can keep it out of view.
    notice->setAllowed(false);
    // Hidden at once, without processing events, although a release is still on offer.
    EXPECT_FALSE(shown("home-update-notice"));
}

} // namespace
