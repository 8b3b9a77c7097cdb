// A new space is a copy of the model the build made by running the migration chain: the copy must
// be the file the chain makes, and any model that is not exactly that falls back to the chain.
#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "data/space_model.h"
#include "support/fake_clock.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;
using velorin::test::FakeClock;
using velorin::test::TempDir;

namespace {

constexpr qint64 kCreatedAt = 1'790'000'000'321;

// What a test can see of a space database: its catalogue, every table's rows (the history with
// its times), the sequence table, its version and journal, and the file's mode.
QStringList spaceFile(const QString& path)
{
    QStringList lines;
    {
        Database db = Database::open(path);
        lines << test::catalogue(db);
        const QMap<QString, QStringList> tables = test::contents(db);
        for (auto it = tables.begin(); it != tables.end(); ++it)
            lines << it.key() + ": " + it.value().join(QStringLiteral(" / "));
        lines << "sqlite_sequence: "
                     + test::tableRows(db, QStringLiteral("sqlite_sequence"), {QStringLiteral("name"), QStringLiteral("seq")})
                           .join(QStringLiteral(" / "));
        lines << "user_version " + QString::number(db.userVersion());
        lines << "journal " + db.scalar(QStringLiteral("PRAGMA journal_mode")).toString();
    }
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        lines << "mode " + QString::number(info.st_mode & 0777, 8);
    return lines;
}

// The chain's own new file, opened as every space is, in a folder of its own.
QStringList chainMade(const TempDir& dir, const FakeClock& clock)
{
    const QString path = dir.file(QStringLiteral("chain/velorin_data.db"));
    QDir().mkpath(QFileInfo(path).path());
    initializeDatabase(path, QString(), clock).close();
    // The chain's file has the mode the folder gives; the copies are the owner's alone.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return spaceFile(path);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(SpaceModel, ASpaceCopiedFromTheBuiltModelIsTheFileTheChainMakes)
{
    const QString model = installedSpaceModel();
    ASSERT_TRUE(QFileInfo(model).isFile()) << "the build writes the model beside the programs: " << model.toStdString();
    TempDir dir;
    FakeClock clock(kCreatedAt);
    const QString path = dir.file(QStringLiteral("copy/velorin_data.db"));
    QDir().mkpath(QFileInfo(path).path());

    ASSERT_TRUE(createSpaceFromModel(path, model, clock));
    EXPECT_EQ(filesIn(QFileInfo(path).path()), QStringList{QStringLiteral("velorin_data.db")});
    initializeDatabase(path, model, clock).close();

    const QStringList copied = spaceFile(path);
    EXPECT_EQ(copied, chainMade(dir, clock));
    // The history carries the time the space was made, not the build's.
    const auto history = std::find_if(copied.begin(), copied.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("migration_history: "));
    });
    ASSERT_NE(history, copied.end());
    EXPECT_EQ(history->count(QStringLiteral("applied_at=") + test::valueText(QVariant(kCreatedAt))),
              kSpaceSchemaVersion);
    // The model itself is left as it was: a file of the build, in its rollback journal.
    Database original = Database::openReadOnly(model);
    EXPECT_EQ(original.scalar(QStringLiteral("SELECT max(applied_at) FROM migration_history")).toLongLong(), 0);
}

