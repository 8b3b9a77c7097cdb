// The local data inventory of a space and its backup actions.

#include "sync_space.h"

#include "application/sync/sync_preparation_controller.h"
#include "data/sync/sqlite_sync_preparation_repository.h"
#include "models/workspace/space_schema.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Both operations are coroutines, so a stored failure reaches whoever awaits the task and is not
// thrown at the call itself. With nothing set they return an empty result, which stands for a
// cancelled operation.
class FakeBackup final : public SyncBackupService {
public:
    QCoro::Task<std::optional<LocalBackupResult>> exportBackup() override
    {
        // Runs before the answer is given, so a test can change the surroundings in the middle of
        // an export, such as closing the database.
        if (beforeAnswer)
            beforeAnswer();
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }
    QCoro::Task<std::optional<LocalBackupResult>> verifyBackup() override
    {
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }

    std::optional<LocalBackupResult> result;
    std::exception_ptr failure;
    std::function<void()> beforeAnswer;
};

class SyncPreparationTest : public ::testing::Test {
protected:
    SyncPreparationSnapshot inspect() { return repository.inspect(); }
    // The reference points into the snapshot passed in, which must outlive it. A name that is not
    // listed throws, so a mistyped table fails the test.
    const SyncTableCount& count(const SyncPreparationSnapshot& snapshot, const QString& table)
    {
        for (const SyncTableCount& c : snapshot.tables) {
            if (c.definition.name() == table)
                return c;
        }
        throw std::runtime_error("no such table");
    }

    // Members are built in this order, and the repository is constructed from the database and the
    // clock, so both must be declared above it.
    SyncSpace space;
    FakeClock clock{1'750'000'000'000};
    SqliteSyncPreparationRepository repository{space.db, clock};
};

TEST_F(SyncPreparationTest, CountsEveryTableOfAHealthySpace)
{
    space.insertAll(storedSample());
    // Without a WHERE clause the whole table is archived; the sample's one semester gives the
    // archived count of 1 below.
    space.db.execute(QStringLiteral("UPDATE semesters SET archived_at = 5"));
    const SyncPreparationSnapshot snapshot = inspect();
    EXPECT_EQ(snapshot.schemaVersion, kSpaceSchemaVersion);
    EXPECT_EQ(snapshot.issues, QStringList());
    EXPECT_TRUE(snapshot.integrityOk);
    EXPECT_EQ(snapshot.tables.size(), 25);
    EXPECT_EQ(snapshot.tableCount(), 25);
    EXPECT_EQ(count(snapshot, QStringLiteral("tasks")).total, 3);
    EXPECT_EQ(count(snapshot, QStringLiteral("tasks")).owned, 3);
    EXPECT_EQ(count(snapshot, QStringLiteral("semesters")).archived, 1);
    const SyncTableCount& weeks = count(snapshot, QStringLiteral("course_rule_weeks"));
    EXPECT_EQ(weeks.total, 2);
    EXPECT_EQ(weeks.deleted, 0);
    // Rows of this table count towards the total but not as owned, in contrast to tasks, where
    // both numbers are 3.
    EXPECT_EQ(weeks.owned, 0);
    EXPECT_EQ(snapshot.futureSyncRecords() + snapshot.localOnlyRecords(), snapshot.totalRecords());
    EXPECT_EQ(snapshot.futureSyncRecords(), syncRecordCount(storedSample().tables()));
    EXPECT_EQ(snapshot.inspectedAt.toMSecsSinceEpoch(), clock.now());
}

TEST_F(SyncPreparationTest, ListsWhatDoesNotFit)
{
    space.db.exec(QStringLiteral("PRAGMA user_version = 17"));
    // Two undeclared tables are added but the message counts 1: android_metadata, which Android
    // creates by itself, is not reported.
    space.db.exec(QStringLiteral("CREATE TABLE notes_extra (id TEXT); CREATE TABLE android_metadata (locale TEXT);"));
    space.db.exec(QStringLiteral("DROP TABLE course_rule_weeks"));
    const SyncPreparationSnapshot snapshot = inspect();
    EXPECT_EQ(snapshot.issues,
              QStringList({QStringLiteral("数据库版本为 17，本轮仅核对版本 19，请确认应用与数据版本。"),
                           QStringLiteral("发现 1 张未识别的数据表；本页只统计当前版本声明的表，请先确认数据来源。"),
                           QStringLiteral("缺少“排课规则周次”数据表。")}));
    // The dropped table keeps its entry with exists set to false, so tableCount falls from 25 to
    // 24, and the extra tables do not raise it.
    EXPECT_FALSE(count(snapshot, QStringLiteral("course_rule_weeks")).exists);
    EXPECT_EQ(snapshot.tableCount(), 24);
}

TEST_F(SyncPreparationTest, ExportsAndVerifiesThroughTheBackupService)
{
    FakeBackup backup;
    SyncPreparationController controller(backup, repository);
    test::await(controller.load());
    ASSERT_TRUE(controller.snapshot().has_value());

    // Cancelled: false, no message.
    EXPECT_FALSE(test::await(controller.exportBackup()));
    EXPECT_EQ(controller.message(), std::nullopt);

    backup.result = LocalBackupResult{QStringLiteral("/tmp/a.zip"), 1, kSpaceSchemaVersion, 24, 30, 0, 4096, 0};
    EXPECT_TRUE(test::await(controller.exportBackup()));
    EXPECT_EQ(controller.lastExport()->archiveBytes, 4096);
    EXPECT_EQ(controller.message(), std::nullopt);

    // The database closes during the export, so the backup succeeds and the refresh of the
    // inventory after it fails. The result remains true, with a message about the refresh. The
    // database stays closed for the rest of the test.
    backup.beforeAnswer = [this] { space.db.close(); };
    EXPECT_TRUE(test::await(controller.exportBackup()));
    EXPECT_EQ(controller.message().value_or(QString()), QStringLiteral("备份已导出，但刷新本机数据清单失败。请重新检查清单。"));
    backup.beforeAnswer = nullptr;

    // The text of a FormatError is shown to the user unchanged.
    backup.failure = std::make_exception_ptr(FormatError(QStringLiteral("备份文件不是有效的压缩包。")));
    EXPECT_FALSE(test::await(controller.verifyBackup()));
    EXPECT_EQ(controller.message().value_or(QString()), QStringLiteral("备份文件不是有效的压缩包。"));
    // Another kind of exception is replaced by a general text, so the word disk does not reach the
    // message. The same failure gives a different text for verify and for export.
    backup.failure = std::make_exception_ptr(std::runtime_error("disk"));
    EXPECT_FALSE(test::await(controller.verifyBackup()));
    EXPECT_EQ(controller.message().value_or(QString()), QStringLiteral("备份校验失败。当前数据库没有被替换或修改。"));
    EXPECT_FALSE(test::await(controller.exportBackup()));
    EXPECT_EQ(controller.message().value_or(QString()),
              QStringLiteral("导出本地备份失败，原数据库没有被修改。请检查保存位置后重试。"));

    // Loading fails because the database is still closed, but the snapshot obtained earlier is
    // kept.
    test::await(controller.load());
    EXPECT_EQ(controller.message().value_or(QString()), QStringLiteral("读取本机数据清单失败，已有数据没有被修改。请重试。"));
    EXPECT_TRUE(controller.snapshot().has_value());
}

} // namespace
