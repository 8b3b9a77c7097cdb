// The login window's parts that need no web engine (the allow-list, the hosts setting, the login
// page), the module that holds the window (found beside the program, loaded on first use), the
// shipped fetch script and a missing one, and the refusals when the module cannot serve.

#include "school_login_module.h"

#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>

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
    EXPECT_EQ(schoolLoginUrl(kHosts).toString(QUrl::FullyEncoded),
              "https://sso.test/cas/login?service=https%3A%2F%2Fjw.test%2Fjwglxt%2Fxtgl%2Flogin_ssologin.html");
    EXPECT_TRUE(isAllowedSchoolUrl(schoolLoginUrl(kHosts), kHosts));
}

TEST(OvuCourseWindow, TheModuleIsFoundBesideTheProgramAndLoadedOnce)
{
    // lib/velorin beside the folder of the program, whatever the current folder is.
    const QString path = schoolLoginModulePath();
    EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
    const QString prefix = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/";
    EXPECT_TRUE(path.startsWith(prefix)) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/velorin/libvelorin_school_login.so")) << path.toStdString();
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    SchoolLoginModule* module = loadSchoolLoginModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loadSchoolLoginModule(), module);
}

// A package upgrade while the planner runs replaces the module's file: the planner loads the one
// of its own build, which it opened at its start, never the new one built against other libraries.
TEST(OvuCourseWindow, AModuleReplacedWhileTheProgramRunsIsLoadedAsItWasAtTheStart)
{
    test::TempDir dir;
    const QString path = dir.file("libvelorin_school_login.so");
    ASSERT_TRUE(QFile::copy(schoolLoginModulePath(), path));
    const SchoolLoginModuleFile atStart(path);
    const QString replacement = dir.file("libvelorin_school_login.so.new");
    {
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the module this program was built with");
    }
    ASSERT_TRUE(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) == 0);

    EXPECT_EQ(loadSchoolLoginModule(path), nullptr);
    SchoolLoginModule* module = loadSchoolLoginModule(atStart);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loadSchoolLoginModule(atStart), module);
    // A file that was not there at the start is missing, whatever appears later.
    const SchoolLoginModuleFile missing(dir.file("absent.so"));
    QFile::copy(schoolLoginModulePath(), dir.file("absent.so"));
    EXPECT_EQ(loadSchoolLoginModule(missing), nullptr);

    // Once the module is loaded, another file opened later (under the descriptor number a closed
    // one had) is never taken for it.
    const QString second = dir.file("second/libvelorin_school_login.so");
    QDir().mkpath(QFileInfo(second).path());
    ASSERT_TRUE(QFile::copy(schoolLoginModulePath(), second));
    {
        const SchoolLoginModuleFile loadedOnce(second);
        ASSERT_NE(loadSchoolLoginModule(loadedOnce), nullptr);
    }
    const QString other = dir.file("other/libvelorin_school_login.so");
    QDir().mkpath(QFileInfo(other).path());
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a module either");
    }
    const SchoolLoginModuleFile reused(other);
    EXPECT_EQ(loadSchoolLoginModule(reused), nullptr);
}

TEST(OvuCourseWindow, AMissingScriptAnswersAtOnceWithoutAWindow)
{
    SchoolLoginModule* module = loadSchoolLoginModule();
    ASSERT_NE(module, nullptr);
    SchoolLoginSettings settings;
    settings.hosts = kHosts;
    settings.scriptPath = ":/velorin/school/missing.js";
    std::optional<SchoolFetchOutcome> outcome;
    auto window = module->createWindow(settings, {2026, 3, "req"},
                                       [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
    window->show(nullptr);
    ASSERT_TRUE(outcome);
    const auto* error = std::get_if<PlatformError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "school_script_missing");
    EXPECT_EQ(error->message(), "教务组件不完整，请重新安装应用。");
    EXPECT_EQ(window->widget(), nullptr);

    // The module ships the script, a function body that answers with a state.
    QFile shipped(":/velorin/school/ovu_fetch.js");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shipped.readAll().contains("return { state: \"ok\", rows: rows"));
}

TEST(OvuCourseWindow, ABuildWithoutHostsRefusesEveryFetch)
{
    std::optional<SchoolFetchOutcome> outcome;
    auto window = ovuCourseWindowFactory(QString())({2026, 3, "req"},
                                                    [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
    window->show(nullptr);
    ASSERT_TRUE(outcome);
    const auto* error = std::get_if<PlatformError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), "school_not_configured");
}

// A module that is missing or does not load refuses the fetch with the sentence of an incomplete
// installation; nothing crashes and no window opens.
TEST(OvuCourseWindow, AModuleThatCannotBeLoadedRefusesTheFetch)
{
    test::TempDir dir;
    const QString garbage = dir.file("garbage/libvelorin_school_login.so");
    QDir().mkpath(QFileInfo(garbage).path());
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x7f"
                   "ELF but not really a library");
    }
    // A real library that is no login module: the planner's own platform layer.
    const QString notAModule = QDir(QCoreApplication::applicationDirPath()).filePath("../app/libvelorin_platform.so");
    ASSERT_TRUE(QFileInfo::exists(notAModule));
    const QString paths[] = {dir.file("missing/libvelorin_school_login.so"), garbage, dir.path(),
                             QStringLiteral("lib/velorin/libvelorin_school_login.so"), notAModule};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        std::optional<SchoolFetchOutcome> outcome;
        auto window = ovuCourseWindowFactory("sso.test,jw.test", path)(
            {2026, 3, "req"}, [&](SchoolFetchOutcome answer) { outcome = std::move(answer); });
        window->show(nullptr);
        ASSERT_TRUE(outcome);
        const auto* error = std::get_if<PlatformError>(&*outcome);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), "school_module_missing");
        EXPECT_EQ(error->message(), "教务组件不完整，请重新安装应用。");
        EXPECT_EQ(window->widget(), nullptr);
    }
}

} // namespace
