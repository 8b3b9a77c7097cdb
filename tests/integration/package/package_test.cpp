// The Debian package as a student's machine meets it: lintian finds nothing wrong with it, it
// carries every file `cmake --install --prefix /usr` installs and nothing outside /usr and
// /etc/xdg, it installs into a root of its own with dpkg (or on this machine, as root in CI), the
// installed planner starts to its welcome page and the agent by D-Bus activation, installing it over
// the build before while the planner runs keeps the planner running, keeps every space and has the
// bus restart the agent from the new program, and a purge leaves none of its files.
// The package itself is made once for the whole run by the package_build test (CPack on this
// build).

#include "build_config.h"
#include "build_number.h"
#include "data/data_space_store.h"
#include "data/space_model.h"
#include "integration/a11y/a11y_session.h"
#include "support/child_signal.h"
#include "support/file_tree.h"
#include "support/program_run.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;

namespace {

const QString kBuildDir = QStringLiteral(VELORIN_BINARY_ROOT);
const QString kPackage = QStringLiteral(VELORIN_PACKAGE_FILE);
const QString kVersion = QStringLiteral(VELORIN_PACKAGE_VERSION);
const QString kAgentName = QStringLiteral("org.velorin.ReminderAgent");
const QString kDesktopEntry = QStringLiteral("usr/share/applications/org.velorin.Velorin.desktop");
const QString kAutostartEntry = QStringLiteral("etc/xdg/autostart/velorin-reminder-agent.desktop");
const QString kActivationFile = QStringLiteral("usr/share/dbus-1/services/org.velorin.ReminderAgent.service");

using Outcome = test::ProgramOutcome;
using test::filesUnder;
using test::runProgram;

std::string text(const Outcome& outcome)
{
    return outcome.output.toStdString();
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool toolPresent(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

QString controlField(const QString& deb, const QString& field)
{
    return QString::fromUtf8(runProgram("dpkg-deb", {"-f", deb, field}).output).trimmed();
}

// One entry of the package's data archive: its type and mode as ls shows them, its owner, and its
// path without the leading "./".
struct PackedEntry {
    QString mode;
    QString owner;
    QString path;
};

std::vector<PackedEntry> packedEntries(const QString& deb)
{
    static const QRegularExpression line(QStringLiteral(R"(^(\S{10})\s+(\S+)\s+\d+\s+\S+\s+\S+\s+\./(.*)$)"));
    std::vector<PackedEntry> entries;
    for (const QString& row : QString::fromUtf8(runProgram("dpkg-deb", {"-c", deb}).output).split('\n')) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch() && !match.captured(3).isEmpty())
            entries.push_back({match.captured(1), match.captured(2),
                               match.captured(3).chopped(match.captured(3).endsWith('/') ? 1 : 0)});
    }
    return entries;
}

// The files (not folders) of the package, as paths below its root.
QStringList packedFiles(const QString& deb)
{
    QStringList files;
    for (const PackedEntry& entry : packedEntries(deb)) {
        if (!entry.mode.startsWith('d'))
            files << entry.path;
    }
    files.sort();
    return files;
}

// The program a desktop file's Exec line names (quoted or not), or "".
QString execProgram(const QString& entry)
{
    static const QRegularExpression exec(QStringLiteral(R"re(^Exec="?([^"\s]+)"?)re"),
                                         QRegularExpression::MultilineOption);
    return exec.match(readText(entry)).captured(1);
}

// The build before this one: the same version with the build number one lower (0 for build 1,
// which dpkg still orders below it).
QString previousVersion(const QString& version)
{
    QStringList parts = version.split('.');
    parts.last() = QString::number(parts.last().toLongLong() - 1);
    return parts.join('.');
}

// dpkg's answer to "a relation b" (lt, eq, gt …).
bool dpkgOrders(const QString& a, const char* relation, const QString& b)
{
    return runProgram("dpkg", {"--compare-versions", a, QString::fromLatin1(relation), b}).exitCode == 0;
}

// This package stamped with another version, written into folder: the package of that build as
// this tree makes it.
QString stampedAs(const QString& version, const QString& folder)
{
    const QString tree = QDir(folder).filePath("tree");
    const Outcome raw = runProgram("dpkg-deb", {"-R", kPackage, tree});
    EXPECT_EQ(raw.exitCode, 0) << text(raw);
    const QString control = QDir(tree).filePath("DEBIAN/control");
    QString fields = readText(control);
    fields.replace(QRegularExpression(QStringLiteral("^Version: .*$"), QRegularExpression::MultilineOption),
                   QStringLiteral("Version: ") + version);
    QFile out(control);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(fields.toUtf8());
    out.close();
    const QString deb = QDir(folder).filePath(QStringLiteral("velorin_%1_amd64.deb").arg(version));
    const Outcome built = runProgram("dpkg-deb", {"--root-owner-group", "-Znone", "-b", tree, deb});
    EXPECT_EQ(built.exitCode, 0) << text(built);
    return deb;
}

// A root of its own for dpkg, whose database holds what this machine has installed, so that the
// package's dependencies are checked against a real Debian 12 system without touching it.
class DpkgRoot {
public:
    DpkgRoot()
    {
        const QString admin = path("var/lib/dpkg");
        for (const char* folder : {"info", "updates", "triggers"})
            EXPECT_TRUE(QDir().mkpath(QDir(admin).filePath(QString::fromLatin1(folder))));
        const QByteArray status = [] {
            QFile file(QStringLiteral("/var/lib/dpkg/status"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QFile copy(QDir(admin).filePath("status"));
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(status);
        // Each package of the copied database gets an empty file list: they own nothing here.
        for (const QString& stanza : QString::fromUtf8(status).split(QStringLiteral("\n\n"))) {
            static const QRegularExpression field(QStringLiteral(R"(^(Package|Architecture|Multi-Arch): (\S+)$)"),
                                                  QRegularExpression::MultilineOption);
            QMap<QString, QString> fields;
            for (auto it = field.globalMatch(stanza); it.hasNext();) {
                const auto match = it.next();
                fields.insert(match.captured(1), match.captured(2));
            }
            if (!fields.contains("Package"))
                continue;
            const QString name = fields.value("Multi-Arch") == QLatin1String("same")
                                     ? fields.value("Package") + ':' + fields.value("Architecture")
                                     : fields.value("Package");
            QFile(QDir(admin).filePath("info/" + name + ".list")).open(QIODevice::WriteOnly);
        }
    }

    QString path(const QString& relative = {}) const { return QDir(dir_.file("root")).filePath(relative); }

    Outcome dpkg(const QStringList& arguments) const
    {
        QStringList all = {"--root=" + path(), "--log=/dev/null"};
        // An unprivileged user installs into a root of its own too.
        if (::geteuid() != 0)
            all << "--force-not-root";
        return runProgram("dpkg", all + arguments);
    }

private:
    test::TempDir dir_;
};

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

std::string octal(mode_t mode)
{
    return QString::number(mode, 8).toStdString();
}

// A planner started in a session of its own (a virtual X server, a private session bus, the
// accessibility bus), read through AT-SPI by started_page.py.
class PlannerSession {
public:
    PlannerSession()
    {
        ready_ = session_.bus().started() && session_.startDisplay() && session_.startAccessibilityBus();
    }
    bool ready() const { return ready_; }
    test::a11y::Session& session() { return session_; }
    QString dataFolder() const { return QDir(session_.environment().value("HOME")).filePath(".local/share/Velorin"); }

    // Starts the program, waits until the client saw the page of that mode ("welcome" or
    // "home"); empty when it did and the program still runs.
    std::string start(const QString& program, const QString& mode)
    {
        planner_ = &session_.start(program, {});
        if (planner_->state() != QProcess::Running)
            return "the program did not start: " + planner_->readAll().toStdString();
        return see(mode);
    }

    // Asks the running program again.
    std::string see(const QString& mode)
    {
        QProcess& client = session_.start(
            test::a11y::kPython, {QStringLiteral(VELORIN_TEST_SOURCE_DIR "/integration/package/started_page.py"), mode,
                                  QString::number(planner_->processId())});
        return test::a11y::clientFailure(client, *planner_, 180000);
    }

    qint64 processId() const { return planner_ ? planner_->processId() : 0; }

    // Ends the program as the session's end would; empty when it shut down cleanly.
    std::string stop()
    {
        if (!test::signalRunningChild(*planner_, SIGTERM))
            return "the program had ended: " + planner_->readAll().toStdString();
        if (!test::a11y::finishes(*planner_, 30000))
            return "the program did not end";
        if (planner_->exitStatus() != QProcess::NormalExit || planner_->exitCode() != 0)
            return "the program ended with status " + std::to_string(planner_->exitCode()) + ": " +
                   planner_->readAll().right(20000).toStdString();
        return {};
    }

private:
    test::a11y::Session session_;
    QProcess* planner_ = nullptr;
    bool ready_ = false;
};

// The class of the program's window on the session's X server (WM_CLASS: instance, class), read
// as a dock reads it; empty when none of its windows is found.
QStringList windowClass(PlannerSession& session)
{
    const QProcessEnvironment environment = session.session().environment();
    const Outcome windows =
        runProgram("xdotool", {"search", "--onlyvisible", "--pid", QString::number(session.processId())}, environment);
    for (const QString& id : QString::fromUtf8(windows.output).split('\n', Qt::SkipEmptyParts)) {
        static const QRegularExpression property(QStringLiteral(R"re(^WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re"));
        const QRegularExpressionMatch match =
            property.match(QString::fromUtf8(runProgram("xprop", {"-id", id.trimmed(), "WM_CLASS"}, environment).output));
        if (match.hasMatch())
            return {match.captured(1), match.captured(2)};
    }
    return {};
}

// A desktop entry's value of that key, or "".
QString entryValue(const QString& entry, const QString& key)
{
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(key) + QStringLiteral("=(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(readText(entry)).captured(1);
}

std::string missingSessionTools()
{
    if (!QFile::exists(test::a11y::kBusLauncher))
        return "at-spi2-core is missing: run scripts/setup";
    if (!test::a11y::pyatspiInstalled())
        return "python3-pyatspi is missing: run scripts/setup";
    if (!toolPresent("Xvfb"))
        return "xvfb is missing: run scripts/setup";
    return {};
}

// A session bus whose only service folder holds the agent's activation file as the package
// installed it (with the program's path inside the root when it is installed there), and the
// agent it started by D-Bus activation.
class ActivationBus {
public:
    ActivationBus(const QString& activationFolder, const QString& root) : root_(root)
    {
        const QString activation = QDir(activationFolder).filePath(kAgentName + ".service");
        const QString content = readText(activation);
        // Named after the service it starts, which it starts from the program it names.
        EXPECT_TRUE(content.contains("\nName=" + kAgentName + "\n")) << content.toStdString();
        program_ = execProgram(activation);
        EXPECT_EQ(program_, QStringLiteral("/usr/bin/velorin-reminder-agent"));
        QString folder = activationFolder;
        if (!root.isEmpty()) {
            folder = home_.file("services");
            QDir().mkpath(folder);
            QFile mapped(QDir(folder).filePath(kAgentName + ".service"));
            EXPECT_TRUE(mapped.open(QIODevice::WriteOnly));
            mapped.write(QString(content).replace(program_, installedProgram()).toUtf8());
        }
        // The bus starts the agent with its own environment: its queue goes to a home of its own.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_.path()));
        bus_ = std::make_unique<test::PrivateBus>(QStringList{folder});
        qputenv("HOME", savedHome);
        if (bus_->started())
            connection_ = bus_->connect();
    }
    ~ActivationBus()
    {
        // The agent is the bus's child: stopped through the bus's record of it.
        if (const qint64 pid = agentPid(); pid > 0)
            test::signalProcessById(pid, SIGKILL);
    }

    QString installedProgram() const { return root_.isEmpty() ? program_ : QDir(root_).filePath(program_.mid(1)); }

    // Starts the agent; empty when it owns its name afterwards.
    std::string activate()
    {
        if (!bus_->started())
            return "the bus did not start";
        const QDBusReply<void> started = connection_.interface()->startService(kAgentName);
        if (!started.isValid())
            return started.error().message().toStdString();
        return agentPid() > 0 ? std::string() : "the agent does not own its name";
    }

    // Queues a reminder for the next century; empty when the agent took it.
    std::string queueReminder()
    {
        QDBusMessage schedule = QDBusMessage::createMethodCall(kAgentName, QStringLiteral("/org/velorin/ReminderAgent"),
                                                               QStringLiteral("org.velorin.ReminderAgent1"),
                                                               QStringLiteral("Schedule"));
        schedule << 1 << QStringLiteral("高等数学 · 上课提醒") << QStringLiteral("A101") << qlonglong(4102444800000LL)
                 << QStringLiteral("{}");
        const QDBusMessage reply = connection_.call(schedule);
        return reply.type() == QDBusMessage::ReplyMessage ? std::string() : reply.errorMessage().toStdString();
    }

    qint64 agentPid()
    {
        if (!bus_ || !bus_->started())
            return 0;
        const QDBusReply<uint> pid = connection_.interface()->servicePid(kAgentName);
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    // The file the agent's process runs, as the system names it ("… (deleted)" once replaced).
    static QString runningFile(qint64 pid)
    {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    }

private:
    test::TempDir home_;
    QString root_;
    QString program_;
    std::unique_ptr<test::PrivateBus> bus_;
    QDBusConnection connection_{QString()};
};

// The planner's own libraries the running program mapped, wherever from.
QStringList mappedPlannerLibraries(qint64 pid)
{
    QSet<QString> found;
    for (const QString& line : readText(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const qsizetype at = line.indexOf(QLatin1String("/libvelorin_"));
        if (at >= 0)
            found.insert(line.mid(line.indexOf('/')));
    }
    QStringList sorted(found.begin(), found.end());
    sorted.sort();
    return sorted;
}

} // namespace

TEST(PackageTest, IsLintianCleanAndCarriesWhatTheInstallCarries)
{
    ASSERT_TRUE(QFile::exists(kPackage)) << "the package_build test makes " << kPackage.toStdString();
    ASSERT_TRUE(toolPresent("lintian")) << "scripts/setup installs lintian";

    // No error and no warning; an override would come with its reason in packaging/.
    const Outcome lint = runProgram("lintian", {"--fail-on", "error,warning", kPackage});
    EXPECT_EQ(lint.exitCode, 0) << text(lint);
    EXPECT_FALSE(QString::fromUtf8(lint.output)
                     .contains(QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)))
        << text(lint);

    EXPECT_EQ(controlField(kPackage, "Package"), "velorin");
    EXPECT_EQ(controlField(kPackage, "Version"), kVersion);
    EXPECT_EQ(controlField(kPackage, "Architecture"), "amd64");
    EXPECT_EQ(controlField(kPackage, "Section"), "education");
    EXPECT_EQ(controlField(kPackage, "Priority"), "optional");
    EXPECT_TRUE(controlField(kPackage, "Maintainer")
                    .contains(QRegularExpression(QStringLiteral(R"(^\S.* <[^@\s]+@[^@\s]+>$)"))))
        << controlField(kPackage, "Maintainer").toStdString();
    const QString description = controlField(kPackage, "Description");
    EXPECT_TRUE(description.startsWith("study planner for university students\n")) << description.toStdString();
    EXPECT_TRUE(description.contains("Velorin keeps a whole university term")) << description.toStdString();
    EXPECT_TRUE(description.contains("界面为简体中文")) << description.toStdString();
    // The libraries the binaries link, as dpkg-shlibdeps found them (the login module's web engine
    // among them), and what the program draws and reads with at run time.
    const QStringList depends = controlField(kPackage, "Depends").split(QStringLiteral(", "));
    for (const char* needed : {"fonts-noto-cjk", "fonts-noto-color-emoji", "qt6-translations-l10n", "libc6",
                               "libqt6core6", "libqt6widgets6", "libqt6webenginewidgets6", "libsqlite3-0"}) {
        EXPECT_TRUE(std::any_of(
            depends.begin(), depends.end(),
            [&](const QString& d) { return d == QLatin1String(needed) || d.startsWith(QLatin1String(needed) + " ("); }))
            << needed << " in " << depends.join(", ").toStdString();
    }
    EXPECT_FALSE(depends.join(' ').contains("velorin")) << depends.join(", ").toStdString();
    // Digests and archives are linked, so their packages come from the symbols files as loose as
    // the functions used allow, not as new as the build machine's: OpenSSL's digests are all of 3.0.0.
    EXPECT_TRUE(depends.contains("libssl3 (>= 3.0.0)")) << depends.join(", ").toStdString();
    EXPECT_TRUE(std::any_of(depends.begin(), depends.end(), [](const QString& d) { return d.startsWith("libzip4"); }))
        << depends.join(", ").toStdString();
    // The version the About page shows with its build number is the package's.
    EXPECT_EQ(kVersion, QStringLiteral(VELORIN_VERSION "." VELORIN_BUILD_NUMBER));

    // Installed as root's files, readable by everyone, only below /usr and /etc/xdg; the planner's
    // libraries only in its private folder; no maintainer scripts (nothing to run at install).
    const std::vector<PackedEntry> entries = packedEntries(kPackage);
    ASSERT_FALSE(entries.empty());
    for (const PackedEntry& entry : entries) {
        const std::string path = entry.path.toStdString();
        EXPECT_TRUE(entry.path == "usr" || entry.path.startsWith("usr/") || entry.path == "etc" ||
                    entry.path == "etc/xdg" || entry.path.startsWith("etc/xdg/"))
            << path;
        EXPECT_EQ(entry.owner, "root/root") << path;
        const bool folder = entry.mode.startsWith('d');
        const bool program = entry.path.startsWith("usr/bin/");
        EXPECT_EQ(entry.mode, folder ? "drwxr-xr-x" : program ? "-rwxr-xr-x" : "-rw-r--r--") << path;
        if (QFileInfo(entry.path).fileName().startsWith("lib") && entry.path.contains(".so")) {
            EXPECT_TRUE(entry.path.startsWith("usr/lib/velorin/")) << path;
        }
    }
    const Outcome control = runProgram("sh", {"-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -t | sort", "sh", kPackage});
    EXPECT_EQ(QString::fromUtf8(control.output).split('\n', Qt::SkipEmptyParts),
              QStringList({"./conffiles", "./control", "./md5sums"}));
    const Outcome conffiles =
        runProgram("sh", {"-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -xO ./conffiles", "sh", kPackage});
    EXPECT_EQ(QString::fromUtf8(conffiles.output), "/" + kAutostartEntry + "\n");

    // Built as Debian builds its programs, as hardening-check reads the binaries: the programs
    // position-independent, everything with the stack protector, full RELRO and immediate
    // binding. Control-flow protection is compiled in (functions start with their landing pad);
    // the note that would mark a binary for it is left out by the linker, as on every program
    // of Debian 12, whose C start files carry none. Fortified functions are lintian's to judge
    // (hardening-check counts every memcpy of inline C++ as unprotected): lintian, pedantic,
    // says nothing about the hardening, with no override (one that no longer applies would
    // itself be reported).
    ASSERT_TRUE(toolPresent("hardening-check")) << "scripts/setup installs devscripts";
    test::TempDir unpacked;
    const Outcome extracted = runProgram("dpkg-deb", {"-x", kPackage, unpacked.path()});
    ASSERT_EQ(extracted.exitCode, 0) << text(extracted);
    int binaries = 0;
    for (const QString& file : packedFiles(kPackage)) {
        QFile elf(unpacked.file(file));
        if (!elf.open(QIODevice::ReadOnly) || elf.read(4) != QByteArray("\x7f" "ELF", 4))
            continue;
        ++binaries;
        SCOPED_TRACE(file.toStdString());
        const Outcome check = runProgram("hardening-check", {"--nocfprotection", "--nofortify", unpacked.file(file)});
        EXPECT_EQ(check.exitCode, 0) << text(check);
        const QString report = QString::fromUtf8(check.output);
        for (const char* line : {"Stack protected: yes", "Read-only relocations: yes", "Immediate binding: yes"})
            EXPECT_TRUE(report.contains(QLatin1String(line))) << line << "\n" << text(check);
        if (file.startsWith("usr/bin/")) {
            EXPECT_TRUE(report.contains("Position Independent Executable: yes")) << text(check);
        }
        const Outcome code = runProgram("sh", {"-c", "objdump -d --no-show-raw-insn \"$1\" | grep -c endbr64", "sh",
                                               unpacked.file(file)});
        // Without the protection only the C start files bring a landing pad or two; the network
        // module, the smallest binary, has about fifty.
        EXPECT_GT(QString::fromUtf8(code.output).trimmed().toInt(), 20) << "no control-flow protection";
    }
    // The two programs, the login module and the network module.
    EXPECT_EQ(binaries, 4);
    const Outcome pedantic = runProgram("lintian", {"--pedantic", "--display-info", kPackage});
    // The sanitizers' build leaves out the fortified functions (AddressSanitizer checks the same
    // calls); everything else about the hardening holds there too.
    const Outcome sanitized = runProgram(
        "sh", {"-c", "readelf -d \"$1\" | grep -c libasan", "sh", unpacked.file("usr/bin/velorin")});
    const bool underSanitizers = QString::fromUtf8(sanitized.output).trimmed().toInt() > 0;
    QStringList hardeningTags;
    for (const QString& line : QString::fromUtf8(pedantic.output).split('\n')) {
        if (line.contains(QLatin1String("hardening-"))
            && !(underSanitizers && line.contains(QLatin1String("hardening-no-fortify-functions"))))
            hardeningTags.append(line);
    }
    EXPECT_EQ(hardeningTags, QStringList()) << text(pedantic);

    // Exactly what an install of this build into /usr writes.
    test::TempDir staging;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", staging.file("root"));
    const Outcome installed = runProgram("cmake", {"--install", kBuildDir, "--prefix", "/usr"}, environment);
    ASSERT_EQ(installed.exitCode, 0) << text(installed);
    EXPECT_EQ(packedFiles(kPackage), filesUnder(staging.file("root")));

    // apt would take it from the file alone: everything it needs is on this machine already.
    const Outcome simulated = runProgram("apt-get", {"install", "--simulate", kPackage});
    EXPECT_EQ(simulated.exitCode, 0) << text(simulated);
    const QStringList installs =
        QString::fromUtf8(simulated.output).split('\n').filter(QRegularExpression(QStringLiteral("^Inst ")));
    // Only itself (nothing at all where this very version is installed already).
    EXPECT_LE(installs.size(), 1) << text(simulated);
    for (const QString& line : installs)
        EXPECT_TRUE(line.startsWith("Inst velorin ")) << text(simulated);
}

// Into a root of dpkg's own: the build before this one installed and started, this one installed
// over it while the planner runs, purged.
TEST(PackageTest, InstallsIntoARootStartsUpgradesWhileRunningAndPurgesLeavingNothing)
{
    ASSERT_TRUE(QFile::exists(kPackage)) << "the package_build test makes " << kPackage.toStdString();
    if (const std::string missing = missingSessionTools(); !missing.empty())
        FAIL() << missing;
    const QStringList packaged = packedFiles(kPackage);
    test::TempDir stamp;
    const QString previous = previousVersion(kVersion);
    ASSERT_TRUE(dpkgOrders(kVersion, "gt", previous)) << previous.toStdString();
    const QString older = stampedAs(previous, stamp.path());
    DpkgRoot root;
    const Outcome first = root.dpkg({"--install", older});
    ASSERT_EQ(first.exitCode, 0) << text(first);
    EXPECT_TRUE(root.dpkg({"--status", "velorin"}).output.contains("\nStatus: install ok installed\n"));
    for (const QString& file : packaged)
        EXPECT_TRUE(QFileInfo::exists(root.path(file))) << file.toStdString();
    // The model of a new space, as the package carries it, is one a new space is copied from.
    {
        const QString model = root.path("usr/share/velorin/velorin_space_model.db");
        ASSERT_TRUE(packaged.contains("usr/share/velorin/velorin_space_model.db")) << packaged.join(", ").toStdString();
        test::TempDir space;
        EXPECT_TRUE(createSpaceFromModel(space.file("velorin_data.db"), model, SystemClock::instance()));
    }

    // The desktop, the session and the bus start the installed programs by their system paths.
    EXPECT_EQ(execProgram(root.path(kDesktopEntry)), "/usr/bin/velorin");
    EXPECT_EQ(execProgram(root.path(kAutostartEntry)), "/usr/bin/velorin-reminder-agent");
    const QString planner = root.path("usr/bin/velorin");
    ASSERT_TRUE(QFileInfo(planner).isExecutable());
    ActivationBus activation(QFileInfo(root.path(kActivationFile)).path(), root.path());
    ASSERT_EQ(activation.activate(), "");
    // A student with a reminder queued: the agent stays for it.
    ASSERT_EQ(activation.queueReminder(), "");
    const qint64 firstAgent = activation.agentPid();
    EXPECT_EQ(ActivationBus::runningFile(firstAgent), activation.installedProgram());

    PlannerSession session;
    ASSERT_TRUE(session.ready()) << "the session's display or buses did not start";
    // A first start: the welcome page, completed offline. The planner carries its own layers, so it
    // maps no library of the planner's from anywhere, and what it keeps for the student is theirs
    // alone.
    ASSERT_EQ(session.start(planner, "welcome"), "");
    // A dock matches the window to the menu entry by its class.
    const QString wmClass = entryValue(root.path(kDesktopEntry), "StartupWMClass");
    EXPECT_FALSE(wmClass.isEmpty());
    const QStringList shownClass = windowClass(session);
    ASSERT_EQ(shownClass.size(), 2) << "no window of the planner found";
    EXPECT_EQ(shownClass.at(1), wmClass) << shownClass.join(", ").toStdString();
    EXPECT_EQ(mappedPlannerLibraries(session.processId()), QStringList());
    const QDir data(session.dataFolder());
    for (const auto& [path, mode] : {std::pair{data.path(), 0700},
                                     {data.filePath("databases"), 0700},
                                     {data.filePath("data_spaces.sqlite"), 0600},
                                     {data.filePath("databases/velorin_data.db"), 0600},
                                     {data.filePath("databases/velorin_data.db-wal"), 0600},
                                     {data.filePath("databases/velorin_data.db-shm"), 0600}})
        EXPECT_EQ(octal(modeOf(path)), octal(mode_t(mode))) << path.toStdString();
    ASSERT_EQ(session.stop(), "");

    // A second space, an account's, and the offline space left open to others as an earlier
    // version kept it.
    const DataSpace account(AccountIdentity{QStringLiteral("https://project.example.com"),
                                            QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                            QStringLiteral("a@example.com")});
    QString accountDatabase;
    {
        DataSpaceStore store(data.path(), data.filePath("databases/velorin_data.db"));
        store.initialize();
        Database opened = store.open(account);
        opened.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, user_id, "
                       "revision) VALUES ('kept', '升级前的任务', '', 'study', 'todo', 1, 1, ?, 1)",
                       {account.owner().value()});
        accountDatabase = store.databasePath(account);
    }
    for (const QString& folder : {data.path(), data.filePath("databases")})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString& file : {data.filePath("data_spaces.sqlite"), data.filePath("databases/velorin_data.db")})
        ::chmod(QFile::encodeName(file).constData(), 0644);

    // This build installed over the one before while the planner runs: the running planner keeps
    // working on what it started with until it is closed.
    ASSERT_EQ(session.start(planner, "home"), "");
    EXPECT_TRUE(root.dpkg({"--status", "velorin"}).output.contains(QByteArray("\nVersion: " + previous.toUtf8() + "\n")));
    const Outcome upgraded = root.dpkg({"--install", kPackage});
    ASSERT_EQ(upgraded.exitCode, 0) << text(upgraded);
    EXPECT_TRUE(root.dpkg({"--status", "velorin"}).output.contains(QByteArray("\nVersion: " + kVersion.toUtf8() + "\n")));
    EXPECT_EQ(session.see("home"), "");
    ASSERT_EQ(session.stop(), "");
    // The agent the bus started hands over to the new program, which the bus starts.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const qint64 now = activation.agentPid();
            return now > 0 && now != firstAgent;
        },
        20000));
    EXPECT_EQ(ActivationBus::runningFile(activation.agentPid()), activation.installedProgram());

    // The new version opens what the old one kept: no welcome again, every space, and the files
    // an earlier version left open narrowed.
    ASSERT_EQ(session.start(planner, "home"), "");
    for (const auto& [path, mode] : {std::pair{data.path(), 0700},
                                     {data.filePath("databases"), 0700},
                                     {data.filePath("data_spaces.sqlite"), 0600},
                                     {data.filePath("databases/velorin_data.db"), 0600}})
        EXPECT_EQ(octal(modeOf(path)), octal(mode_t(mode))) << path.toStdString();
    ASSERT_EQ(session.stop(), "");
    {
        DataSpaceStore store(data.path(), data.filePath("databases/velorin_data.db"));
        store.initialize();
        EXPECT_EQ(store.registry().scalar("SELECT count(*) FROM spaces").toLongLong(), 1);
        Database opened = store.open(account);
        EXPECT_EQ(opened.scalar("SELECT title FROM tasks WHERE id = 'kept'").toString(),
                  QStringLiteral("升级前的任务"));
    }

    // Purged: none of its files, not even the configuration, and no record of it; the student's
    // data stays in their home.
    const Outcome purged = root.dpkg({"--purge", "velorin"});
    ASSERT_EQ(purged.exitCode, 0) << text(purged);
    for (const QString& file : packaged)
        EXPECT_FALSE(QFileInfo::exists(root.path(file)) || QFileInfo(root.path(file)).isSymLink())
            << file.toStdString();
    EXPECT_EQ(QDir(root.path("var/lib/dpkg/info")).entryList({"velorin.*"}, QDir::Files), QStringList());
    EXPECT_FALSE(root.dpkg({"--status", "velorin"}).output.contains("Status: install"));
    EXPECT_TRUE(QFileInfo::exists(data.filePath("databases/velorin_data.db")));
    EXPECT_TRUE(QFileInfo::exists(accountDatabase));
}

// On the machine itself, as CI runs it as root (VELORIN_PACKAGE_TEST_SYSTEM=1, alone: the files it
// installs on the system are gone again before any other test runs).
TEST(PackageTest, InstallsOnTheMachineWithAptStartsFromTheDesktopEntryAndPurges)
{
    if (::geteuid() != 0 || qEnvironmentVariable("VELORIN_PACKAGE_TEST_SYSTEM") != QLatin1String("1"))
        GTEST_SKIP() << "installs on the machine only as root with VELORIN_PACKAGE_TEST_SYSTEM=1 (as CI does)";
    ASSERT_TRUE(QFile::exists(kPackage)) << "the package_build test makes " << kPackage.toStdString();
    if (const std::string missing = missingSessionTools(); !missing.empty())
        FAIL() << missing;
    ASSERT_NE(runProgram("dpkg-query", {"--show", "--showformat=${Status}", "velorin"}).output,
              QByteArray("install ok installed"))
        << "a velorin package is installed on this machine already; the test never replaces it";
    const QStringList packaged = packedFiles(kPackage);

    QProcessEnvironment apt = QProcessEnvironment::systemEnvironment();
    apt.insert("DEBIAN_FRONTEND", "noninteractive");
    struct Purge {
        QProcessEnvironment environment;
        ~Purge() { runProgram("apt-get", {"purge", "--yes", "velorin"}, environment); }
    } purge{apt};
    // Anything apt would fetch would fail: no network is needed.
    const auto aptInstall = [&apt](const QString& deb) {
        return runProgram("apt-get",
                          {"install", "--yes", "-o", "Acquire::http::Proxy=http://127.0.0.1:9/", "-o",
                           "Acquire::https::Proxy=http://127.0.0.1:9/", deb},
                          apt);
    };
    const auto installedVersion = [] {
        return QString::fromUtf8(runProgram("dpkg-query", {"--show", "--showformat=${Version}", "velorin"}).output);
    };
    // The build before first, then this one over it as the README says: apt replaces it.
    test::TempDir stamp;
    const QString previous = previousVersion(kVersion);
    const Outcome before = aptInstall(stampedAs(previous, stamp.path()));
    ASSERT_EQ(before.exitCode, 0) << text(before);
    EXPECT_EQ(installedVersion(), previous);
    const Outcome installed = aptInstall(kPackage);
    ASSERT_EQ(installed.exitCode, 0) << text(installed);
    EXPECT_FALSE(installed.output.contains("already the newest version")) << text(installed);
    EXPECT_EQ(installedVersion(), kVersion) << text(installed);
    for (const QString& file : packaged)
        EXPECT_TRUE(QFileInfo::exists("/" + file)) << file.toStdString();

    {
        ActivationBus activation(QFileInfo("/" + kActivationFile).path(), QString());
        ASSERT_EQ(activation.activate(), "");
        EXPECT_EQ(ActivationBus::runningFile(activation.agentPid()), activation.installedProgram());
    }
    PlannerSession session;
    ASSERT_TRUE(session.ready()) << "the session's display or buses did not start";
    // What the desktop starts for the menu entry.
    const QString program = execProgram("/" + kDesktopEntry);
    ASSERT_EQ(program, "/usr/bin/velorin");
    ASSERT_EQ(session.start(program, "welcome"), "");
    ASSERT_EQ(session.stop(), "");

    const Outcome purged = runProgram("apt-get", {"purge", "--yes", "velorin"}, apt);
    ASSERT_EQ(purged.exitCode, 0) << text(purged);
    for (const QString& file : packaged)
        EXPECT_FALSE(QFileInfo::exists("/" + file)) << file.toStdString();
    EXPECT_NE(runProgram("dpkg-query", {"--show", "--showformat=${Status}", "velorin"}).output,
              QByteArray("install ok installed"));
}
