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
#include "platform/method_channel.h"
#include "program.h"
#include "support/child_signal.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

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

QString builtProgram() { return QDir(QCoreApplication::applicationDirPath()).filePath("../host/velorin"); }

QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("XDG_DATA_HOME");
    environment.insert("XDG_RUNTIME_DIR", home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Starts the built program with a fresh home and waits until it has created its offline space
// and so runs its event loop with the workspace open.
// The quit signals with their default action in a child, whatever the test runner was started
// with (a background job starts with SIGINT ignored, and a program keeps an ignored signal so).
void defaultQuitSignals(QProcess& process)
{
    process.setChildProcessModifier([] {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    });
}

bool startBuiltProgram(QProcess& process, const QString& home)
{
    defaultQuitSignals(process);
    process.setProcessEnvironment(programEnvironment(home));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(builtProgram(), {});
    if (!process.waitForStarted(5000))
        return false;
    const QString offline = QDir(home).filePath(".local/share/Velorin/databases/velorin_data.db");
    return QTest::qWaitFor([&] { return schemaVersion(offline) == kSpaceSchemaVersion; }, 10000)
           && process.state() == QProcess::Running;
}

// Lines the workspace's end writes when it could not finish.
bool reportsAFailedShutdown(const QByteArray& output)
{
    return output.contains("shutdown failed") || output.contains("Shutting the workspace down failed")
           || output.contains("did not end in time");
}

const char kChildHome[] = "VELORIN_TEST_PROGRAM_CHILD_HOME";
constexpr qsizetype kChildWriteBytes = 64 * 1024 * 1024;

QString childTarget(const QString& home) { return QDir(home).filePath(QString::fromUtf8("保存/备份.zip")); }

// The child's half of the write test: the program as main runs it, with one large write handed
// to the backup channel once the workspace is open; "writing" on stdout tells the parent when.
void runProgramWithAWrite(const QString& home)
{
    ProgramHome program(QDir(home).filePath("data"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(childTarget(home)).path()));
    QPointer<AccountWorkspaceController> workspace;
    std::optional<QCoro::Task<QVariant>> write;
    QTimer::singleShot(0, [&] {
        host::MainWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<host::MainWindow*>(widget))
                window = candidate;
        }
        if (!window)
            return;
        const bool open = QTest::qWaitFor([&] { return visibleChild(window, "welcome-offline") != nullptr; }, 10000);
        if (auto* bootstrap = window->findChild<WorkspaceBootstrap*>())
            workspace = bootstrap->controller();
        if (!open || !workspace)
            return;
        const QVariantMap arguments{{"path", childTarget(home)}, {"bytes", QByteArray(kChildWriteBytes, 'w')}};
        write.emplace(MethodChannelRegistry::instance().invoke(channels::localBackup, "writeAtomic", arguments));
        std::printf("writing\n");
        std::fflush(stdout);
    });
    const int status = host::runProgram(*qApp);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(write.has_value()) << "the write never started";
    // The workspace releases itself only once its shutdown has run to the end.
    EXPECT_TRUE(workspace.isNull());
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

        // The page takes input once its space's checks have ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bootstrap->inputHeld(); }, 5000));
        QTest::mouseClick(static_cast<QAbstractButton*>(visibleChild(&window, "welcome-offline")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(&window, "home-screen") != nullptr; }, 5000));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(&window, "home-screen") != nullptr; }, 5000));
        EXPECT_EQ(visibleChild(&window, "welcome-screen"), nullptr);
    }
    flush();
}

TEST(ProgramTest, BuiltProgramStartsWithAFreshHomeAndCreatesItsDatabases)
{
    ASSERT_TRUE(QFile::exists(builtProgram())) << "build the velorin program first";
    test::TempDir home;
    QProcess process;
    const bool started = startBuiltProgram(process, home.path());
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
    ASSERT_TRUE(started) << process.readAll().toStdString();

    const QString support = QDir(home.path()).filePath(".local/share/Velorin");
    const QString offline = QDir(support).filePath("databases/velorin_data.db");
    DataSpaceStore store(support, offline);
    store.initialize();
    EXPECT_TRUE(store.needsWelcome());
    EXPECT_EQ(store.activeKey(), "offline");
}

TEST(ProgramTest, BuiltProgramQuitsInOrderOnSigtermAndSigint)
{
    ASSERT_TRUE(QFile::exists(builtProgram())) << "build the velorin program first";
    for (int signal : {SIGTERM, SIGINT}) {
        test::TempDir home;
        QProcess process;
        const bool started = startBuiltProgram(process, home.path());
        ASSERT_TRUE(started) << process.readAll().toStdString();
        ASSERT_TRUE(test::signalRunningChild(process, signal));
        const bool finished = process.waitForFinished(30000);
        if (!finished)
            process.kill();
        process.waitForFinished(2000);
        const QByteArray output = process.readAll();
        EXPECT_TRUE(finished) << signal;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << signal << output.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << signal << output.toStdString();
        EXPECT_FALSE(reportsAFailedShutdown(output)) << output.toStdString();
    }
}

TEST(ProgramTest, BuiltProgramEndsAtOnceOnASecondSignal)
{
    ASSERT_TRUE(QFile::exists(builtProgram())) << "build the velorin program first";
    test::TempDir home;
    QProcess process;
    const bool started = startBuiltProgram(process, home.path());
    ASSERT_TRUE(started) << process.readAll().toStdString();
    ASSERT_TRUE(test::signalRunningChild(process, SIGTERM));
    ASSERT_TRUE(test::signalRunningChild(process, SIGINT));
    const bool finished = process.waitForFinished(30000);
    if (!finished)
        process.kill();
    process.waitForFinished(2000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // On a crash the exit code is the signal that ended the process.
    EXPECT_TRUE(process.exitCode() == SIGTERM || process.exitCode() == SIGINT) << process.exitCode();
}

TEST(ProgramTest, SigtermWhileAFileWriteRunsLetsTheWriteFinish)
{
    if (qEnvironmentVariableIsSet(kChildHome)) {
        runProgramWithAWrite(qEnvironmentVariable(kChildHome));
        return;
    }
    test::TempDir home;
    QProcessEnvironment environment = programEnvironment(home.path());
    environment.insert(kChildHome, home.path());
    QProcess child;
    defaultQuitSignals(child);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ProgramTest.SigtermWhileAFileWriteRunsLetsTheWriteFinish"});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray output;
    const bool writing = QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("writing\n") || child.state() != QProcess::Running;
        },
        20000);
    ASSERT_TRUE(writing && output.contains("writing\n")) << output.toStdString();
    ASSERT_TRUE(test::signalRunningChild(child, SIGTERM));
    const bool finished = child.waitForFinished(60000);
    if (!finished)
        child.kill();
    child.waitForFinished(2000);
    output += child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    ASSERT_TRUE(finished);
    // The child's test passed: the program returned 0 after its workspace shut down.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << errors.toStdString();

    // The write ran to its end before the process did, and left nothing else behind.
    const QString target = childTarget(home.path());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), kChildWriteBytes);
    EXPECT_EQ(file.readAll(), QByteArray(kChildWriteBytes, 'w'));
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromUtf8("备份.zip")});
}
