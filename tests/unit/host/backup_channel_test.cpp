#include "backup_channel.h"
#include "main_window.h"

#include "platform/method_channel.h"
#include "support/async.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;

namespace {

QVariantMap request(const QString& path, const QVariant& bytes)
{
    return QVariantMap{{"path", path}, {"bytes", bytes}};
}

// Runs a call to the end and returns the platform error code, or "" for a null reply.
QString replyCode(const QString& method, const QVariant& arguments, PlatformError* error = nullptr)
{
    try {
        QVariant reply = test::await(host::handleBackupCall(method, arguments));
        EXPECT_FALSE(reply.isValid());
        return QString();
    } catch (const PlatformError& e) {
        if (error)
            *error = e;
        return e.code();
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

mode_t modeOf(const QString& path)
{
    return statOf(path).st_mode & 07777;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A group this process may give its files other than its own, or none.
std::optional<gid_t> otherGroup()
{
    if (::geteuid() == 0)
        return gid_t(4242);
    gid_t groups[64];
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] != ::getegid())
            return groups[i];
    }
    return std::nullopt;
}

} // namespace

TEST(BackupChannel, RefusesBadArgumentsBeforeTouchingDisk)
{
    test::TempDir dir;
    const QByteArray bytes("PK");
    const struct {
        const char* label;
        QVariant arguments;
    } cases[] = {
        {"not a map", QVariant(QVariantList{dir.file("a.zip"), bytes})},
        {"no path", QVariant(QVariantMap{{"bytes", bytes}})},
        {"path not text", QVariant(QVariantMap{{"path", 5}, {"bytes", bytes}})},
        {"relative", QVariant(request("archive.zip", bytes))},
        {"no extension", QVariant(request(dir.file("archive"), bytes))},
        {"other extension", QVariant(request(dir.file("a.zip.part"), bytes))},
        {"dot file", QVariant(request(dir.file(".zip"), bytes))},
        {"no bytes", QVariant(QVariantMap{{"path", dir.file("a.zip")}})},
        {"bytes as integers", QVariant(request(dir.file("a.zip"), QVariantList{80, 75}))},
        {"bytes as text", QVariant(request(dir.file("a.zip"), QStringLiteral("PK")))},
    };
    for (const auto& c : cases) {
        PlatformError error{QString(), QString()};
        EXPECT_EQ(replyCode("writeAtomic", c.arguments, &error), "invalid_backup_save") << c.label;
        EXPECT_EQ(error.message(), QStringLiteral("文件保存参数无效。")) << c.label;
        EXPECT_FALSE(error.details().isValid()) << c.label;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(BackupChannel, UnknownMethodIsNotImplemented)
{
    test::TempDir dir;
    EXPECT_EQ(replyCode("write", request(dir.file("a.zip"), QByteArray("x"))),
              QString::fromLatin1(kNotImplementedCode));
}

TEST(BackupChannel, WritesAcceptedExtensionsAndEmptyFiles)
{
    test::TempDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"备份.ZIP", QByteArray("zip content")},
        {"课表模板.xlsx", QByteArray("xlsx content")},
        {"empty.zip", QByteArray()},
    };
    for (const auto& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.name));
        EXPECT_EQ(replyCode("writeAtomic", request(path, c.bytes)), QString()) << c.name;
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
    }
    // Replacing keeps no temporary file behind.
    const QString path = dir.file("empty.zip");
    EXPECT_EQ(replyCode("writeAtomic", request(path, QByteArray("second"))), QString());
    EXPECT_EQ(readFile(path), QByteArray("second"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(BackupChannel, WritesNamesUpToTheSystemLimit)
{
    test::TempDir dir;
    const struct {
        const char* label;
        QString name;
        QString code;
    } cases[] = {
        {"255 bytes", QString(251, u'n') + ".zip", QString()},
        {"80 Chinese characters", QString(80, QChar(0x5B66)) + ".zip", QString()},
        {"255 bytes, mixed", "a" + QString(83, QChar(0x5B66)) + ".xlsx", QString()},
        {"256 bytes is not a legal name", QString(252, u'n') + ".zip", "backup_save_failed"},
    };
    for (const auto& c : cases) {
        const QString path = dir.file(c.name);
        PlatformError error{QString(), QString()};
        EXPECT_EQ(replyCode("writeAtomic", request(path, QByteArray("long")), &error), c.code) << c.label;
        if (c.code.isEmpty()) {
            EXPECT_EQ(readFile(path), QByteArray("long")) << c.label;
            // Replacing works as well as creating.
            EXPECT_EQ(replyCode("writeAtomic", request(path, QByteArray("again"))), QString()) << c.label;
            EXPECT_EQ(readFile(path), QByteArray("again")) << c.label;
        } else {
            EXPECT_EQ(error.details().toMap().value("code").toInt(), ENAMETOOLONG) << c.label;
        }
    }
    EXPECT_EQ(QFile::encodeName(QString(80, QChar(0x5B66)) + ".zip").size(), 244);
    EXPECT_EQ(QFile::encodeName("a" + QString(83, QChar(0x5B66)) + ".xlsx").size(), 255);
    EXPECT_EQ(entries(dir.path()).size(), 3);
}

// The mode a program's new file gets under the process's umask.
mode_t usualMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(BackupChannel, ReplacedFileKeepsItsPermissionsAndANewOneHasTheUsualMode)
{
    test::TempDir dir;
    const mode_t modes[] = {0600, 0640, 0644, 0400, 0660};
    for (mode_t mode : modes) {
        const QString path = dir.file(QStringLiteral("mode-%1.zip").arg(mode, 0, 8));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        const std::string label = QString::number(mode, 8).toStdString();
        EXPECT_EQ(replyCode("writeAtomic", request(path, QByteArray("new"))), QString()) << label;
        EXPECT_EQ(readFile(path), QByteArray("new")) << label;
        EXPECT_EQ(modeOf(path), mode) << label;
    }

    // A new file is the student's to pass on, made as any program makes one: not private.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const QString fresh = dir.file(QStringLiteral("new-%1.xlsx").arg(mask, 0, 8));
        const mode_t before = ::umask(mask);
        const QString code = replyCode("writeAtomic", request(fresh, QByteArray("x")));
        ::umask(before);
        EXPECT_EQ(code, QString());
        EXPECT_EQ(modeOf(fresh), mode_t(0666 & ~mask)) << QString::number(mask, 8).toStdString();
    }
}

TEST(BackupChannel, ReplacedFileKeepsItsGroupWhereAllowed)
{
    const std::optional<gid_t> group = otherGroup();
    if (!group)
        GTEST_SKIP() << "this user has no second group to give a file";
    test::TempDir dir;
    const QString path = dir.file("group.zip");
    ASSERT_EQ(replyCode("writeAtomic", request(path, QByteArray("old"))), QString());
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), *group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_EQ(replyCode("writeAtomic", request(path, QByteArray("new"))), QString());
    EXPECT_EQ(statOf(path).st_gid, *group);
    EXPECT_EQ(modeOf(path), mode_t(0640));
}

