/*
 * Builds a small real database and checks what inspectBackupSnapshot reports for it: attachments
 * to pack, attachments that history alone needs, missing ids and table counts, or the sentence
 * with which it refuses. The fixture seeds two course pages, two attachment rows and the sync
 * owner; a test then edits rows or adds history records and calls inspect(), which hands over the
 * database by its path. Refusals are compared by text, because they share the type FormatError and
 * the sentence tells which rule fired. Edits build up within a test, so the order of its steps
 * matters.
 */
#include "data/backup/backup_schema.h"
#include "data/backup/backup_snapshot.h"
#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "models/sync/cloud_sync_tables.h"
#include "models/sync/cloud_sync_types.h"
#include "models/sync/stored_sync_dataset.h"
#include "models/sync/sync_tables.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "support/academic/academic_builders.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velorin::test {
namespace {

const QString kPageReference = QStringLiteral("课程主页包含缺失或无效的附件引用，备份未通过检查。");

// The 17 synchronised tables as JSON with one course page in it.
QString datasetWithPage(const QString& pageId, const QString& body)
{
    // Tables other than course_pages go in as empty arrays, so the dataset has its full set of
    // keys when it is normalised.
    JsonObject tables;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        JsonArray rows;
        if (spec.table == QLatin1String("course_pages")) {
            JsonObject row;
            // Page p1 is placed in course c1 and another id in c2, which matches the rows SetUp
            // inserts.
            for (const auto& [column, value] : page(pageId, pageId == "p1" ? "c1" : "c2", body).toMap()) {
                // The null test comes first, because a null column would otherwise reach
                // toLongLong() and become the number 0.
                if (value.isNull())
                    row.insert(column, JsonValue(nullptr));
                else if (value.typeId() == QMetaType::QString)
                    row.insert(column, JsonValue(value.toString()));
                else
                    row.insert(column, JsonValue(value.toLongLong()));
            }
            rows.push_back(JsonValue(row));
        }
        tables.insert(spec.table, JsonValue(std::move(rows)));
    }
    return encodeSyncTables(normalizeSyncTables(JsonValue(tables), kUser));
}

class BackupSnapshotTest : public ::testing::Test {
protected:
    // Rows go in from parent to child: term, course, page, attachment. Both attachments belong to
    // p1, but its body names just a1, so h1 is needed only once a history record names it. Page p2
    // owns no attachment, which makes a reference from it a foreign one. The owner in
    // cloud_sync_state has to equal the owner_id that addHistory writes, or the history is refused
    // as belonging to another space.
    void SetUp() override
    {
        db = initializeDatabase(dir.file("snapshot.sqlite"));
        insertRow(db, "semesters", term().toMap());
        insertRow(db, "courses", course("c1", "MATH101", "高等数学").toMap());
        insertRow(db, "course_pages", page("p1", "c1", "[讲义](attachment:a1)").toMap());
        insertRow(db, "courses", course("c2", "PHYS101", "大学物理").toMap());
        insertRow(db, "course_pages", page("p2", "c2").toMap());
        insertRow(db, "local_attachments", attachment("a1", "p1", "attachments/a1.pdf").toMap());
        insertRow(db, "local_attachments", attachment("h1", "p1", "attachments/h1.pdf").toMap());
        db.execute("INSERT OR REPLACE INTO cloud_sync_state (id, owner_id) VALUES (1, ?)", {kUser});
    }

    // One history record whose datasets hold page pageId with the body, and the aliases.
    void addHistory(const QString& id, qint64 at, const QString& pageId, const QString& body,
                    const CloudAliasMap& aliases = {})
    {
        // The same text fills the four dataset columns. The aliases go to a column of their own
        // and are not applied to the dataset here.
        const QString dataset = datasetWithPage(pageId, body);
        db.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                   "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                   "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, 0, 1, 1, ?, ?, ?, ?, ?, '{}')",
                   {id, kUser, at, dataset, dataset, dataset, dataset, aliases.toJson().toText()});
    }

    BackupInventory inspect(const BackupSnapshotOptions& options = {})
    {
        // The expected signature comes from the live schema of db, described at the version the
        // options ask for, so the two arguments agree.
        return inspectBackupSnapshot(db.path(), backupSchemaSignature(db, options.schemaVersion), options);
    }

    QString refusal(const BackupSnapshotOptions& options = {})
    {
        // An exception of another type is not caught here and fails the test.
        try {
            inspect(options);
        } catch (const FormatError& error) {
            return error.text();
        }
        return QStringLiteral("<accepted>");
    }

    static QStringList ids(const QList<LocalAttachment>& list)
    {
        QStringList out;
        for (const auto& a : list)
            out.append(a.id());
        return out;
    }

    TempDir dir;
    Database db;
};

