// The local sync state store on a real space database.

#include "sync_space.h"

#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"
#include "support/log_lines.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The id given to a batch or a merge. The tests use it again to acknowledge the batch and to find
// the merge's record.
const QString kBatch = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c55");
// Stands in for the check that the store's writing calls take as their first argument. This one
// lets the call go on; a check that throws stops it, as the upload test shows.
const auto kNoCheck = [] {};

// Runs the call and returns the text of the VelorinError it throws. Without an error the result is
// a null string, which matches none of the expected messages, so a call that wrongly succeeds
// fails the comparison. Exceptions of other types pass through and fail the test.
template <typename F>
QString errorOf(F&& run)
{
    try {
        run();
    } catch (const VelorinError& error) {
        return error.text();
    }
    return QString();
}

// GoogleTest builds a new fixture for each test, so each starts with its own space and no state
// carries over.
class SyncRepositoryTest : public ::testing::Test {
protected:
    qint64 stateValue(const char* column)
    {
        return space.db.scalar(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM cloud_sync_state"))
            .toLongLong();
    }

    SyncSpace space;
};

TEST_F(SyncRepositoryTest, ANewSpaceIsClaimedByItsFirstTransaction)
{
    const LocalSyncMetadata metadata = space.repository.metadata();
    EXPECT_FALSE(metadata.enabled);
    EXPECT_FALSE(metadata.hasPending);
    // Reading the metadata must not write: the owner is still NULL after it. The capture that
    // follows is what enters the owner.
    EXPECT_TRUE(space.db.scalar(QStringLiteral("SELECT owner_id FROM cloud_sync_state")).isNull());
    const LocalSyncCapture capture = test::await(space.repository.capture());
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT owner_id FROM cloud_sync_state")).toString(), kOwner);
    EXPECT_EQ(syncRecordCount(capture.baseline), 0);
    EXPECT_EQ(syncRecordCount(capture.local), 0);
    // Without a stored batch the pending part is absent, rather than present with no rows.
    EXPECT_FALSE(capture.pending.has_value());
}

TEST_F(SyncRepositoryTest, RefusesAStateRowItDoesNotOwnOrCannotFind)
{
    // Claims the state row for the fixture's owner. Without this the second store would meet an
    // unclaimed row and could take it for itself.
    test::await(space.repository.capture());
    // A second store on the same database under another user. Creating it succeeds; the refusal
    // comes from each call that touches the state row, reads included.
    SqliteCloudSyncRepository other(space.db, QStringLiteral("user-2"));
    const QString otherOwner = QStringLiteral("本机同步状态归属不符，请保留资料并检查数据空间。");
    EXPECT_EQ(errorOf([&] { other.metadata(); }), otherOwner);
    EXPECT_EQ(errorOf([&] { test::await(other.capture()); }), otherOwner);
    EXPECT_EQ(errorOf([&] { test::await(other.setEnabled(kNoCheck)); }), otherOwner);
    EXPECT_EQ(errorOf([&] { test::await(other.listResolutions(21)); }), otherOwner);

    // A lost state row is not quietly recreated. A new one would forget the baseline and the
    // pending batch, so the store refuses and asks the user to look at a backup.
    space.db.exec(QStringLiteral("DELETE FROM cloud_sync_state"));
    const QString missing = QStringLiteral("本机同步状态缺失，请保留数据并检查备份。");
    EXPECT_EQ(errorOf([&] { space.repository.metadata(); }), missing);
    EXPECT_EQ(errorOf([&] { test::await(space.repository.capture()); }), missing);
    // A blank owner is rejected in the constructor, before there is a store that could claim a
    // space with it.
    EXPECT_THROW(SqliteCloudSyncRepository(space.db, QStringLiteral("  ")), ArgumentError);
}

TEST_F(SyncRepositoryTest, UploadsAreEnabledPreparedAndAcknowledged)
{
    space.seed(storedSample());
    // Leaves the local data one edit ahead of the baseline, which gives the push something to
    // carry and lets the test tell the two datasets apart.
    space.edit("tasks", "t1", "title", QStringLiteral("买两本书"));
    LocalSyncCapture capture = test::await(space.repository.capture());
    // The whole content before the refusals, compared after them to show that none of them wrote a
    // part of its work.
    const QString before = space.dump();

    // A space that never synchronised is enabled first (finish did that here); refusals first.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.preparePending(kNoCheck, capture.generation - 1, 1, kBatch, capture.local)); }),
              QStringLiteral("本机资料已变化，请重新核对后同步。"));
    // The generation is right here and only the batch id is blank. Each refusal in this group
    // spoils one argument of a call that is otherwise valid, so the message can be traced to that
    // argument.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.preparePending(kNoCheck, capture.generation, 1, QStringLiteral(" "), capture.local)); }),
              QStringLiteral("同步批次标识或服务端版本无效。"));
    // The baseline lacks the edit, so it is not what the space holds now. A push has to carry the
    // data that was captured at this generation.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.preparePending(kNoCheck, capture.generation, 1, kBatch, capture.baseline)); }),
              QStringLiteral("待发资料与当前本机内容不一致，请重新核对。"));
    // An error thrown by the check reaches the caller with its own text, and the batch is not
    // stored.
    EXPECT_EQ(errorOf([&] {
                  test::await(space.repository.preparePending([] { throw StateError(QStringLiteral("登录状态已变化。")); },
                                                  capture.generation, 1, kBatch, capture.local));
              }),
              QStringLiteral("登录状态已变化。"));
    EXPECT_EQ(space.dump(), before);

    // The same arguments without a spoiled one. The batch is now stored, expecting the server at
    // version 1, and waits for its acknowledgement.
    const LocalSyncPending pending = test::await(space.repository.preparePending(kNoCheck, capture.generation, 1, kBatch, capture.local));
    EXPECT_TRUE(space.repository.metadata().hasPending);
    // One batch at a time: even the same id and content is refused while a batch waits, so an
    // unconfirmed push can't be overwritten.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.preparePending(kNoCheck, capture.generation, 1, kBatch, capture.local)); }),
              QStringLiteral("还有待确认的同步批次，请先重试该批次。"));
    // The batch expected version 1, so accepting it takes the server to 2. An answer of 3 doesn't
    // belong to this batch, and both the data and the batch are kept.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.acknowledgePending(kNoCheck, kBatch, 3)); }),
              QStringLiteral("服务端批次版本不匹配，已保留本机资料和待发记录。"));
    // The version fits this time but the id is another batch's, which is refused as well.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.acknowledgePending(kNoCheck, QStringLiteral("other"), 2)); }),
              QStringLiteral("待确认同步批次已变化，请重新读取。"));
    EXPECT_TRUE(space.repository.metadata().hasPending);

    // Both id and version fit, 1 + 1 = 2, so the batch is cleared and its tables become the new
    // baseline.
    test::await(space.repository.acknowledgePending(kNoCheck, kBatch, 2));
    const LocalSyncMetadata metadata = space.repository.metadata();
    EXPECT_FALSE(metadata.hasPending);
    EXPECT_EQ(metadata.baseVersion, 2);
    // The generation acknowledged is the one the batch was prepared at. As nothing was edited in
    // between, it equals the current one and no local change is left to send.
    EXPECT_EQ(metadata.acknowledgedGeneration, pending.generation);
    EXPECT_EQ(metadata.changeGeneration, metadata.acknowledgedGeneration);
    EXPECT_TRUE(sameSyncTables(test::await(space.repository.capture()).baseline, pending.tables));
    // A plain upload leaves no entry in the merge history; that table is for merges and
    // recoveries.
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong(), 0);
}