TEST(BackupChannel, SymbolicLinkAtTheTargetIsReplacedAndItsTargetLeftAlone)
{
    test::TempDir dir;
    const QString real = dir.file("real.zip");
    {
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("linked");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0644), 0);
    const struct {
        const char* label;
        QString link;
        QString pointsTo;
    } cases[] = {
        {"link to a file", dir.file("link.zip"), real},
        {"dangling link", dir.file("dangling.zip"), dir.file("nowhere.zip")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::link(c.pointsTo, c.link)) << c.label;
        EXPECT_EQ(replyCode("writeAtomic", request(c.link, QByteArray("through"))), QString()) << c.label;
        const struct stat st = statOf(c.link);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.label;
        EXPECT_EQ(st.st_mode & 07777, usualMode()) << c.label;
        EXPECT_EQ(readFile(c.link), QByteArray("through")) << c.label;
    }
    EXPECT_EQ(readFile(real), QByteArray("linked"));
    EXPECT_EQ(modeOf(real), mode_t(0644));
    EXPECT_FALSE(QFile::exists(dir.file("nowhere.zip")));
    EXPECT_EQ(entries(dir.path()), QStringList({"dangling.zip", "link.zip", "real.zip"}));
}

TEST(BackupChannel, SizeLimitIsInclusive)
{
    test::TempDir dir;
    QByteArray bytes(host::kMaxAtomicWriteBytes, 'v');
    const QString path = dir.file("big.zip");
    EXPECT_EQ(replyCode("writeAtomic", request(path, bytes)), QString());
    EXPECT_EQ(QFileInfo(path).size(), host::kMaxAtomicWriteBytes);
    bytes.append('!');
    EXPECT_EQ(replyCode("writeAtomic", request(dir.file("bigger.zip"), bytes)), "invalid_backup_save");
    EXPECT_FALSE(QFile::exists(dir.file("bigger.zip")));
}

