// The real program end to end: the App library's entry on the host's main window, and the built
// velorin binary, each under the offscreen platform with a fresh home.
#include "ui/shell/app_entry.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "ui/shell/workspace_bootstrap.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "main_window.h"
#include "platform/errors.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QWidget* visibleChild(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name)) {
        if (widget->isVisibleTo(root))
            return widget;
    }
    return nullptr;
}

// Points the program's folders at a temporary data home for one test.
class ProgramHome {
public:
    explicit ProgramHome(const QString& dataHome)
        : previousName_(QCoreApplication::applicationName()), previousDataHome_(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    }
    ~ProgramHome()
    {
        QCoreApplication::setApplicationName(previousName_);
        if (previousDataHome_.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome_);
    }

private:
    QString previousName_;
    QByteArray previousDataHome_;
};

int schemaVersion(const QString& path)
{
    if (!QFile::exists(path))
        return -1;
    try {
        Database db = Database::open(path);
        return db.userVersion();
    } catch (const SqliteError&) {
        return -1;
    }
}

} // namespace

TEST(ProgramTest, EntryOnTheMainWindowCreatesTheSpacesAndShowsTheWelcomeOnlyOnce)
{
    test::TempDir home;
    ProgramHome program(home.path());
    const QString support = QDir(home.path()).filePath("Velorin");
    {
        host::MainWindow window;
        startApp(window);
        window.show();
        EXPECT_EQ(window.windowTitle(), "Velorin");
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(&window, "welcome-offline") != nullptr; }, 5000));
        EXPECT_TRUE(QFile::exists(QDir(support).filePath("data_spaces.sqlite")));
        EXPECT_EQ(schemaVersion(QDir(support).filePath("databases/velorin_data.db")), kSpaceSchemaVersion);
        // The personal schedules of the space are the real ones, read from its database.
        auto* bootstrap = window.findChild<WorkspaceBootstrap*>();
        ASSERT_NE(bootstrap, nullptr);
        PersonalScheduleController* personal = bootstrap->controller()->bundle()->personalSchedules;
        ASSERT_NE(personal, nullptr);
        EXPECT_TRUE(personal->loaded());
        // This build has no account service and says so.
        ASSERT_NE(visibleChild(&window, "welcome-no-account"), nullptr);
        EXPECT_EQ(visibleChild(&window, "welcome-register"), nullptr);

        QTest::mouseClick(static_cast<QAbstractButton*>(visibleChild(&window, "welcome-offline")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(&window, "space-page") != nullptr; }, 5000));
        flush();
    }
    flush();
    {
        DataSpaceStore store = DataSpaceStore::platform();
        EXPECT_EQ(store.root(), support);
        store.initialize();
        EXPECT_FALSE(store.needsWelcome());
        EXPECT_EQ(store.activeKey(), "offline");
    }
    {
        host::MainWindow window;
        startApp(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(&window, "space-page") != nullptr; }, 5000));
        EXPECT_EQ(visibleChild(&window, "welcome-screen"), nullptr);
    }
    flush();
}

TEST(ProgramTest, BuiltProgramStartsWithAFreshHomeAndCreatesItsDatabases)
{
    const QString binary = QDir(QCoreApplication::applicationDirPath()).filePath("../host/velorin");
    ASSERT_TRUE(QFile::exists(binary)) << "build the velorin program first";
    test::TempDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("XDG_DATA_HOME");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(binary, {});
    ASSERT_TRUE(process.waitForStarted(5000));

    const QString support = QDir(home.path()).filePath(".local/share/Velorin");
    const QString offline = QDir(support).filePath("databases/velorin_data.db");
    const bool created = QTest::qWaitFor([&] { return schemaVersion(offline) == kSpaceSchemaVersion; }, 10000);
    const bool stillRunning = process.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
    ASSERT_TRUE(created) << process.readAll().toStdString();
    EXPECT_TRUE(stillRunning);

    DataSpaceStore store(support, offline);
    store.initialize();
    EXPECT_TRUE(store.needsWelcome());
    EXPECT_EQ(store.activeKey(), "offline");
}
