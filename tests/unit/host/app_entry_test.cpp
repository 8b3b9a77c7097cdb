#include "ui/shell/app_entry.h"

#include "platform/app_paths.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;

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
