// kill -9 during an export, at its working copy of the database or at the write of the archive in
// the folder the student chose: the next start of the planner, or the next export, leaves nothing
// of it behind, and the space is as it was. The export runs in the backup crash driver (the
// planner's own backup service, atomic writer and folders); the start is the built planner's.
#include "data/backup/local_backup_archive.h"
#include "platform/sqlite.h"
#include "support/child_signal.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace velorin;

namespace backup_kill_test {

// Kills an export at one of two points and checks that its leftovers go and the student's data
// stays. A separate driver process seeds a temporary home and runs the export, since the kill
// would otherwise end the test itself. The test looks at the folders right after the kill to prove
// that there was something to sweep, then either starts the built planner or exports again. The
// database and attachments are turned into one text after seeding and again at the end, and the
// two must be equal.
QString planner() { return QDir(QCoreApplication::applicationDirPath()).filePath("../host/velorin"); }

// The planner's folders under one home.
struct Home {
    test::TempDir dir;
    QString path() const { return dir.path(); }
    QString work() const { return dir.file(".cache/Velorin/work"); }
    QString database() const { return dir.file(".local/share/Velorin/databases/velorin_data.db"); }
    QString files() const { return dir.file(".local/share/Velorin/attachments"); }
    QString chosen() const { return dir.file(QString::fromUtf8("保存")); }
    QString target() const { return QDir(chosen()).filePath(QString::fromUtf8("备份.zip")); }

    // The driver and the planner both get this, so they meet in the same folders. The data, config
    // and state variables are removed because an inherited value would win over the defaults under
    // HOME that database() and files() expect.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path());
        environment.insert("XDG_CACHE_HOME", dir.file(".cache"));
        environment.insert("XDG_RUNTIME_DIR", path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            environment.remove(name);
        return environment;
    }
};

struct Outcome {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QByteArray output;
    // For a crash QProcess gives the signal's number as the exit code; a normal exit with code 9
    // does not count as killed.
    bool killed() const { return status == QProcess::CrashExit && code == SIGKILL; }
};

Outcome runDriver(const Home& home, const QStringList& arguments)
{
    QProcess driver;
    driver.setProcessEnvironment(home.environment());
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(QStringLiteral(VELORIN_BACKUP_CRASH_DRIVER), arguments);
    const bool finished = driver.waitForFinished(120'000);
    EXPECT_TRUE(finished) << "the crash driver did not end";
    // A driver that hangs is ended with the same signal the test looks for, but the expectation
    // above has already failed the test by then.
    if (!finished) {
        test::signalRunningChild(driver, SIGKILL);
        driver.waitForFinished(5000);
    }
    return {driver.exitStatus(), driver.exitCode(), driver.readAll()};
}

// Hidden entries count, since the partial archive's name starts with a dot. The iterator promises
// no order, so the list is sorted to be comparable. A missing folder gives an empty list, just as
// an empty one does.
QStringList everything(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// The student's data: every row of every table a backup holds, and the attachment files.
QString spaceState(const Home& home)
{
    Database db = Database::openReadOnly(home.database());
    QString state;
    for (const QString& table : LocalBackupArchive::tableNames(18)) {
        for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\" ORDER BY rowid"))) {
            state += table + u':';
            for (const auto& [key, value] : row)
                state += key + u'=' + value.toString() + u';';
            state += u'\n';
        }
    }
    for (const QString& name : everything(home.files())) {
        QFile file(QDir(home.files()).filePath(name));
        // The list holds folders as well; those do not open as files and add no line.
        if (file.open(QIODevice::ReadOnly))
            state += name + u' '
                     + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
                     + u'\n';
    }
    return state;
}

