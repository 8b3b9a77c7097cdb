#pragma once

#include "data/attachments/local_attachment_store.h"
#include "data/backup/local_backup_service.h"
#include "data/data_space_store.h"
#include "models/personal/personal_schedule_rule.h"
#include "models/tasks/velo_task.h"
#include "platform/errors.h"
#include "platform/file_dialogs.h"
#include "platform/method_channel.h"
#include "platform/sqlite.h"
#include "support/academic/academic_builders.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/queued_dialogs.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace velorin::test {

inline QByteArray readFile(const QString& path)
{
    // A file that cannot be opened gives a marker text, which keeps it apart from an empty file in
    // a comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    // The folder is made first, since QFile does not create it. ASSERT_TRUE returns from this
    // function alone, so the caller goes on after a failed open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A row of the offline space: the builders' rows without their owner.
inline RowMap ownerless(RowMap row)
{
    // A row without user_id is left as it is, because adding the key would name a column its table
    // may not have.
    if (row.value(QStringLiteral("user_id")).isValid())
        row.insert(QStringLiteral("user_id"), QVariant());
    return row;
}

inline const AccountIdentity kAccount{QStringLiteral("https://project.example"), kUser, QStringLiteral("li@example.com")};

// The host's atomic writer on the backup channel, standing in with QSaveFile. Anything but
// writeAtomic, and every call while refuse() answers true, fails as the host would.
inline void installSavingBackupChannel(std::function<bool()> refuse = {})
{
    MethodChannelRegistry::instance().install(
        channels::localBackup, [refuse](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
            const QVariantMap map = arguments.toMap();
            // An empty refuse means no refusals, and it is tested first because calling an empty
            // std::function throws.
            if (method != QLatin1String("writeAtomic") || (refuse && refuse()))
                throw PlatformError(QStringLiteral("save_failed"), QStringLiteral("refused"));
            QSaveFile file(map.value(QStringLiteral("path")).toString());
            if (!file.open(QIODevice::WriteOnly))
                throw PlatformError(QStringLiteral("save_failed"), QStringLiteral("open"));
            file.write(map.value(QStringLiteral("bytes")).toByteArray());
            // QSaveFile collects the bytes in a temporary file, so a file already at the path
            // keeps its content until commit().
            file.commit();
            co_return QVariant();
        });
}

// A data-space root with the offline space open, its backup service on real files, the save
// and open dialogs answered from a queue and the host's atomic writer standing in on the channel.
class BackupSpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is initialised before it is opened, and db is assigned before the service
        // receives it. The channel handler reads writeFailure when a write arrives, so a test can
        // set it later.
        store->initialize();
        db = store->open(DataSpace::offline());
        FileDialogs::install(dialogs);
        installSavingBackupChannel([this] { return writeFailure; });
        service = makeService(db, offlineFiles);
    }
    void TearDown() override
    {
        // The service goes while the dialogs and the channel are still registered. The handler
        // captures this, so leaving it installed would let a later call reach a destroyed fixture.
        service.reset();
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    }

    std::unique_ptr<LocalBackupService> makeService(Database& database, LocalAttachmentStore& files)
    {
        // Database and files are parameters, so a test can set a second service on another space
        // with the same clock and scratch folder.
        return std::make_unique<LocalBackupService>(database, files, LocalBackupFiles(),
                                                    [this] { return scratchRoot(); }, clock);
    }

    QString scratchRoot() const { return dir.file("tmp"); }
    // A scratch folder that was not created gives an empty list too.
    QStringList scratchLeft() const { return QDir(scratchRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    QString offlineRoot() const { return store->filesRoot(DataSpace::offline()); }

    void insert(const QString& table, const RowMap& row) { insertRow(db, table, ownerless(row)); }

    // A term with a course, its page with two attachments, two tasks and a personal rule.
    void seedTerm()
    {
        insert("semesters", term().toMap());
        for (const SemesterPeriod& p : fourPeriods())
            insert("semester_periods", p.toMap());
        insert("courses", course("c1", "MATH101", "高等数学").toMap());
        // The attachments appear in three places that must agree: the id in this body, the row,
        // and the file at the row's path under offlineRoot().
        insert("course_pages",
               page("p1", "c1", QStringLiteral("![板书](attachment:a1)\n\n[讲义](attachment:a2)")).toMap());
        insert("local_attachments", attachment("a1", "p1", "attachments/a1.png").toMap());
        insert("local_attachments", attachment("a2", "p1", "attachments/a2.pdf").toMap());
        // The length 10 is the byte 0x89 plus the nine characters after it.
        writeFile(QDir(offlineRoot()).filePath("attachments/a1.png"), QByteArray("\x89PNG board", 10));
        writeFile(QDir(offlineRoot()).filePath("attachments/a2.pdf"), QByteArray(300'000, 'p'));
        for (const char* id : {"t1", "t2"})
            insert("tasks", VeloTask(id, QStringLiteral("交报告"), QString(), TaskCategory::study, TaskStatus::todo,
                                     std::nullopt, std::nullopt, std::nullopt, 1000, 1000, std::nullopt, std::nullopt,
                                     std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt)
                                .toMap());
        insert("schedule_rules",
               PersonalScheduleRule(RecordMeta("pr-1", 1000, 1000, 1, std::nullopt, std::nullopt), "pr-1",
                                    QStringLiteral("晨跑"), QString(), "2026-09-01", "2026-09-30", "07:00", "08:00",
                                    "Asia/Shanghai", 2, 0, true)
                   .toMap());
    }

    template <typename T>
    static QString failureText(QCoro::Task<T>&& task)
    {
        // An exception that is no VelorinError passes through and fails the test.
        try {
            await(std::move(task));
        } catch (const VelorinError& error) {
            return error.text();
        }
        return QStringLiteral("<done>");
    }

    // Exports to a file of the test folder; the path written.
    QString exportTo(const QString& name = QStringLiteral("备份.zip"))
    {
        const QString path = dir.file(name);
        // The answer has to be queued before the export asks for a path. An export without a
        // result is recorded as a failure, and the path is still returned.
        dialogs->answers.push_back(path);
        const auto result = await(service->exportBackup());
        EXPECT_TRUE(result.has_value());
        return path;
    }

    // Members are built in this order and destroyed in reverse. dir comes first because store
    // takes its paths from it, and service comes last, so it is gone before the database, clock
    // and files it was given.
    TempDir dir;
    FakeClock clock{kNow};
    std::unique_ptr<DataSpaceStore> store =
        std::make_unique<DataSpaceStore>(dir.file("root"), dir.file("databases/velorin_data.db"));
    Database db;
    FakeIdSource ids{QStringLiteral("id-")};
    LocalAttachmentStore offlineFiles{[this] { return offlineRoot(); }, clock, ids};
    std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
    bool writeFailure = false;
    std::unique_ptr<LocalBackupService> service;
};

} // namespace velorin::test
