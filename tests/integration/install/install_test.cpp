// Installing the built planner into a prefix as a user would: the files the desktop reads, checked
// by the desktop's own validators, the installed program starting on its own libraries, a second
// install over the first, the uninstall, and a prefix that cannot be written.

#include "data/data_space_store.h"
#include "support/child_signal.h"
#include "support/file_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace velorin;

namespace {

const QString kBuildDir = QStringLiteral(VELORIN_BINARY_ROOT);
const QString kAppId = QStringLiteral("org.velorin.Velorin");

using Outcome = test::ProgramOutcome;
using test::filesUnder;
using test::runProgram;

Outcome install(const QString& prefix, const QStringList& wrapper = {})
{
    QStringList arguments = wrapper;
    arguments << QStringLiteral("cmake") << QStringLiteral("--install") << kBuildDir << QStringLiteral("--prefix")
              << prefix;
    const QString program = arguments.takeFirst();
    return runProgram(program, arguments);
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool toolPresent(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Starts the installed program with a fresh home and no path to the build folder, waits until it
// has opened its offline space, and ends it the way a session's end would.
void startInstalledProgram(const QString& prefix)
{
    test::TempDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("XDG_DATA_HOME");
    environment.remove("LD_LIBRARY_PATH");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(prefix).filePath("bin/velorin"), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString support = QDir(home.path()).filePath(".local/share/Velorin");
    const QString offline = QDir(support).filePath("databases/velorin_data.db");
    const bool opened =
        QTest::qWaitFor([&] { return QFile::exists(offline) || process.state() != QProcess::Running; }, 20000);
    // Give the program time to finish its first start before it is asked to end.
    QTest::qWait(500);
    const bool running = process.state() == QProcess::Running;
    if (running)
        test::signalRunningChild(process, SIGTERM);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(2000);
    const QByteArray output = process.readAll();
    ASSERT_TRUE(opened && running) << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // A first start: the welcome screen is what it shows.
    DataSpaceStore store(support, offline);
    store.initialize();
    EXPECT_TRUE(store.needsWelcome());
}

TEST(InstallTest, InstallsIntoAPrefixWithSpacesValidatesStartsReinstallsAndUninstalls)
{
    ASSERT_TRUE(toolPresent("desktop-file-validate")) << "scripts/setup installs desktop-file-utils";
    ASSERT_TRUE(toolPresent("appstreamcli")) << "scripts/setup installs appstream";
    test::TempDir root;
    const QString prefix = QDir(root.path()).filePath(QStringLiteral("安装 目录/with space"));

    const Outcome first = install(prefix);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const QDir installed(prefix);
    const QString desktop = installed.filePath("share/applications/" + kAppId + ".desktop");
    const QString metainfo = installed.filePath("share/metainfo/" + kAppId.toLower() + ".metainfo.xml");
    const QString autostart = installed.filePath("etc/xdg/autostart/velorin-reminder-agent.desktop");
    const QString activation = installed.filePath("share/dbus-1/services/org.velorin.ReminderAgent.service");
    QStringList expected = {"bin/velorin", "bin/velorin-reminder-agent",
                            "share/icons/hicolor/scalable/apps/" + kAppId + ".svg"};
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
    // The university login window's module and the network module, which the program loads on
    // first use.
    expected << QStringLiteral("lib/velorin/libvelorin_school_login.so") << QStringLiteral("lib/velorin/libvelorin_http.so");
    // The model a new space's database is copied from.
    expected << QStringLiteral("share/velorin/velorin_space_model.db");
    for (const QString& file : expected)
        EXPECT_TRUE(QFileInfo::exists(installed.filePath(file))) << file.toStdString();
    // The programs carry the planner's layers; none is installed as a library of its own.
    for (const char* layer : {"platform", "models", "domain", "data", "application", "ui"})
        EXPECT_FALSE(QFileInfo::exists(installed.filePath(QStringLiteral("lib/velorin/libvelorin_%1.so").arg(layer))))
            << layer;
    for (const QString& file : {desktop, metainfo, autostart, activation})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // The programs are named by their installed paths, quoted for the space in the prefix.
    const QString quotedPlanner = "\"" + installed.filePath("bin/velorin") + "\"";
    const QString quotedAgent = "\"" + installed.filePath("bin/velorin-reminder-agent") + "\"";
    EXPECT_TRUE(readText(desktop).contains("\nExec=" + quotedPlanner + "\n")) << readText(desktop).toStdString();
    // At login the agent looks at its queue and ends at once when nothing is queued.
    EXPECT_TRUE(readText(autostart).contains("\nExec=" + quotedAgent + " --login\n"));
    EXPECT_TRUE(readText(activation).contains("\nExec=" + quotedAgent + "\n"));
    EXPECT_TRUE(readText(desktop).contains("\nIcon=" + kAppId + "\n"));
    // One main category, so the planner shows once in menus; the package test checks the class
    // against the running window.
    EXPECT_TRUE(readText(desktop).contains("\nCategories=Education;\n"));
    EXPECT_TRUE(readText(desktop).contains("\nStartupWMClass=Velorin\n"));

    // Not a hint, not a remark.
    for (const QString& entry : {desktop, autostart}) {
        const Outcome check = runProgram("desktop-file-validate", {entry});
        EXPECT_EQ(check.exitCode, 0) << entry.toStdString() << "\n" << check.output.toStdString();
        EXPECT_EQ(check.output.trimmed(), QByteArray()) << entry.toStdString();
    }
    const auto validatedWithoutRemark = [](const QString& file) {
        const Outcome check = runProgram("appstreamcli", {"validate", "--pedantic", "--no-net", file});
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        EXPECT_EQ(check.output.trimmed(), QByteArray("✔ Validation was successful.")) << check.output.toStdString();
    };
    validatedWithoutRemark(metainfo);
    // Who made it, under what licence (the copyright file's), what each release brought, and the
    // agent as part of it.
    const QString component = readText(metainfo);
    EXPECT_TRUE(component.contains("<developer_name>The Velorin developers</developer_name>"));
    EXPECT_TRUE(component.contains("<project_license>LicenseRef-proprietary AND Apache-2.0 AND MIT</project_license>"));
    EXPECT_TRUE(readText(QStringLiteral(VELORIN_SOURCE_ROOT "/packaging/copyright")).contains("License: all-rights-reserved"));
    static const QRegularExpression release(QStringLiteral(R"(<release [^>]*?(/?)>)"));
    int releases = 0;
    for (auto it = release.globalMatch(component); it.hasNext(); ++releases)
        EXPECT_EQ(it.next().captured(1), QString()) << "a release without notes";
    EXPECT_GE(releases, 1);
    EXPECT_EQ(component.count(QStringLiteral("<description>")), releases + 1);
    EXPECT_TRUE(component.contains("<binary>velorin-reminder-agent</binary>"));
    EXPECT_TRUE(component.contains("<dbus type=\"user\">org.velorin.ReminderAgent</dbus>"));

    // The icon is the program's leaf, as the sidebar and the about page draw it: the symbol set's
    // leaf, white on the planner's green; every fixed size is that picture.
    const QString scalable = installed.filePath("share/icons/hicolor/scalable/apps/" + kAppId + ".svg");
    const QString leaf = readText(QStringLiteral(VELORIN_SOURCE_ROOT "/assets/icons/eco.svg"));
    static const QRegularExpression pathData(QStringLiteral(R"re(<path [^>]*\bd="([^"]+)")re"));
    const QString leafPath = pathData.match(leaf).captured(1);
    ASSERT_FALSE(leafPath.isEmpty());
    EXPECT_EQ(pathData.match(readText(scalable)).captured(1), leafPath);
    EXPECT_TRUE(readText(scalable).contains("fill=\"#28785D\"") && readText(scalable).contains("fill=\"#FFFFFF\""));
    QSvgRenderer renderer(scalable);
    ASSERT_TRUE(renderer.isValid());
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QImage fixed(installed.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)));
        ASSERT_EQ(fixed.size(), QSize(size, size));
        EXPECT_EQ(fixed.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
    }
    // A build that names its site also lists its homepage and the screenshots published there.
    const QString sourceRoot = QStringLiteral(VELORIN_SOURCE_ROOT);
    QDir(root.path()).mkpath("with-site");
    const QString withSite = QDir(root.path()).filePath("with-site/" + kAppId.toLower() + ".metainfo.xml");
    const Outcome generated = runProgram(
        "cmake", {"-DTEMPLATE=" + sourceRoot + "/assets/" + kAppId + ".metainfo.xml.in", "-DOUTPUT=" + withSite,
                  "-DSCREENSHOTS_DIR=" + sourceRoot + "/assets/screenshots", "-DVELORIN_APP_ID=" + kAppId,
                  "-DVELORIN_RELEASE_VERSION=1.2.3", "-DVELORIN_RELEASE_DATE=2026-12-17",
                  "-DVELORIN_SITE_ORIGIN=https://velorin.example/", "-P", sourceRoot + "/packaging/metainfo.cmake"});
    ASSERT_EQ(generated.exitCode, 0) << generated.output.toStdString();
    EXPECT_EQ(readText(withSite).count("<image>https://velorin.example/screenshots/"), 3);
    validatedWithoutRemark(withSite);

    // The installed programs and the login module load none of the planner's libraries, from the
    // prefix or the build folder: they carry what they need of it.
    // The programs start without the network stack: the modules bring it when first used.
    for (const QString& program : {QStringLiteral("bin/velorin"), QStringLiteral("bin/velorin-reminder-agent"),
                                   QStringLiteral("lib/velorin/libvelorin_school_login.so"),
                                   QStringLiteral("lib/velorin/libvelorin_http.so")}) {
        QProcessEnvironment clean = QProcessEnvironment::systemEnvironment();
        clean.remove("LD_LIBRARY_PATH");
        const Outcome libraries = runProgram("ldd", {installed.filePath(program)}, clean);
        ASSERT_EQ(libraries.exitCode, 0) << libraries.output.toStdString();
        const QString text = QString::fromUtf8(libraries.output);
        EXPECT_FALSE(text.contains("not found")) << text.toStdString();
        EXPECT_FALSE(text.contains("libvelorin_")) << text.toStdString();
        if (program.startsWith(QStringLiteral("bin/")))
            EXPECT_FALSE(text.contains("libQt6Network")) << program.toStdString() << "\n" << text.toStdString();
    }

    startInstalledProgram(prefix);

    const QStringList afterFirst = filesUnder(prefix);
    const Outcome second = install(prefix);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(filesUnder(prefix), afterFirst);
    EXPECT_EQ(runProgram(QStringLiteral("desktop-file-validate"), {desktop}).exitCode, 0);

    const Outcome removal = runProgram("cmake", {"--build", kBuildDir, "--target", "uninstall"});
    ASSERT_EQ(removal.exitCode, 0) << removal.output.toStdString();
    EXPECT_EQ(filesUnder(prefix), QStringList()) << filesUnder(prefix).join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed.filePath("lib/velorin")));
    // Shared folders stay; only what was installed goes.
    EXPECT_TRUE(QFileInfo::exists(installed.filePath("share/applications")));
}

// A prefix the installing user may not write: CMake says so and stops, and nothing lands in the
// prefix or in the user's home.
TEST(InstallTest, APrefixThatCannotBeWrittenFailsClearlyAndWritesNothing)
{
    test::TempDir root;
    const QString prefix = QDir(root.path()).filePath("read-only");
    const QString home = QDir(root.path()).filePath("home");
    ASSERT_TRUE(QDir().mkpath(prefix));
    ASSERT_TRUE(QDir().mkpath(home));
    // An unprivileged user can reach the folders, and could write into the home if it tried to.
    const auto reachable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                           QFileDevice::ExeOther;
    QFile::setPermissions(root.path(), reachable);
    QFile::setPermissions(home, reachable | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    QStringList command;
    // Permissions do not stop root, so root installs as an unprivileged user.
    if (::geteuid() == 0) {
        ASSERT_TRUE(toolPresent("setpriv"));
        command << "setpriv"
                << "--reuid=65534"
                << "--regid=65534"
                << "--clear-groups";
    }
    command << "cmake"
            << "--install" << kBuildDir << "--prefix" << prefix;
    const QString program = command.takeFirst();
    const Outcome refused = runProgram(program, command, environment);
    EXPECT_NE(refused.exitCode, 0) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("CMake Error")) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(prefix.toUtf8())) << refused.output.toStdString();
    EXPECT_EQ(filesUnder(prefix), QStringList());
    EXPECT_EQ(filesUnder(home), QStringList());
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

} // namespace