TEST_F(SyncRepositoryTest, PreparingWithoutAConfirmedFirstSyncIsRefused)
{
    // The space is new, so the expected server version is 0 and the dataset is empty. The one
    // thing missing is the consent to sync.
    const LocalSyncCapture capture = test::await(space.repository.capture());
    EXPECT_EQ(errorOf([&] { test::await(space.repository.preparePending(kNoCheck, capture.generation, 0, kBatch, capture.local)); }),
              QStringLiteral("请先确认开启云同步。"));
    // Enabling doesn't move the generation: the capture taken before it is still accepted
    // afterwards.
    test::await(space.repository.setEnabled(kNoCheck));
    EXPECT_NO_THROW(test::await(space.repository.preparePending(kNoCheck, capture.generation, 0, kBatch, capture.local)));
}

TEST_F(SyncRepositoryTest, DownloadsReplaceOnlyWhatDiffersAndNeverGoBack)
{
    const LocalSyncCapture empty = test::await(space.repository.capture());
    // The first download into an empty space, at server version 4. It fills the tables and enables
    // sync in one call.
    test::await(space.repository.finish(kNoCheck, empty.generation, 4, storedSample().tables()));
    EXPECT_TRUE(sameSyncTables(space.local(), storedSample().tables()));
    LocalSyncMetadata metadata = space.repository.metadata();
    EXPECT_TRUE(metadata.enabled);
    EXPECT_EQ(metadata.baseVersion, 4);
    // The rows written by a download are not local changes, so the generation they lead to counts
    // as acknowledged at once. Otherwise the next sync would send the cloud its own data.
    EXPECT_EQ(metadata.acknowledgedGeneration, metadata.changeGeneration);

    // The same data again changes no row, and the generation stays.
    test::await(space.repository.finish(kNoCheck, metadata.changeGeneration, 5, storedSample().tables()));
    EXPECT_EQ(space.repository.metadata().changeGeneration, metadata.changeGeneration);
    // The version still advances from 4 to 5 although no row was written, because the server did
    // move on.
    EXPECT_EQ(space.repository.metadata().baseVersion, 5);

    // Version 3 is below the stored 5. The generation from the earlier metadata is still valid,
    // since the second finish left it alone, so the version alone causes the refusal.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.finish(kNoCheck, metadata.changeGeneration, 3, storedSample().tables())); }),
              QStringLiteral("服务端版本倒退，已保留本机资料。"));
    // Confirming that nothing changed follows the same rule: 2 is below 5, even though the tables
    // are equal.
    EXPECT_EQ(errorOf([&] {
                  test::await(space.repository.acknowledgeUnchanged(kNoCheck, metadata.changeGeneration, 2, storedSample().tables()));
              }),
              QStringLiteral("服务端版本倒退，已保留本机资料。"));
    // Version 6 would be acceptable, but the dataset passed is empty and the space is not, so the
    // claim that both are unchanged doesn't hold.
    EXPECT_EQ(errorOf([&] {
                  test::await(space.repository.acknowledgeUnchanged(kNoCheck, metadata.changeGeneration, 6, Dataset().tables()));
              }),
              QStringLiteral("本机与云端资料已变化，请重新核对后同步。"));
}

