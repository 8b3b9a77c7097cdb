// The backup tests' crash driver: an export of the offline space as the planner makes it (the
// backup its workspace parts build, the host's atomic writer on the backup channel, the program's
// folders), in a process of its own that dies by SIGKILL at a chosen file write.
//
//   velorin_backup_crash_driver seed                   fills the offline space: a term, a course
//                                                      page with an attachment of 3 MiB, two tasks
//   velorin_backup_crash_driver export <target>        exports to <target>, prints "exported"
//   velorin_backup_crash_driver export <target> copy   SIGKILL as the working copy of the database
//                                                      grows past 64 KiB
//   velorin_backup_crash_driver export <target> write  SIGKILL as the archive's partial file in the
//                                                      target's folder grows past 1 MiB
//
// The folders are the planner's own under HOME and XDG_CACHE_HOME, which the test sets. The kill
// comes from the system: a file size limit that the chosen write is the first to pass, whose
// signal turns into SIGKILL, so that nothing of the program runs after it.

#include "application/workspace/stand_in_services.h"
#include "backup_channel.h"
#include "data/data_space_store.h"
#include "platform/file_dialogs.h"
#include "platform/method_channel.h"
#include "support/academic/academic_builders.h"
#include "support/async.h"
#include "support/table_rows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

using namespace velorin;

namespace {

class SaveTo final : public FileDialogs {
public:
    explicit SaveTo(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override
    {
        co_return std::optional(path_);
    }

private:
    QString path_;
};

extern "C" void dieAtOnce(int) { ::raise(SIGKILL); }

RowMap withoutOwner(RowMap row)
{
    if (row.value(QStringLiteral("user_id")).isValid())
        row.insert(QStringLiteral("user_id"), QVariant());
    return row;
}

int seed(DataSpaceStore& store, Database& db)
{
    const auto insert = [&](const char* table, const RowMap& row) { test::insertRow(db, table, withoutOwner(row)); };
    insert("semesters", test::term().toMap());
    for (const SemesterPeriod& period : test::fourPeriods())
        insert("semester_periods", period.toMap());
    insert("courses", test::course("c1", "MATH101", "高等数学").toMap());
    insert("course_pages", test::page("p1", "c1", QStringLiteral("[讲义](attachment:a1)")).toMap());
    insert("local_attachments", test::attachment("a1", "p1", "attachments/a1.pdf").toMap());
    for (const char* id : {"t1", "t2"})
        db.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                                  "revision) VALUES (?, '交报告', '', 'study', 'todo', 1000, 1000, 1)"),
                   {QString::fromLatin1(id)});
    // Random bytes, which deflate cannot shrink: the archive is larger than the database.
    const QDir files(store.filesRoot(DataSpace::offline()));
    files.mkpath(QStringLiteral("attachments"));
    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(92);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QFile file(files.filePath(QStringLiteral("attachments/a1.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 3;
    std::printf("seeded\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The planner's name, and so its folders.
    QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    DataSpaceStore store = DataSpaceStore::platform();
    store.initialize();
    Database db = store.open(DataSpace::offline());
    if (args.at(1) == QLatin1String("seed"))
        return seed(store, db);
    if (args.at(1) != QLatin1String("export") || args.size() < 3)
        return 2;

    StandInWorkspaceParts parts;
    const std::unique_ptr<SpaceBackup> backup = parts.createBackup(db, DataSpace::offline(), store);
    FileDialogs::install(std::make_shared<SaveTo>(args.at(2)));
    MethodChannelRegistry::instance().install(channels::localBackup, [](QString method, QVariant arguments) {
        return host::handleBackupCall(std::move(method), std::move(arguments));
    });
    const QString killAt = args.value(3);
    if (!killAt.isEmpty()) {
        const rlim_t limit = killAt == QLatin1String("copy") ? 64 * 1024 : 1024 * 1024;
        std::signal(SIGXFSZ, dieAtOnce);
        const rlimit files{limit, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &files) != 0)
            return 5;
    }
    try {
        if (!test::await(backup->exportBackup()))
            return 4;
    } catch (const VelorinError& error) {
        std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
        return 6;
    }
    std::printf("exported\n");
    std::fflush(stdout);
    return 0;
}