// Starts the built planner on the home and ends it once the condition holds (or it gave up).
bool startPlannerUntil(const Home& home, const std::function<bool()>& done, QByteArray& output)
{
    QProcess process;
    // Runs in the child before the program is loaded: an ignored signal stays ignored across exec,
    // and the SIGTERM below would then do nothing.
    process.setChildProcessModifier([] {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    });
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(planner(), {});
    if (!process.waitForStarted(10'000))
        return false;
    // The wait also ends when the planner exits by itself. The condition is asked once more after
    // it, so an early exit counts as success only if the condition holds by then.
    const bool held = QTest::qWaitFor([&] { return done() || process.state() != QProcess::Running; }, 30'000) && done();
    test::signalRunningChild(process, SIGTERM);
    if (!process.waitForFinished(30'000)) {
        test::signalRunningChild(process, SIGKILL);
        process.waitForFinished(5000);
    }
    output = process.readAll();
    return held;
}

struct KillCase {
    // Handed to the driver as the point to die at: "copy" for the working copy, "write" for the
    // archive.
    const char* at;
    bool startAgain;
};

} // namespace backup_kill_test

using namespace backup_kill_test;

TEST(BackupKillTest, AnExportKilledAtItsCopyOrItsWriteLeavesNothingOnceThePlannerStartsOrExportsAgain)
{
    ASSERT_TRUE(QFile::exists(planner())) << "build the velorin program first";
    for (const KillCase c : {KillCase{"copy", true}, KillCase{"copy", false}, KillCase{"write", true},
                             KillCase{"write", false}}) {
        SCOPED_TRACE(std::string(c.at) + (c.startAgain ? ", then a start" : ", then an export"));
        // A new home for each case, so what one kill leaves cannot reach the next.
        Home home;
        ASSERT_TRUE(QDir().mkpath(home.chosen()));
        const Outcome seeded = runDriver(home, {"seed"});
        ASSERT_EQ(seeded.code, 0) << seeded.output.toStdString();
        const QString before = spaceState(home);

        const Outcome killed = runDriver(home, {"export", home.target(), c.at});
        ASSERT_TRUE(killed.killed()) << killed.code << killed.output.toStdString();
        // It died where it was meant to: its working copy is there, and at the write the
        // partial archive beside the target with the record of it.
        const QStringList left = everything(home.work());
        // Only the database directly inside the export's own folder counts:
        // velorin-backup-x/database.sqlite matches, while a side file such as database.sqlite-wal
        // does not.
        ASSERT_EQ(left.filter(QRegularExpression("^velorin-backup-[^/]+/database.sqlite$")).size(), 1)
            << left.join(' ').toStdString();
        const QStringList partial = everything(home.chosen());
        if (QByteArray(c.at) == "write") {
            ASSERT_EQ(partial.size(), 1);
            EXPECT_TRUE(QRegularExpression("^\\.velorin-[0-9a-f]{16}\\.tmp$").match(partial.first()).hasMatch())
                << partial.first().toStdString();
            EXPECT_EQ(left.filter(QRegularExpression("^velorin-write-")).size(), 1) << left.join(' ').toStdString();
        } else {
            EXPECT_TRUE(partial.isEmpty());
        }

        if (c.startAgain) {
            QByteArray output;
            const bool swept = startPlannerUntil(
                home, [&] { return everything(home.work()).isEmpty() && everything(home.chosen()).isEmpty(); },
                output);
            EXPECT_TRUE(swept) << everything(home.work()).join(' ').toStdString() << " / "
                               << everything(home.chosen()).join(' ').toStdString() << "\n"
                               << output.toStdString();
        } else {
            // Without a kill point the export runs to its end, on the same target the killed one
            // aimed at.
            const Outcome again = runDriver(home, {"export", home.target()});
            ASSERT_EQ(again.code, 0) << again.output.toStdString();
            EXPECT_TRUE(everything(home.work()).isEmpty()) << everything(home.work()).join(' ').toStdString();
            EXPECT_EQ(everything(home.chosen()), QStringList{QString::fromUtf8("备份.zip")});
        }
        // Compared with the state taken after seeding, so neither the kill nor what followed may
        // have touched a row or an attachment.
        EXPECT_EQ(spaceState(home), before);
    }
}
