// The login window on the real web engine, offscreen: navigation off the allow-list is blocked
// and closing the window answers null. No network is needed: blocked loads never leave.

#include "ovu_course_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::host;

namespace {

template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 10000)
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
    OvuCourseWindow::Config config;
    config.hosts = {"sso.test", "jw.test"};
    std::optional<SchoolFetchOutcome> outcome;
    OvuCourseWindow window(config, {2026, 12, "req"}, [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
    window.show(nullptr);
    ASSERT_NE(window.widget(), nullptr);
    EXPECT_EQ(window.widget()->windowTitle(), "澜岫大学通行证 · 本科课表 · 2026–2027学年秋冬学期");
    auto* status = window.widget()->findChild<QLabel*>("school-status");
    ASSERT_NE(status, nullptr);
    const QString blocked = "已阻止离开通行证或本科教务官方站点。若学校更改登录方式，请取消后使用手动导入。";
    for (const char* url : {"https://evil.test/", "http://jw.test/", "https://jw.test:8443/", "https://user@jw.test/"}) {
        status->setText(QString());
        window.page()->load(QUrl(QString::fromLatin1(url)));
        EXPECT_TRUE(waitFor([&] { return status->text() == blocked; })) << url;
    }
    EXPECT_FALSE(outcome);

    window.widget()->close();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<QVariant>(*outcome));
    EXPECT_FALSE(std::get<QVariant>(*outcome).isValid());
    EXPECT_TRUE(window.isFinished());
    EXPECT_EQ(window.widget(), nullptr);
    waitFor([] { return false; }, 200);
}

} // namespace
