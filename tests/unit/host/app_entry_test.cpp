#include "ui/shell/app_entry.h"

#include "platform/app_paths.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace velorin;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    ~ScopedEnvironment()
    {
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char* name, const std::optional<QString>& value)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

bool waitForWelcome(QMainWindow& window)
{
    return QTest::qWaitFor([&] { return window.findChild<QWidget*>("welcome-screen") != nullptr; }, 5000);
}

} // namespace

TEST(AppEntry, OpensTheRegistryAndTheOfflineSpaceInAFreshHome)
{
    test::TempDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const AppPaths paths = AppPaths::platform();
    ASSERT_TRUE(paths.applicationSupport.startsWith(home.path()));
    {
        QMainWindow window;
        startApp(window);
        ASSERT_NE(window.findChild<QWidget*>("rootView"), nullptr);
        // The workspace opens the spaces on the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QWidget*>("welcome-screen") != nullptr; }, 5000));
        EXPECT_TRUE(QFileInfo(QDir(paths.applicationSupport).filePath("data_spaces.sqlite")).isFile());
        EXPECT_TRUE(QFileInfo(QDir(paths.databases).filePath("velorin_data.db")).isFile());
    }
    qputenv("XDG_DATA_HOME", saved);
}

// Some systems keep home folders behind a link; only the space folders and the database files
// themselves are refused as links.
TEST(AppEntry, OpensTheOfflineSpaceWhenTheHomeFolderIsALink)
{
    test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("disk/home")));
    ASSERT_TRUE(QFile::link(dir.file("disk/home"), dir.file("home")));
    ScopedEnvironment environment;
    environment.set("HOME", dir.file("home"));
    environment.set("XDG_DATA_HOME", std::nullopt);
    const AppPaths paths = AppPaths::platform();
    ASSERT_TRUE(paths.applicationSupport.startsWith(dir.file("home/")));
    {
        QMainWindow window;
        startApp(window);
        EXPECT_TRUE(waitForWelcome(window));
        auto* retry = window.findChild<QAbstractButton*>("start-notice-retry");
        EXPECT_TRUE(!retry || !retry->isVisibleTo(&window));
    }
    const QString real = dir.file("disk/home") + paths.applicationSupport.mid(dir.file("home").size());
    EXPECT_TRUE(QFileInfo(QDir(real).filePath("data_spaces.sqlite")).isFile());
    EXPECT_TRUE(QFileInfo(QDir(real).filePath("databases/velorin_data.db")).isFile());
}

TEST(AppEntry, RefusesADatabaseFileThatIsALinkAndLeavesItsTargetAlone)
{
    test::TempDir home;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path());
    const AppPaths paths = AppPaths::platform();
    ASSERT_TRUE(QDir().mkpath(paths.databases));
    QFile target(home.file("elsewhere.db"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    const QString link = QDir(paths.databases).filePath("velorin_data.db");
    ASSERT_TRUE(QFile::link(target.fileName(), link));
    {
        QMainWindow window;
        startApp(window);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* retry = window.findChild<QAbstractButton*>("start-notice-retry");
                return retry && retry->isVisibleTo(&window);
            },
            5000));
        EXPECT_EQ(window.findChild<QWidget*>("welcome-screen"), nullptr);
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "keep");
    EXPECT_FALSE(QFile::exists(target.fileName() + "-journal"));
}