// Puts one unreadable or unfitting baseline after another into the state row and captures. The
// user sees a short message, while the exception and the log also say which dataset, table and
// column was at fault.
TEST_F(SyncRepositoryTest, RefusesStoredDatasetsThatDoNotFit)
{
    space.seed(storedSample());
    const QString valid = encodeSyncTables(storedSample().tables());
    // Spoils one spot of an otherwise valid dataset, so that the case can fail for that reason
    // alone.
    auto replaced = [&](const QString& from, const QString& to) {
        QString text = valid;
        text.replace(from, to);
        return text;
    };
    // One stored value with the two descriptions of its refusal: error is the text shown to the
    // user, where is the detail for the maintainer.
    struct Case {
        const char* name;
        // A QVariant because a dataset may be stored as deflated bytes or as plain JSON text, and
        // the cases cover both.
        QVariant baseJson;
        QString error;
        // What the log says after "Sync dataset refused: stored baseline: ".
        const char* where;
    };
    // Deflated values that must not inflate: damaged bytes, a stream longer than its stated length,
    // a sound stream that bytes follow and one whose stated length passes the limit of a dataset
    // (never inflated).
    QByteArray damaged = storedSyncDataset(valid.toUtf8());
    // XOR with a value other than zero is sure to change the byte, whatever it was.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    // Only bytes 1 to 4 are overwritten; the first byte and the stream behind them stay as they
    // were, so what is wrong is the stated length and not the data.
    QByteArray understated = storedSyncDataset(valid.toUtf8());
    understated[1] = 8;
    understated[2] = understated[3] = understated[4] = 0;
    // One byte past the limit. A run of equal bytes deflates to a tiny fraction of its size, so
    // the stored value is small and its stored size gives no hint of the full length.
    const QByteArray oversized = storedSyncDataset(QByteArray(qsizetype(kSyncByteLimit) + 1, ' '));
    const char* const notInflating = "cloud_sync_state 1 base_json: does not inflate";
    const Case cases[] = {
        {"deflated and damaged", damaged, QStringLiteral("本机同步基线格式无效。"), notInflating},
        {"deflated, longer than stated", understated, QStringLiteral("本机同步基线格式无效。"), notInflating},
        {"deflated, bytes after the stream", QByteArray(storedSyncDataset(valid.toUtf8()) + "junk"),
         QStringLiteral("本机同步基线格式无效。"), notInflating},
        {"deflated, past the limit of a dataset", oversized, QStringLiteral("本机同步基线格式无效。"), notInflating},
        {"deflated, not JSON", QVariant(storedSyncDataset("{")), QStringLiteral("本机同步基线格式无效。"), "not JSON"},
        {"not an object", QStringLiteral("[]"), QStringLiteral("本机同步基线格式无效。"), "not an object"},
        {"not JSON", QStringLiteral("{"), QStringLiteral("本机同步基线格式无效。"), "not JSON"},
        {"rows that are not objects", QStringLiteral("{\"tasks\":[1]}"), QStringLiteral("本机同步基线格式无效。"),
         "tasks: a row that is not an object"},
        {"a table missing", QStringLiteral("{\"tasks\":[]}"), QStringLiteral("同步数据表不完整或包含不支持的内容。"),
         "semesters: missing from the dataset"},
        {"an extra column", replaced(QStringLiteral("\"title\":\"买书\""),
                                     QStringLiteral("\"title\":\"买书\",\"import_batch_id\":null")),
         QStringLiteral("同步记录字段不完整或包含本机专属字段。"),
         "tasks.import_batch_id: in a row, but not a column of the contract (a migration that changes a "
         "synchronised table carries the stored datasets over: app/data/migrations/migrations.cpp)"},
        // What a build before a column stored: the log says where the migration must act.
        {"a column missing", replaced(QStringLiteral(",\"notes\":\"\",\"category\""), QStringLiteral(",\"category\"")),
         QStringLiteral("同步记录字段不完整或包含本机专属字段。"),
         "tasks.notes: missing from a row (a migration that changes a synchronised table carries the stored "
         "datasets over: app/data/migrations/migrations.cpp)"},
        {"a real number", replaced(QStringLiteral("\"week_count\":16"), QStringLiteral("\"week_count\":16.0")),
         QStringLiteral("同步数值格式不正确。"), "semesters.week_count: not an integer"},
        {"another user", replaced(QStringLiteral("\"user_id\":\"user-1\""), QStringLiteral("\"user_id\":\"user-2\"")),
         QStringLiteral("同步资料的账号归属不匹配。"), "semesters.user_id: another account's row"},
    };
    LogLines log("velorin.sync");
    // The state row is overwritten for each case and no refused capture repairs it, so the cases
    // don't depend on their order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A replacement that finds no match returns the valid text. This stops the test when the
        // sample changes and a case no longer spoils anything.
        ASSERT_NE(c.baseJson, valid);
        log.clear();
        space.db.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ?"), {c.baseJson});
        // errorOf is not enough here, since both the text for the user and what(), which adds the
        // location in brackets, are compared.
        try {
            test::await(space.repository.capture());
            // Reached when the capture went through. The failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const VelorinError& error) {
            EXPECT_EQ(error.text(), c.error);
            EXPECT_EQ(QString::fromUtf8(error.what()), QString(c.error + " [stored baseline: " + c.where + "]"));
        }
        const QString line = QStringLiteral("Sync dataset refused: stored baseline: ") + QString::fromUtf8(c.where);
        // Exactly one line per refusal: the reason must not be logged again on its way up.
        EXPECT_EQ(log.lines(), QStringList{line});
        // Names only: no title, owner or value of the dataset.
        for (const char* value : {"买书", "user-1", "user-2", "16"})
            EXPECT_FALSE(log.lines().join(u'\n').contains(QString::fromUtf8(value))) << value;
    }
    log.clear();
    // An object without a single table is accepted as a baseline and logs nothing, while one that
    // lists some tables and lacks others was refused above.
    space.db.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = '{}'"));
    EXPECT_NO_THROW(test::await(space.repository.capture()));
    EXPECT_TRUE(log.lines().isEmpty());
}