TEST_F(BackupSnapshotTest, LivePagesAndHistoryNameWhatToPackAndWhatIsMissing)
{
    addHistory("r1", 10, "p1", "[旧](attachment:h1) ![图](attachment:h2) [讲义](attachment:a1)");
    // An export: the history-only file is listed apart.
    BackupInventory exported = inspect();
    // a1 is named by the live page and by r1, yet it is listed once, with the live files. h1 has a
    // row but no live reference, and h2 has no row.
    EXPECT_EQ(ids(exported.attachments), QStringList{"a1"});
    EXPECT_EQ(ids(exported.historyOnly), QStringList{"h1"});
    EXPECT_EQ(exported.missingIds, QStringList{"h2"});
    EXPECT_EQ(exported.counts.size(), 25u);

    // An archive without the history file records it as missing; with it, it is packed.
    BackupSnapshotOptions archive;
    // Left unset, includedPaths means an export, where a row is enough. Once set, it holds the
    // files of the archive: h1 still has its row, but its path is not in the set, so it joins h2
    // as missing.
    archive.includedPaths = QSet<QString>{"database.sqlite", "attachments/a1.pdf"};
    BackupInventory checked = inspect(archive);
    EXPECT_EQ(checked.missingIds, (QStringList{"h1", "h2"}));
    EXPECT_TRUE(checked.historyOnly.isEmpty());
    archive.includedPaths->insert("attachments/h1.pdf");
    EXPECT_EQ(ids(inspect(archive).attachments), (QStringList{"a1", "h1"}));
}

TEST_F(BackupSnapshotTest, ForeignOrLoopingHistoryAndBadReferencesAreRefused)
{
    // A live page pointing at another page's attachment.
    db.execute("UPDATE course_pages SET body_markdown = '[x](attachment:a1)' WHERE id = 'p2'");
    EXPECT_EQ(refusal(), kPageReference);
    // The body is cleared so that the next refusal can come from history alone.
    db.execute("UPDATE course_pages SET body_markdown = '' WHERE id = 'p2'");

    addHistory("r1", 10, "p2", "[旧](attachment:h1)");
    EXPECT_EQ(refusal(), "恢复历史包含无效的附件归属或位置。");
    // Once p2 is an alias of p1 the reference is the page's own.
    CloudAliasMap p2ToP1;
    // The alias stands in r2, which is later than r1, and still changes how r1 is judged: p2 now
    // leads to p1, the page that owns h1.
    p2ToP1.add("course_pages", "p2", "p1");
    addHistory("r2", 20, "p1", "", p2ToP1);
    EXPECT_EQ(refusal(), "<accepted>");
    CloudAliasMap p1ToP2;
    // With the alias from p2 to p1 still stored in r2, this one closes a ring, p1 to p2 to p1,
    // which has no final page.
    p1ToP2.add("course_pages", "p1", "p2");
    addHistory("r3", 30, "p1", "", p1ToP2);
    EXPECT_EQ(refusal(), "恢复历史包含循环身份映射。");

    // The ring from r3 is still in place, so the ownership sentence shows that the owner is
    // compared before the ring is reported.
    db.execute("UPDATE cloud_sync_state SET owner_id = ?", {kOtherUser});
    EXPECT_EQ(refusal(), "恢复历史归属与备份数据空间不一致。");
}