// A model that is not exactly this build's empty schema is never copied: the chain makes the
// file, and nothing of the attempt stays beside it.
TEST(SpaceModel, AModelThatIsMissingDamagedOrOfAnotherVersionFallsBackToTheChain)
{
    TempDir dir;
    FakeClock clock(kCreatedAt);
    const QStringList expected = chainMade(dir, clock);
    const QByteArray good = test::fileBytes(installedSpaceModel());
    ASSERT_FALSE(good.isEmpty());

    // A model of version 17, in the journal mode of a model.
    const QString older = dir.file(QStringLiteral("older.db"));
    openMigratedDatabase(older, spaceMigrations(), kSpaceSchemaVersion - 1).close();
    // A model that already holds a task.
    const QString filled = dir.file(QStringLiteral("filled.db"));
    writeFile(filled, good);
    Database(Database::open(filled))
        .execute(QStringLiteral("INSERT INTO tasks (id, title, category, status, created_at, updated_at) "
                                "VALUES ('t1', '作业', 'study', 'todo', 1, 1)"));

    QByteArray damagedPage = good;
    for (qsizetype at = 8 * 4096; at < 9 * 4096; ++at)
        damagedPage[at] = char(0xA5);
    QByteArray garbage(good.size(), '\x5a');
    const struct Case {
        const char* name;
        std::function<QString()> model;
    } cases[] = {
        {"missing", [&] { return dir.file(QStringLiteral("nothing-here.db")); }},
        {"a folder", [&] { return dir.path(); }},
        {"empty",
         [&] {
             writeFile(dir.file(QStringLiteral("empty.db")), {});
             return dir.file(QStringLiteral("empty.db"));
         }},
        {"truncated",
         [&] {
             writeFile(dir.file(QStringLiteral("truncated.db")), good.left(good.size() / 2));
             return dir.file(QStringLiteral("truncated.db"));
         }},
        {"garbage",
         [&] {
             writeFile(dir.file(QStringLiteral("garbage.db")), garbage);
             return dir.file(QStringLiteral("garbage.db"));
         }},
        {"a damaged page",
         [&] {
             writeFile(dir.file(QStringLiteral("damaged.db")), damagedPage);
             return dir.file(QStringLiteral("damaged.db"));
         }},
        {"another version", [&] { return older; }},
        {"holding rows", [&] { return filled; }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString folder = dir.file(QStringLiteral("space-") + QString::fromUtf8(testCase.name));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("velorin_data.db"));
        const QString model = testCase.model();

        EXPECT_FALSE(createSpaceFromModel(path, model, clock));
        EXPECT_EQ(filesIn(folder), QStringList());
        initializeDatabase(path, model, clock).close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_EQ(spaceFile(path), expected);
    }
}