// The local tables and the stored pending batch say which they are, and what does not fit.
TEST_F(SyncRepositoryTest, ARefusedCaptureNamesTheDatasetTableAndColumn)
{
    space.seed(storedSample());
    // Created after the seeding, and cleared before the second half, so each comparison sees the
    // lines of one capture.
    LogLines log("velorin.sync");
    const QString fields = QStringLiteral("同步记录字段不完整或包含本机专属字段。");

    // A column the contract lacks in the database: the refusal names the contract's file.
    space.db.exec(QStringLiteral("ALTER TABLE exams ADD COLUMN scratch_priority INTEGER NOT NULL DEFAULT 0"));
    EXPECT_EQ(errorOf([&] { test::await(space.repository.capture()); }), fields);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "Sync dataset refused: the space's tables: exams.scratch_priority: a column of the database "
                               "that the contract lacks (app/models/sync/cloud_sync_tables.cpp)")});
    // The column has to go before the second half, or the capture would still have the database's
    // own table to refuse.
    space.db.exec(QStringLiteral("ALTER TABLE exams DROP COLUMN scratch_priority"));

    log.clear();
    // Removes the notes key of the exam from the encoded text, which imitates a batch stored
    // before that column was known.
    const QString pending = encodeSyncTables(storedSample().tables()).replace(QStringLiteral(",\"location\":\"\",\"notes\":\"\""),
                                                                            QStringLiteral(",\"location\":\"\""));
    // Written straight into the state row, since preparePending takes just the data the space
    // holds now and would refuse this. The generation is the current one, so the missing column is
    // what makes the batch unfit.
    space.db.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_request_id = ?, pending_expected_version = 1, "
                                    "pending_generation = (SELECT generation FROM cloud_sync_generation), "
                                    "pending_json = ?"),
                     {kBatch, pending});
    EXPECT_EQ(errorOf([&] { test::await(space.repository.capture()); }), fields);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Sync dataset refused: stored pending batch: exams.notes: missing from a row "
                                         "(a migration that changes a synchronised table carries the stored datasets "
                                         "over: app/data/migrations/migrations.cpp)")});
}