TEST(BackupChannel, MissingFolderFailsWithTheSystemCode)
{
    test::TempDir dir;
    PlatformError error{QString(), QString()};
    EXPECT_EQ(replyCode("writeAtomic", request(dir.file("missing/a.zip"), QByteArray("x")), &error),
              "backup_save_failed");
    EXPECT_EQ(error.message(), QStringLiteral("保存备份文件失败，请重新选择可写入的位置。"));
    const QVariantMap details = error.details().toMap();
    EXPECT_EQ(details.value("stage").toString(), "save");
    EXPECT_EQ(details.value("domain").toString(), "posix");
    EXPECT_EQ(details.value("code").toInt(), ENOENT);
}

TEST(BackupChannel, FailedWriteKeepsTheOldFile)
{
    test::TempDir dir;
    const QString path = dir.file("keep.zip");
    ASSERT_EQ(replyCode("writeAtomic", request(path, QByteArray("old content"))), QString());

    // Make the disk "full" for this process: writes beyond 4 KiB fail with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PlatformError error{QString(), QString()};
    const QString code = replyCode("writeAtomic", request(path, QByteArray(64 * 1024, 'n')), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(code, "backup_save_failed");
    EXPECT_EQ(error.details().toMap().value("code").toInt(), EFBIG);
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.zip"});
}

TEST(BackupChannel, WriteRunsOffTheCallingThread)
{
    test::TempDir dir;
    const QString path = dir.file("async.zip");
    auto task = host::handleBackupCall("writeAtomic", request(path, QByteArray(8 * 1024 * 1024, 'a')));
    // The handler has returned to its caller; the reply can only come once the event loop runs
    // again, whatever the worker has done meanwhile.
    EXPECT_FALSE(task.isReady());
    test::await(std::move(task));
    EXPECT_EQ(QFileInfo(path).size(), 8 * 1024 * 1024);
}

TEST(MainWindow, StartsAtItsSizeWithChannelsInstalled)
{
    auto& registry = MethodChannelRegistry::instance();
    registry.remove(channels::localBackup);
    registry.remove(channels::ovuCourses);
    {
        host::MainWindow window;
        // 1120 × 780, or the screen's free area when it is smaller, never below the minimum.
        const QSize available = window.screen()->availableGeometry().size();
        EXPECT_EQ(window.size(), QSize(1120, 780).boundedTo(available).expandedTo(QSize(390, 560)));
        if (available.width() >= 1120 && available.height() >= 780) {
            EXPECT_EQ(window.size(), QSize(1120, 780));
        }
        EXPECT_EQ(window.minimumSize(), QSize(390, 560));
        EXPECT_EQ(window.windowTitle(), "Velorin");
        EXPECT_TRUE(registry.has(channels::localBackup));
        EXPECT_TRUE(registry.has(channels::ovuCourses));
        window.resize(100, 100);
        EXPECT_EQ(window.size(), QSize(390, 560));

        test::TempDir dir;
        const QString path = dir.file("via-registry.zip");
        QVariant reply =
            test::await(registry.invoke(channels::localBackup, "writeAtomic", request(path, QByteArray("r"))));
        EXPECT_FALSE(reply.isValid());
        EXPECT_EQ(readFile(path), QByteArray("r"));
    }
    // With the window gone, the school channel answers null.
    QVariant reply = test::await(registry.invoke(channels::ovuCourses, "fetch", QVariantMap{}));
    EXPECT_FALSE(reply.isValid());
}
