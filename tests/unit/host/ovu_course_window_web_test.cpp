// The login window on the real web engine, offscreen, made by the loaded module as the program
// makes it (this test program does not link the web engine): navigation off the allow-list is
// blocked and closing the window answers null. No network is needed: blocked loads never leave.

#include "school_login_module.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::host;

namespace {

template <typename Predicate> bool waitFor(Predicate done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

TEST(OvuCourseWindowWeb, BlocksOtherHostsSchemesPortsAndUserInfoAndClosingAnswersNull)
{
    // Read when the engine starts; tests run as root in CI, where Chromium's sandbox cannot.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    SchoolLoginModule* module = loadSchoolLoginModule();
    ASSERT_NE(module, nullptr);
    SchoolLoginSettings settings;
    settings.hosts = {"sso.test", "jw.test"};
    std::optional<SchoolFetchOutcome> outcome;
    auto window = module->createWindow(settings, {2026, 12, "req"},
                                       [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
    window->show(nullptr);
    QPointer<QWidget> shown = window->widget();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "澜岫大学通行证 · 本科课表 · 2026–2027学年秋冬学期");
    auto* status = shown->findChild<QLabel*>("school-status");
    ASSERT_NE(status, nullptr);
    // The web view, reached through its url property.
    QWidget* view = shown->findChild<QWidget*>("school-web");
    ASSERT_NE(view, nullptr);
    const QString blocked = "已阻止离开通行证或本科教务官方站点。若学校更改登录方式，请取消后使用手动导入。";
    for (const char* url :
         {"https://evil.test/", "http://jw.test/", "https://jw.test:8443/", "https://user@jw.test/"}) {
        status->setText(QString());
        view->setProperty("url", QUrl(QString::fromLatin1(url)));
        EXPECT_TRUE(waitFor([&] { return status->text() == blocked; })) << url;
    }
    EXPECT_FALSE(outcome);

    shown->close();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<QVariant>(*outcome));
    EXPECT_FALSE(std::get<QVariant>(*outcome).isValid());
    EXPECT_EQ(window->widget(), nullptr);
    waitFor([] { return false; }, 200);
}

} // namespace