TEST_F(SyncRepositoryTest, AMergeIsAppliedRecordedAndPendingUntilAcknowledged)
{
    // Baseline and cloud start out equal at version 1. The local side then renames the task and
    // the cloud the exam, so the two changes don't touch the same row and no choices are needed.
    space.seed(storedSample(), 1);
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    const LocalSyncCapture capture = test::await(space.repository.capture());
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "期末考试"}, {"revision", 2}});
    const CloudSnapshot cloud(2, remote.tables());

    // An edit after the capture makes the merge refuse and write nothing (the generation moved).
    space.edit("tasks", "t1", "title", QStringLiteral("又改了"));
    // Taken after the second edit, so the comparison shows that the refused merge left that edit
    // alone too.
    const QString before = space.dump();
    EXPECT_EQ(errorOf([&] { test::await(space.repository.prepareResolution(1000, kNoCheck, {}, capture, cloud, kBatch)); }),
              QStringLiteral("本机资料已变化，请重新核对后同步。"));
    EXPECT_EQ(space.dump(), before);
    // The same generation with another baseline is a preview that changed.
    LocalSyncCapture other = test::await(space.repository.capture());
    // The generation is current and the base version is one too high, which shows that the store
    // compares the whole preview with its state and not the generation alone.
    other.baseVersion += 1;
    EXPECT_EQ(errorOf([&] { test::await(space.repository.prepareResolution(1000, kNoCheck, {}, other, cloud, kBatch)); }),
              QStringLiteral("同步预览已变化或仍有未确认批次，请重新核对。"));

    const LocalSyncCapture fresh = test::await(space.repository.capture());
    // The cloud can't be at version 0 when the space has already synchronised with version 1.
    EXPECT_EQ(errorOf([&] {
                  test::await(space.repository.prepareResolution(1000, kNoCheck, {}, fresh, CloudSnapshot(0, remote.tables()), kBatch));
              }),
              QStringLiteral("同步版本或恢复记录编号无效，请重新预览。"));
    const std::optional<LocalSyncPending> pending =
        test::await(space.repository.prepareResolution(1000, kNoCheck, {}, fresh, cloud, kBatch));
    ASSERT_TRUE(pending.has_value());
    // The push builds on the cloud's version 2, not on the baseline's 1, because the merge has
    // taken in what version 2 holds.
    EXPECT_EQ(pending->expectedVersion, 2);
    const SyncTables local = space.local();
    // The exam title comes from the cloud and the task title from the latest local edit: the merge
    // is written to the space at once, before the server has answered.
    EXPECT_EQ(local.rows(QStringLiteral("exams")).front().value(u"title").toText(), QStringLiteral("期末考试"));
    EXPECT_EQ(local.rows(QStringLiteral("tasks")).front().value(u"title").toText(), QStringLiteral("又改了"));
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT status FROM cloud_sync_resolutions WHERE id = ?"), {kBatch}).toString(),
              QStringLiteral("pending"));
    // The cloud's dataset is the baseline the pending push changes.
    EXPECT_TRUE(sameSyncTables(test::await(space.repository.capture()).baseline, remote.tables()));

    // Version 2 was expected, so the accepted push makes 3. The acknowledgement clears the batch
    // and also closes the merge's record.
    test::await(space.repository.acknowledgePending(kNoCheck, kBatch, 3));
    // No id is needed in the query: the refused attempts left no record, so the table holds a
    // single row.
    const RowMap row = *space.db.queryOne(QStringLiteral("SELECT status, acknowledged_version FROM cloud_sync_resolutions"));
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(row.value(QStringLiteral("acknowledged_version")).toLongLong(), 3);

    const QList<CloudResolutionSummary> history = test::await(space.repository.listResolutions(21));
    ASSERT_EQ(history.size(), 1);
    const CloudResolutionRecord record = test::await(space.repository.readResolution(kBatch));
    // The record keeps full datasets and not just the outcome, which is what lets a later recovery
    // go back to one of the sides.
    EXPECT_TRUE(sameSyncTables(record.remote(), remote.tables()));
    EXPECT_TRUE(sameSyncTables(record.result(), space.local()));
}

