// The login window's parts that need no web engine: the allow-list, the hosts setting, the
// shipped fetch script and a missing one.

#include "ovu_course_window.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::host;

namespace {

const SchoolHosts kHosts{"sso.test", "jw.test"};

TEST(OvuCourseWindow, OnlyHttpsOnPort443ToTheTwoHostsWithoutUserInfo)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://sso.test/cas/login", true},
        {"https://jw.test/jwglxt/xtgl/index_initMenu.html", true},
        {"https://JW.test:443/jwglxt/", true},
        {"http://jw.test/jwglxt/", false},
        {"https://jw.test:8443/jwglxt/", false},
        {"https://user@jw.test/", false},
        {"https://user:secret@sso.test/", false},
        {"https://evil.test/", false},
        {"https://jw.test.evil.test/", false},
        {"https://evil.test/?https://jw.test/", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedSchoolUrl(QUrl(QString::fromLatin1(c.url)), kHosts), c.allowed) << c.url;
}

TEST(OvuCourseWindow, TheHostsSettingNamesExactlyTwoHosts)
{
    const std::optional<SchoolHosts> hosts = parseSchoolHosts(" SSO.test , jw.test ");
    ASSERT_TRUE(hosts);
    EXPECT_EQ(hosts->sso, "sso.test");
    EXPECT_EQ(hosts->academic, "jw.test");
    for (const char* bad : {"", "sso.test", "sso.test,jw.test,x.test", "sso.test,", "https://sso.test,jw.test",
                            "sso.test:443,jw.test", "user@sso.test,jw.test", "sso test,jw.test"})
        EXPECT_FALSE(parseSchoolHosts(QString::fromLatin1(bad))) << bad;
}

TEST(OvuCourseWindow, TheLoginPageNamesTheAcademicSystemAsService)
{
    OvuCourseWindow::Config config;
    config.hosts = kHosts;
    OvuCourseWindow window(config, {2026, 3, "req"}, [](SchoolFetchOutcome) {});
    EXPECT_EQ(window.loginUrl().toString(QUrl::FullyEncoded),
              "https://sso.test/cas/login?service=https%3A%2F%2Fjw.test%2Fjwglxt%2Fxtgl%2Flogin_ssologin.html");
    EXPECT_TRUE(isAllowedSchoolUrl(window.loginUrl(), kHosts));
}

TEST(OvuCourseWindow, AMissingScriptAnswersAtOnceWithoutAWindow)
{
    OvuCourseWindow::Config config;
    config.hosts = kHosts;
    config.scriptPath = ":/velorin/school/missing.js";
    std::optional<SchoolFetchOutcome> outcome;
    OvuCourseWindow window(config, {2026, 3, "req"}, [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
    window.show(nullptr);
    ASSERT_TRUE(outcome);
    const auto* error = std::get_if<PlatformError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "school_script_missing");
    EXPECT_EQ(error->message(), "教务组件不完整，请重新安装应用。");
    EXPECT_EQ(window.widget(), nullptr);
    EXPECT_TRUE(window.isFinished());

    // The shipped script is there and is a function body that answers with a state.
    QFile shipped(":/velorin/school/ovu_fetch.js");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shipped.readAll().contains("return { state: \"ok\", rows: rows"));
}

TEST(OvuCourseWindow, ABuildWithoutHostsRefusesEveryFetch)
{
    std::optional<SchoolFetchOutcome> outcome;
    auto window = ovuCourseWindowFactory(QString())({2026, 3, "req"}, [&](SchoolFetchOutcome answer) {
        outcome = std::move(answer);
    });
    window->show(nullptr);
    ASSERT_TRUE(outcome);
    const auto* error = std::get_if<PlatformError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "school_not_configured");
}

} // namespace