TEST_F(BackupSnapshotTest, ReferenceWithoutRowIsMissingFromVersion16AndRefusedAt15)
{
    // The id has no attachment row at all, unlike a1 in the test above, whose row belongs to
    // another page.
    db.execute("UPDATE course_pages SET body_markdown = '[x](attachment:gone)' WHERE id = 'p2'");
    EXPECT_EQ(inspect().missingIds, QStringList{"gone"});

    Database old = openSpaceDatabaseAt(dir.file("v15.sqlite"), 15);
    insertRow(old, "semesters", term().toMap());
    insertRow(old, "courses", course("c1", "MATH101", "高等数学").toMap());
    insertRow(old, "course_pages", page("p1", "c1", "[x](attachment:gone)").toMap());
    BackupSnapshotOptions v15;
    v15.schemaVersion = 15;
    // The live schema described at version 15 is the old file's own, as this program's chain
    // wrote it.
    const QString expected = backupSchemaSignature(db, 15);
    EXPECT_EQ(backupSchemaSignature(old), expected);
    try {
        inspectBackupSnapshot(old.path(), expected, v15);
        // ADD_FAILURE lets the test go on to the version check below, where FAIL would return at
        // once.
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), kPageReference);
    }
    // Checked at another version than its own it does not match.
    EXPECT_THROW(inspectBackupSnapshot(old.path(), backupSchemaSignature(db), {}), FormatError);
}

// A full history of downloads, stored as the store stores them (each dataset deflated): record n
// holds download n-1's dataset as baseline and local and download n's as remote and result, every
// one different, each naming attachment hN. Every dataset is read, and one damaged in the middle
// is refused, whatever its neighbours hold.
TEST_F(BackupSnapshotTest, DistinctDeflatedHistoryRecordsAreAllReadAndADamagedOneIsRefused)
{
    constexpr int kRecords = 20;
    // There are 21 datasets for 20 records, as record n needs downloads n-1 and n. arg(n) replaces
    // both marks, so download 7 names h7.
    std::vector<QByteArray> downloads;
    for (int n = 0; n <= kRecords; ++n)
        downloads.push_back(storedSyncDataset(datasetWithPage("p1", QStringLiteral("[第 %1 版](attachment:h%1)").arg(n)).toUtf8()));
    for (int n = 1; n <= kRecords; ++n)
        db.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                   "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                   "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, ?, ?, 1, ?, ?, ?, ?, '{}', '{}')",
                   {QStringLiteral("r%1").arg(n), kUser, qint64(n), n, n + 1, downloads[n - 1], downloads[n - 1],
                    downloads[n], downloads[n]});
    const BackupInventory inventory = inspect();
    // Of h0 to h20, h1 alone has an attachment row. The missing ids are compared in order, with h2
    // before h10, which is the order of the records and not that of text.
    EXPECT_EQ(ids(inventory.historyOnly), QStringList{"h1"});
    QStringList missing{"h0"};
    for (int n = 2; n <= kRecords; ++n)
        missing.append(QStringLiteral("h%1").arg(n));
    EXPECT_EQ(inventory.missingIds, missing);

    QByteArray flipped = downloads[10];
    // One bit changes and the length stays the same. The cast is needed because the operator
    // yields an int.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // The first two damages spoil the deflated bytes themselves. The third unpacks well and fails
    // later, as JSON whose array is left open.
    const struct {
        const char* what;
        QVariant stored;
    } damages[] = {
        {"a flipped byte", QVariant(flipped)},
        {"cut short", QVariant(downloads[10].left(downloads[10].size() - 8))},
        {"deflated text that is no dataset", QVariant(storedSyncDataset("{\"tasks\": ["))},
    };
    for (const char* column : {"baseline_json", "remote_json", "result_json"}) {
        for (const auto& damage : damages) {
            // The column name is put into the SQL text, because a placeholder can bind a value but
            // not an identifier.
            db.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET %1 = ? WHERE id = 'r10'").arg(column),
                       {damage.stored});
            EXPECT_EQ(refusal(), "同步恢复历史格式无效。") << column << " " << damage.what;
        }
        // Intact bytes go back before the next column is tried, so that its refusal has its own
        // cause. By the layout of record 10, baseline_json gets download 9 and the other two get
        // download 10.
        db.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET %1 = ? WHERE id = 'r10'").arg(column),
                   {QVariant(column == QLatin1String("baseline_json") ? downloads[9] : downloads[10])});
    }
    EXPECT_EQ(inspect().missingIds, missing);
}

TEST_F(BackupSnapshotTest, OversizedSnapshotIsRefusedBeforeOpening)
{
    QFile file(dir.file("big.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 64 MiB is 67108864 bytes, so this is one byte more. The file is no SQLite database either,
    // and the size sentence shows that the length is judged before the content.
    ASSERT_TRUE(file.resize(67108865));
    file.close();
    try {
        inspectBackupSnapshot(file.fileName(), backupSchemaSignature(db), {});
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), "备份数据库超过 64 MiB 限制。");
    }
}

} // namespace
} // namespace velorin::test