// Whatever stands at the model's place and is no regular file falls back to the chain at once: a
// pipe nobody writes to is never waited on, and a link is not followed, not even to a good model.
// A watcher stands in for the writer the pipe never gets: when the attempt has not come back within
// a second, it lets a reader waiting at a pipe go, so that the test ends and says so.
TEST(SpaceModel, APipeALinkOrAFolderAtTheModelsPlaceFallsBackToTheChainWithinASecond)
{
    TempDir dir;
    FakeClock clock(kCreatedAt);
    const QStringList expected = chainMade(dir, clock);
    std::vector<test::NonRegularFile> models = test::makeNonRegularFiles(dir.file(QStringLiteral("models")), "db");
    const QString goodLink = dir.file(QStringLiteral("models/good-link.db"));
    ASSERT_TRUE(QFile::link(installedSpaceModel(), goodLink));
    models.push_back({"a link to the built model", goodLink});
    const QList<QByteArray> pipes = {QFile::encodeName(dir.file(QStringLiteral("models/pipe.db"))),
                                     QFile::encodeName(dir.file(QStringLiteral("models/target-pipe")))};

    for (const test::NonRegularFile& model : models) {
        SCOPED_TRACE(model.what);
        const QString folder = dir.file(QStringLiteral("space-") + QString::fromUtf8(model.what));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("velorin_data.db"));

        std::atomic<bool> done = false;
        std::atomic<bool> blocked = false;
        std::thread watcher([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (done)
                return;
            blocked = true;
            // Opening a pipe's writing end without blocking succeeds while a reader waits at it;
            // closing it again lets that reader go.
            for (const QByteArray& pipe : pipes) {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        const bool copied = createSpaceFromModel(path, model.path, clock);
        done = true;
        watcher.join();

        if (blocked) {
            // The chain would read the model the same way: the same wait again.
            ADD_FAILURE() << "the model's open waited at a pipe";
            continue;
        }
        EXPECT_FALSE(copied);
        EXPECT_EQ(filesIn(folder), QStringList());
        initializeDatabase(path, model.path, clock).close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_EQ(spaceFile(path), expected);
    }
}

TEST(SpaceModel, AnExistingFileOrJournalIsNeverReplaced)
{
    TempDir dir;
    FakeClock clock(kCreatedAt);
    const QString model = installedSpaceModel();
    for (const QString& name : {QStringLiteral("velorin_data.db"), QStringLiteral("velorin_data.db-journal"),
                                QStringLiteral("velorin_data.db-wal")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = dir.file(name + QStringLiteral(".d"));
        QDir().mkpath(folder);
        writeFile(QDir(folder).filePath(name), "kept");
        EXPECT_FALSE(createSpaceFromModel(QDir(folder).filePath(QStringLiteral("velorin_data.db")), model, clock));
        EXPECT_EQ(filesIn(folder), QStringList{name});
        EXPECT_EQ(test::fileBytes(QDir(folder).filePath(name)), "kept");
    }
}

// Files of this process may grow only so far while it lives: a full disk, to the copy and to the
// chain alike.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The failure that creating a space with the chain alone reports, or none.
std::string creationFailure(const QString& path, const QString& model, const Clock& clock)
{
    try {
        initializeDatabase(path, model, clock).close();
        return {};
    } catch (const SqliteError& error) {
        return std::to_string(error.code()) + " " + error.message().toStdString();
    }
}

// A copy that cannot be written (a full disk, a folder that cannot be written) leaves nothing of
// the model, and creating the space reports what the chain alone reports.
TEST(SpaceModel, ACopyThatCannotBeWrittenReportsWhatTheChainReportsAndLeavesNoPartialFile)
{
    const QString model = installedSpaceModel();
    const struct Case {
        const char* name;
        // Root writes into any folder, so such a case says nothing under root.
        bool permissions;
        // Applies the limit to the folders given for as long as the returned guard lives.
        std::function<std::shared_ptr<void>(const QStringList&)> limit;
    } cases[] = {
        {"a full disk", false,
         [](const QStringList&) { return std::shared_ptr<void>(std::make_shared<FileSizeLimit>(64 * 1024)); }},
        {"a folder that cannot be written", true,
         [](const QStringList& folders) {
             for (const QString& folder : folders)
                 ::chmod(QFile::encodeName(folder).constData(), 0500);
             return std::shared_ptr<void>(nullptr, [folders](void*) {
                 for (const QString& folder : folders)
                     ::chmod(QFile::encodeName(folder).constData(), 0700);
             });
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.permissions && ::geteuid() == 0)
            continue;
        TempDir dir;
        FakeClock clock(kCreatedAt);
        const QString withModel = dir.file(QStringLiteral("model/velorin_data.db"));
        const QString withChain = dir.file(QStringLiteral("chain/velorin_data.db"));
        QDir().mkpath(QFileInfo(withModel).path());
        QDir().mkpath(QFileInfo(withChain).path());

        std::string fromModel;
        std::string fromChain;
        {
            const std::shared_ptr<void> limited =
                testCase.limit({QFileInfo(withModel).path(), QFileInfo(withChain).path()});
            EXPECT_FALSE(createSpaceFromModel(withModel, model, clock));
            EXPECT_EQ(filesIn(QFileInfo(withModel).path()), QStringList());
            fromModel = creationFailure(withModel, model, clock);
            fromChain = creationFailure(withChain, QString(), clock);
        }
        EXPECT_FALSE(fromChain.empty());
        EXPECT_EQ(fromModel, fromChain);
        // What is left is the chain's (on a full disk, an empty file SQLite created), never a piece
        // of the model.
        EXPECT_EQ(filesIn(QFileInfo(withModel).path()), filesIn(QFileInfo(withChain).path()));
        EXPECT_EQ(test::fileBytes(withModel), test::fileBytes(withChain));
    }
}

} // namespace