TEST_F(SyncRepositoryTest, AMergeEqualToTheCloudIsConfirmedAtOnceAndARejectionKeepsTheEdits)
{
    space.seed(storedSample(), 1);
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "期末考试"}, {"revision", 2}});
    // Only the cloud moved: the merge result is the cloud's dataset.
    space.edit("tasks", "t1", "title", QStringLiteral("买书"));
    // Sets revision and time by hand, so the row shows no trace of a local edit. The merge then
    // sees a change on the cloud's side alone.
    space.db.execute(QStringLiteral("UPDATE tasks SET revision = 1, updated_at = 1000 WHERE id = 't1'"));
    const LocalSyncCapture capture = test::await(space.repository.capture());
    const std::optional<LocalSyncPending> none =
        test::await(space.repository.prepareResolution(1000, kNoCheck, {}, capture, CloudSnapshot(2, remote.tables()), kBatch));
    // No batch is returned because the merged data is what the cloud already holds, so there is
    // nothing to push.
    EXPECT_FALSE(none.has_value());
    const RowMap row = *space.db.queryOne(QStringLiteral("SELECT status, acknowledged_version FROM cloud_sync_resolutions"));
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
    // The record is confirmed at 2, the cloud's own version. No push happened, so there is no
    // version 3.
    EXPECT_EQ(row.value(QStringLiteral("acknowledged_version")).toLongLong(), 2);
    const LocalSyncMetadata metadata = space.repository.metadata();
    EXPECT_FALSE(metadata.hasPending);
    EXPECT_EQ(metadata.acknowledgedGeneration, metadata.changeGeneration);

    // A pushed merge the server refuses: the batch goes, the edits stay as local changes.
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    // Starts from the cloud data that was just merged and changes the exam again, giving a third
    // version that the space has not seen.
    Dataset remote3 = remote;
    remote3.set("exams", "ex1", {{"notes", "带计算器"}, {"revision", 3}});
    const QString second = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c56");
    // The capture is taken inside the call, after the edit, as one from before would be refused
    // for its old generation. The local rename is missing from the cloud, so this time a batch
    // must come back.
    ASSERT_TRUE(test::await(space.repository.prepareResolution(2000, kNoCheck, {}, test::await(space.repository.capture()),
                                                               CloudSnapshot(3, remote3.tables()), second))
                    .has_value());
    test::await(space.repository.discardRejectedPending(kNoCheck, second));
    EXPECT_FALSE(space.repository.metadata().hasPending);
    // The rejected merge stays in the history with its own status; discarding takes away the batch
    // and not the record.
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT status FROM cloud_sync_resolutions WHERE id = ?"), {second}).toString(),
              QStringLiteral("rejected"));
    EXPECT_EQ(space.local().rows(QStringLiteral("tasks")).front().value(u"title").toText(), QStringLiteral("本机改名"));
    // The generations differ, so the next sync still finds the rename as a local change to send.
    EXPECT_NE(space.repository.metadata().changeGeneration, space.repository.metadata().acknowledgedGeneration);
}

