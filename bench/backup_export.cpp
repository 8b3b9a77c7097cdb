// Exporting a backup of a space with 10,000 rows and 20 MiB of attachments, beside the floor of
// the same work with standard tools in the same run: `sqlite3 .backup` of the database followed
// by `zip -r` of the copy and the attachments folder. Target: at most 1.3 times the tools. Both
// deflate at level 6 (`zip`'s default, and the level the export's writer uses).
#include "data/attachments/local_attachment_store.h"
#include "data/backup/local_backup_service.h"
#include "data/data_space_store.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "platform/id_source.h"
#include "platform/errors.h"
#include "platform/method_channel.h"
#include "../tests/support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace velorin;

namespace {

constexpr int kTasks = 10'000 - 1 - 3 * 20;
constexpr int kFiles = 20;
constexpr qint64 kFileBytes = 1 << 20;

class SaveTo final : public FileDialogs {
public:
    QString path;
    // A copy: the promise would move from the member.
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return std::optional(path); }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::optional(path); }
};

// One offline space: a term, 20 courses with a page and an attachment of 1 MiB each, and tasks
// up to 10,000 rows in all.
struct Space {
    QTemporaryDir dir;
    DataSpaceStore store{QDir(dir.path()).filePath("root"), QDir(dir.path()).filePath("db/velorin_data.db")};
    Database db;

    Space()
    {
        store.initialize();
        db = store.open(DataSpace::offline());
        const QDir files(store.filesRoot(DataSpace::offline()));
        files.mkpath("attachments");
        QRandomGenerator random(7);
        db.transaction([&](Transaction& tx) {
            tx.execute("INSERT INTO semesters (id, created_at, updated_at, revision, name, start_date, end_date, "
                       "week1_monday, week_count, timezone) VALUES ('s1', 1, 1, 1, '秋季学期', '2026-09-14', "
                       "'2027-01-10', '2026-09-14', 18, 'Asia/Shanghai')");
            for (int i = 0; i < kFiles; ++i) {
                const QString course = QStringLiteral("c%1").arg(i);
                const QString page = QStringLiteral("p%1").arg(i);
                const QString attachment = QStringLiteral("a%1").arg(i);
                tx.execute("INSERT INTO courses (id, created_at, updated_at, revision, semester_id, code, name, "
                           "teacher, color) VALUES (?, 1, 1, 1, 's1', ?, '课程', '', '#5c9273')",
                           {course, course});
                tx.execute("INSERT INTO course_pages (id, created_at, updated_at, revision, course_id, "
                           "body_markdown) VALUES (?, 1, 1, 1, ?, ?)",
                           {page, course, QStringLiteral("[讲义](attachment:%1)").arg(attachment)});
                tx.execute("INSERT INTO local_attachments (id, course_page_id, display_name, local_uri, is_image, "
                           "created_at) VALUES (?, ?, '讲义.pdf', ?, 0, 1)",
                           {attachment, page, QStringLiteral("attachments/%1.pdf").arg(attachment)});
                QByteArray bytes(kFileBytes, Qt::Uninitialized);
                random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
                QFile file(files.filePath(QStringLiteral("attachments/%1.pdf").arg(attachment)));
                file.open(QIODevice::WriteOnly);
                file.write(bytes);
            }
            for (int i = 0; i < kTasks; ++i)
                tx.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision) "
                           "VALUES (?, '完成第三章习题并整理笔记', '', 'study', 'todo', 1, 1, 1)",
                           {QStringLiteral("t%1").arg(i)});
        });
    }
};

Space& space()
{
    static Space shared;
    return shared;
}

void BM_ExportBackup(benchmark::State& state)
{
    Space& s = space();
    auto dialogs = std::make_shared<SaveTo>();
    dialogs->path = QDir(s.dir.path()).filePath("backup.zip");
    FileDialogs::install(dialogs);
    MethodChannelRegistry::instance().install(channels::localBackup, [](QString, QVariant arguments) -> QCoro::Task<QVariant> {
        const QVariantMap map = arguments.toMap();
        QSaveFile file(map.value("path").toString());
        file.open(QIODevice::WriteOnly);
        file.write(map.value("bytes").toByteArray());
        file.commit();
        co_return QVariant();
    });
    LocalAttachmentStore files([&s] { return s.store.filesRoot(DataSpace::offline()); }, SystemClock::instance(),
                               RandomIdSource::instance());
    LocalBackupService service(s.db, files, LocalBackupFiles(), [&s] { return QDir(s.dir.path()).filePath("tmp"); },
                               SystemClock::instance());
    for (auto _ : state) {
        try {
            const auto result = test::await(service.exportBackup());
            if (!result || result->attachmentCount != kFiles)
                state.SkipWithError("export cancelled");
        } catch (const VelorinError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.counters["archive_MiB"] = double(QFileInfo(dialogs->path).size()) / (1 << 20);
    FileDialogs::install(nullptr);
    MethodChannelRegistry::instance().remove(channels::localBackup);
}
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteBackupAndZip(benchmark::State& state)
{
    Space& s = space();
    const QDir work(s.dir.path());
    const QString copy = work.filePath("tools-copy.sqlite");
    const QString archive = work.filePath("tools.zip");
    for (auto _ : state) {
        QFile::remove(copy);
        QFile::remove(archive);
        const int backup = QProcess::execute("sqlite3", {s.db.path(), QStringLiteral(".backup '%1'").arg(copy)});
        QProcess zip;
        zip.setWorkingDirectory(s.store.filesRoot(DataSpace::offline()));
        zip.start("zip", {"-q", "-r", archive, copy, "attachments"});
        zip.waitForFinished(-1);
        if (backup != 0 || zip.exitCode() != 0)
            state.SkipWithError("tools failed");
    }
}
BENCHMARK(BM_SqliteBackupAndZip)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