TEST_F(SyncRepositoryTest, RowsCreatedOnBothSidesKeepTheirLocalLinks)
{
    Dataset base = storedSample();
    space.seed(base, 1);
    // The import batch comes first, so that the rule inserted next has a row to point at.
    // import_batch_id is not part of the synchronised columns, and the cloud's copy of the rule
    // can't supply it.
    space.db.exec(QStringLiteral(
        "INSERT INTO personal_import_batches (id, created_at, file_name, file_hash, normalized_digest, template_version, "
        "summary) VALUES ('pb1', 1, 'a.xlsx', 'h', 'd', 1, '{}')"));
    // Both sides created the personal rule "swim", under different ids.
    space.db.exec(QStringLiteral(
        "INSERT INTO schedule_rules (id, created_at, updated_at, user_id, deleted_at, revision, rule_key, title, notes, "
        "weekday, valid_from, valid_until, start_time, end_time, end_day_offset, timezone, enabled, import_batch_id) "
        "VALUES ('sr-local', 1000, 1000, 'user-1', NULL, 1, 'swim', '游泳', '', 3, '2025-03-01', '2025-06-30', "
        "'07:00', '08:00', 0, 'Asia/Shanghai', 1, 'pb1')"));
    // Same rule_key, other id. The merge has to recognise the two rows as one rule by that key.
    Dataset remote = base;
    remote.add("schedule_rules", {{"id", "sr-remote"}, {"rule_key", "swim"}, {"title", "游泳"}, {"notes", ""},
                                  {"weekday", 3}, {"valid_from", "2025-03-01"}, {"valid_until", "2025-06-30"},
                                  {"start_time", "07:00"}, {"end_time", "08:00"}, {"end_day_offset", 0},
                                  {"timezone", "Asia/Shanghai"}, {"enabled", 1}});
    const LocalSyncCapture capture = test::await(space.repository.capture());
    // Planned here as well, to learn the group ids the choices need. The store gets the same three
    // datasets, so its groups carry the same ids.
    const CloudMergePlan plan = planCloudMerge(capture.baseline, capture.local, remote.tables());
    // One alias: sr-local and sr-remote are treated as a single rule.
    ASSERT_EQ(plan.aliasCount(), 1);
    CloudMergeChoices choices;
    for (const CloudMergeConflict& conflict : plan.conflicts())
        choices.insert(conflict.groupId, CloudConflictSide::remote);
    test::await(space.repository.prepareResolution(1000, kNoCheck, choices, capture, CloudSnapshot(2, remote.tables()), kBatch));
    // The surviving row has the remote id and still holds the local import link pb1. Taking over
    // the cloud's row without carrying the link across would lose it.
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT import_batch_id FROM schedule_rules WHERE id = 'sr-remote'")).toString(),
              QStringLiteral("pb1"));
    // The local id is gone, so the rule exists once and not twice.
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT count(*) FROM schedule_rules WHERE id = 'sr-local'")).toLongLong(), 0);
}

TEST_F(SyncRepositoryTest, ARecoveryRestoresAHistorySideAsLocalChanges)
{
    space.seed(storedSample(), 1);
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    Dataset remote = storedSample();
    // Both sides rename the same task, so unlike in the merge test above the plan needs a choice.
    remote.set("tasks", "t1", {{"title", "云端改名"}, {"revision", 2}});
    const LocalSyncCapture capture = test::await(space.repository.capture());
    const CloudMergePlan plan = planCloudMerge(capture.baseline, capture.local, remote.tables());
    CloudMergeChoices remoteWins;
    for (const CloudMergeConflict& conflict : plan.conflicts())
        remoteWins.insert(conflict.groupId, CloudConflictSide::remote);
    // The cloud's side wins: nothing to push, the record is confirmed at once.
    EXPECT_FALSE(test::await(space.repository.prepareResolution(1000, kNoCheck, remoteWins, capture,
                                                                CloudSnapshot(2, remote.tables()), kBatch))
                     .has_value());
    // The local rename is gone from the space now and survives in the merge's record, which the
    // recovery below reads.
    EXPECT_EQ(space.local().rows(QStringLiteral("tasks")).front().value(u"title").toText(), QStringLiteral("云端改名"));

    const LocalSyncCapture now = test::await(space.repository.capture());
    // Kept to show that a recovery doesn't move the base version.
    const qint64 version = now.baseVersion;
    const CloudResolutionRecord source = test::await(space.repository.readResolution(kBatch));
    // The earlier result serves as base, the recorded local side as local, and today's data as
    // remote. What the old merge dropped thus appears as a local change, and edits made since then
    // would appear as changes of the other side.
    const CloudMergePlan recovery = planCloudMerge(source.result(), source.local(), now.local);
    CloudMergeChoices choices;
    // Takes the recorded side wherever the two disagree.
    for (const CloudMergeConflict& conflict : recovery.conflicts())
        choices.insert(conflict.groupId, CloudConflictSide::local);
    const QString recordId = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
    // A recovery writes a record of its own, so it needs a usable id besides that of the merge it
    // goes back to.
    EXPECT_EQ(errorOf([&] { test::await(space.repository.prepareRecovery(2000, kNoCheck, choices, now, QString(), CloudConflictSide::local, kBatch)); }),
              QStringLiteral("恢复记录编号无效。"));
    // The new id is fine here, but the source names no merge in the history.
    EXPECT_EQ(errorOf([&] {
                  test::await(space.repository.prepareRecovery(2000, kNoCheck, choices, now, recordId, CloudConflictSide::local,
                                                   QStringLiteral("no-such")));
              }),
              QStringLiteral("没有找到当前账号的同步恢复历史。"));
    test::await(space.repository.prepareRecovery(2000, kNoCheck, choices, now, recordId, CloudConflictSide::local, kBatch));
    EXPECT_EQ(space.local().rows(QStringLiteral("tasks")).front().value(u"title").toText(), QStringLiteral("本机改名"));
    const LocalSyncMetadata metadata = space.repository.metadata();
    // A recovery talks to no server: the base version stays, no batch is stored, and the
    // generation runs ahead of the acknowledged one. The restored title is an ordinary local
    // change that a later sync can push.
    EXPECT_EQ(metadata.baseVersion, version);
    EXPECT_FALSE(metadata.hasPending);
    EXPECT_GT(metadata.changeGeneration, metadata.acknowledgedGeneration);
    // local_only sets the record apart from merges that await or have an answer. The source
    // columns name the merge and the side that was restored.
    const RowMap row = *space.db.queryOne(
        QStringLiteral("SELECT kind, status, source_resolution_id, source_side FROM cloud_sync_resolutions WHERE id = ?"),
        {recordId});
    EXPECT_EQ(row.value(QStringLiteral("kind")).toString(), QStringLiteral("recovery"));
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("local_only"));
    EXPECT_EQ(row.value(QStringLiteral("source_resolution_id")).toString(), kBatch);
    EXPECT_EQ(row.value(QStringLiteral("source_side")).toString(), QStringLiteral("local"));

    // The limit must lie between 1 and 100 and the offset must not be negative; 0, 101 and -1 are
    // the first values outside.
    EXPECT_THROW(test::await(space.repository.listResolutions(0)), ArgumentError);
    EXPECT_THROW(test::await(space.repository.listResolutions(101)), ArgumentError);
    EXPECT_THROW(test::await(space.repository.listResolutions(21, -1)), ArgumentError);
    // Two records exist by now, the merge and the recovery. A limit of 1 returns the later one, so
    // the history starts with the newest.
    const QList<CloudResolutionSummary> list = test::await(space.repository.listResolutions(1));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().id(), recordId);
}

// On a file system without the shared memory WAL needs, the file keeps its rollback journal; a
// reader of its own would then hold up the writer, so the store reads on the writer's connection.
TEST_F(SyncRepositoryTest, WithoutWalTheStoreReadsOnItsOwnConnection)
{
    space.seed(storedSample());
    space.db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    // Made after the journal mode was switched, because the fixture's own repository already
    // existed by then. The test goes through this store alone.
    SqliteCloudSyncRepository store(space.db, kOwner);
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    const LocalSyncCapture capture = test::await(store.capture());
    // The edit was written on the space's connection and must be visible to the store's read.
    EXPECT_TRUE(capture.localChanged);
    const LocalSyncPending pending =
        test::await(store.preparePending(kNoCheck, capture.generation, 1, kBatch, capture.local));
    // Capture, prepare and acknowledge run one after the other in rollback-journal mode, where a
    // read left open on a second connection would block the commit.
    test::await(store.acknowledgePending(kNoCheck, kBatch, 2));
    EXPECT_FALSE(test::await(store.capture()).localChanged);
    EXPECT_EQ(store.metadata().acknowledgedGeneration, pending.generation);
    // No WAL file may exist beside the database: neither the store nor its reads have switched the
    // journal mode back.
    EXPECT_FALSE(QFile::exists(space.db.path() + "-wal"));
}

} // namespace
