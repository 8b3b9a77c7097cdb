/*
 * Drives the backup service end to end through a scripted picker: export to a ZIP, verify it, read
 * it for import and hand it to the importer. Archives come from three places: the service itself,
 * an exported archive with its database changed and encoded again, and ZIPs put together by hand
 * around a database of an older schema version. Refusals are checked by their exact sentence.
 * Around them the tests compare row dumps of the live space and look for leftovers in the scratch
 * root, since a refused or finished operation must leave both as they were.
 */
#include "backup_space.h"

#include "data/backup/local_backup_archive.h"
#include "data/migrations/migrations.h"
#include "data/space_import.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/workspace/space_schema.h"
#include "models/sync/cloud_sync_tables.h"
#include "models/sync/cloud_sync_types.h"
#include "models/sync/stored_sync_dataset.h"
#include "models/sync/sync_tables.h"
#include "platform/digest.h"
#include "platform/json_value.h"
#include "platform/picked_file.h"
#include "platform/zip_writer.h"
#include "support/non_regular_files.h"
#include "support/student_terms.h"

#include <QRandomGenerator>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace velorin::test {
namespace {

// Each of these two sentences is expected for both verifying and importing in the table of refused
// archives below.
const QString kMismatch = QStringLiteral("备份数据库版本或表结构与当前版本不匹配。");
const QString kInconsistent = QStringLiteral("备份清单与数据库中的记录或附件引用不一致。");

// The tables whose rows are dumped and compared between spaces. Rows that an export counts but an
// import leaves behind, such as the reminder settings row of the version-15 case, must stay out of
// this list, or equal spaces would compare as different.
const std::initializer_list<const char*> kImportTables = {
    "semesters", "semester_periods", "courses", "course_pages", "import_batches", "course_rules",
    "course_rule_weeks", "calendar_exceptions", "course_sessions", "course_contents", "review_items",
    "assignment_templates", "assignment_template_weeks", "tasks", "assignment_instances", "exams",
    "personal_import_batches", "schedule_rules", "schedules", "local_attachments"};

// Adds one tool to the shared fixture: making an archive that is well formed as a ZIP while its
// database or its counts are wrong, so that a refusal comes from the checks behind the ZIP layer.
class LocalBackupServiceTest : public BackupSpaceTest {
protected:
    // The archive with its database changed by the edit (and its counts by the other), encoded
    // again so that only the database tells.
    QString repack(const QString& archivePath, const std::function<void(Database&)>& edit,
                   const std::function<void(BackupTableCounts&)>& editCounts = {})
    {
        // The whole archive is read into memory before anything is written, so the input may
        // itself be the edited.zip of an earlier call; the damaged history case below relies on
        // that.
        const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(archivePath));
        BackupFileList files = archive.files();
        const QString editPath = dir.file("edit.sqlite");
        // The path is the same for each call in a test, so the copy of an earlier call goes first.
        QFile::remove(editPath);
        // The database is the first entry of the file list, with the attachments after it; the
        // step that puts the edited bytes back counts on the same order.
        writeFile(editPath, files.front().second);
        {
            // The block ends the connection before the file is read back. Read while it was still
            // open, the file could lack changes that SQLite holds in a log beside it.
            Database edited = Database::open(editPath);
            edit(edited);
        }
        files.front().second = readFile(editPath);
        // Without editCounts the old counts stay, so an edit that adds or removes rows gives an
        // archive whose counts disagree with its database. Note the order: edit has run by the
        // time editCounts is called.
        BackupTableCounts counts = archive.tables();
        if (editCounts)
            editCounts(counts);
        // One fixed output name: the next repack overwrites this archive, so a test has to be done
        // with one before it makes another.
        const QString out = dir.file("edited.zip");
        writeFile(out, LocalBackupArchive::encode(QDateTime::fromMSecsSinceEpoch(archive.createdAt(), Qt::UTC), files,
                                                  {}, counts));
        return out;
    }
};

// The full round trip. Export and verify must report the same figures, and the import into an
// account's space must give back the same rows and file bytes, with the owner as the one
// difference.
TEST_F(LocalBackupServiceTest, ExportedSpaceVerifiesAndImportsIntoAnEmptyAccountSpace)
{
    seedTerm();
    // Upper-case ending accepted.
    dialogs->answers.push_back(dir.file("备份.ZIP"));
    const auto exported = await(service->exportBackup());
    ASSERT_TRUE(exported);
    // The suggested name carries the creation time in UTC with dashes for the colons and the dot:
    // 00:00:00.000 becomes 00-00-00-000.
    EXPECT_TRUE(dialogs->suggestedName.startsWith("Velorin-backup-2026-09-01T00-00-00-000Z")) << dialogs->suggestedName.toStdString();
    EXPECT_EQ(exported->path, dir.file("备份.ZIP"));
    EXPECT_EQ(exported->createdAt, kNow);
    // Tables, not rows, and the figure belongs to the schema version: the older archives built
    // below give 22 at version 15 and 24 at version 18.
    EXPECT_EQ(exported->tableCount, 25);
    EXPECT_EQ(exported->attachmentCount, 2);
    EXPECT_EQ(exported->missingAttachmentCount, 0);
    EXPECT_EQ(exported->archiveBytes, QFileInfo(dir.file("备份.ZIP")).size());

    // Each picker takes one queued answer, so the same path is queued again for the verification.
    dialogs->answers.push_back(dir.file("备份.ZIP"));
    const auto verified = await(service->verifyBackup());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->tableCount, exported->tableCount);
    EXPECT_EQ(verified->recordCount, exported->recordCount);
    EXPECT_EQ(verified->attachmentCount, 2);
    EXPECT_EQ(verified->missingAttachmentCount, 0);
    EXPECT_EQ(verified->createdAt, kNow);

    // With a path given, readForImport asks no picker, and no answer is queued for it.
    const auto backup = await(service->readForImport(dir.file("备份.ZIP")));
    ASSERT_TRUE(backup);
    // A digest of 32 bytes written as hex, two characters to the byte.
    EXPECT_EQ(backup->sha256().size(), 64);

    const DataSpace account(kAccount);
    Database target = store->open(account);
    SpaceImporter importer(*store, ids);
    // The preview comes first and is handed to the import, which works from it together with the
    // same account, target and backup.
    const SpaceImportPreview preview = importer.previewBackupImport(account, target, *backup);
    // Twelve rows in all; the two tasks counted in the target below are among them.
    EXPECT_EQ(preview.recordCount(), 1 + 4 + 1 + 1 + 2 + 2 + 1);
    EXPECT_EQ(preview.attachmentCount(), 2);
    EXPECT_EQ(preview.attachmentBytes(), 300'010);
    importer.importBackup(account, target, preview, *backup, {});

    // Every row equal but the owner; files byte-identical.
    EXPECT_EQ(tableRows(target, kImportTables).replace("user_id=" + kUser, "user_id="), tableRows(db, kImportTables));
    // The comparison above blanks the owner, so it would pass just as well for rows imported
    // without one. This count shows that both tasks did get the account's id.
    EXPECT_EQ(target.scalar("SELECT COUNT(*) FROM tasks WHERE user_id = ?", {kUser}).toLongLong(), 2);
    // The account has a files root of its own, so the loop compares copies in two different
    // folders, not one file with itself.
    const QDir targetRoot(store->filesRoot(account));
    for (const char* file : {"attachments/a1.png", "attachments/a2.pdf"})
        EXPECT_EQ(readFile(targetRoot.filePath(file)), readFile(QDir(offlineRoot()).filePath(file))) << file;
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// The live space keeps its latest commits in its WAL log until a checkpoint: the archive holds
// one whole database file with them, in the rollback journal's format a backup has always had.
TEST_F(LocalBackupServiceTest, TheArchivedDatabaseIsOneWholeFileWithWhatTheLogHeld)
{
    seedTerm();
    // Committed after the seed and taking exactly one row whatever the ids are, so the title can
    // later be counted as 1.
    db.execute("UPDATE tasks SET title = '改在日志里' WHERE id = (SELECT min(id) FROM tasks)");
    // Both conditions are asserted because without a live log the rest of the test would pass and
    // prove nothing.
    ASSERT_EQ(db.scalar("PRAGMA journal_mode").toString(), "wal");
    ASSERT_TRUE(QFile::exists(db.path() + "-wal"));
    const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(exportTo()));
    const QByteArray database = archive.files().front().second;
    // Guards the two reads by index that follow.
    ASSERT_GT(database.size(), 20);
    // File format bytes 18 and 19: 1 for the rollback journal, 2 for WAL.
    EXPECT_EQ(int(database.at(18)), 1);
    // The read version matters as much as the write version: a 2 here would make SQLite look for a
    // log that the archive does not hold.
    EXPECT_EQ(int(database.at(19)), 1);
    const QString copy = dir.file("archived.sqlite");
    writeFile(copy, database);
    {
        // The copy stands alone in its folder with no log beside it, so the changed title can come
        // from the main file alone.
        Database archived = Database::openReadOnly(copy);
        EXPECT_EQ(archived.scalar("SELECT count(*) FROM tasks WHERE title = '改在日志里'").toLongLong(), 1);
    }
    // Opening and reading the copy must not have made a log either, which a database in WAL mode
    // could have done.
    EXPECT_FALSE(QFile::exists(copy + "-wal"));
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// Four ways for an export to end without a file: no choice, a wrong ending, a refused write and a
// missing attachment. Each is followed by a look for the target file or the scratch folder.
TEST_F(LocalBackupServiceTest, CancelledOrRefusedExportsCreateNothing)
{
    seedTerm();
    // With no answer queued the picker counts as cancelled: an empty result, not a failure.
    EXPECT_FALSE(await(service->exportBackup()));
    // Not even the root folder is there, so the place for working copies is made after the choice,
    // not before it.
    EXPECT_FALSE(QDir(scratchRoot()).exists());

    dialogs->answers.push_back(dir.file("备份.tar"));
    EXPECT_EQ(failureText(service->exportBackup()), "备份文件名需要以 .zip 结尾。");
    EXPECT_FALSE(QFile::exists(dir.file("备份.tar")));

    // The host refuses the write: the stage's sentence, no file.
    writeFailure = true;
    dialogs->answers.push_back(dir.file("a.zip"));
    EXPECT_EQ(failureText(service->exportBackup()), "保存备份文件失败，请重新选择可写入的位置。原资料未改变。");
    EXPECT_FALSE(QFile::exists(dir.file("a.zip")));
    // The flag holds until it is cleared; left on, it could hide the sentence expected of the next
    // case.
    writeFailure = false;

    // A live page's attachment whose file is gone.
    QFile::remove(QDir(offlineRoot()).filePath("attachments/a2.pdf"));
    // The page still names a2 and its row still exists, which makes the lost file an error. A
    // reference that has no row at all is treated differently, as the next test shows.
    dialogs->answers.push_back(dir.file("b.zip"));
    EXPECT_EQ(failureText(service->exportBackup()), "课程主页引用的附件缺失或位置无效，备份未生成。");
    EXPECT_FALSE(QFile::exists(dir.file("b.zip")));
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// A page may name an attachment that has no row. That does not stop the export: the id goes into
// the archive's list of missing attachments, and verification accepts the archive and reports the
// number.
TEST_F(LocalBackupServiceTest, ReferenceWithoutRowIsRecordedAsMissing)
{
    insert("semesters", term().toMap());
    insert("courses", course("c1", "MATH101", "高等数学").toMap());
    insert("course_pages", page("p1", "c1", QStringLiteral("[旧讲义](attachment:gone)")).toMap());
    const QString path = exportTo();
    const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(path));
    EXPECT_EQ(archive.missingAttachmentIds(), QSet<QString>{"gone"});
    // The database alone; nothing is packed for the missing id.
    EXPECT_EQ(archive.files().size(), 1u);
    dialogs->answers.push_back(path);
    const auto verified = await(service->verifyBackup());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->missingAttachmentCount, 1);
}

// Checks the limit from both sides: 2000 attachments pass, and one more is refused with no file
// written.
TEST_F(LocalBackupServiceTest, TwoThousandAttachmentsAreTheMostAnExportPacks)
{
    insert("semesters", term().toMap());
    insert("courses", course("c1", "MATH101", "高等数学").toMap());
    QString body;
    for (int i = 0; i < 2000; ++i)
        body += QStringLiteral("[f%1](attachment:f%1)\n").arg(i);
    insert("course_pages", page("p1", "c1", body).toMap());
    // One transaction around all the inserts; otherwise each of the 2000 rows would be a commit of
    // its own.
    db.transaction([&](Transaction&) {
        for (int i = 0; i < 2000; ++i) {
            const QString id = QStringLiteral("f%1").arg(i);
            insert("local_attachments", attachment(id, "p1", "attachments/" + id + ".txt").toMap());
            writeFile(QDir(offlineRoot()).filePath("attachments/" + id + ".txt"), id.toUtf8());
        }
    }, TransactionMode::Deferred);
    dialogs->answers.push_back(dir.file("full.zip"));
    const auto full = await(service->exportBackup());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->attachmentCount, 2000);

    // The 2001st attachment is complete, with its row, its file and its reference in the page, so
    // the number is all that is left to refuse. Were one of the three absent, another rule could
    // answer first.
    insert("local_attachments", attachment("extra", "p1", "attachments/extra.txt").toMap());
    writeFile(QDir(offlineRoot()).filePath("attachments/extra.txt"), "x");
    db.execute("UPDATE course_pages SET body_markdown = ? WHERE id = 'p1'", {QString(body + "[x](attachment:extra)")});
    dialogs->answers.push_back(dir.file("over.zip"));
    EXPECT_EQ(failureText(service->exportBackup()), "备份内容超过本阶段的大小或文件数量限制。");
    EXPECT_FALSE(QFile::exists(dir.file("over.zip")));
}

// Exports three times while a second connection keeps committing, and uses the parity of the task
// count to show that no export saw part of a transaction or mixed two states.
TEST_F(LocalBackupServiceTest, ExportWhileAnotherConnectionWritesHoldsOneSnapshot)
{
    seedTerm();
    // The two values the threads share: stop ends the writer's loop, and pairs tells the test how
    // many transactions have been committed.
    std::atomic<bool> stop{false};
    std::atomic<int> pairs{0};
    // Taken before the thread starts, so the writer needs just the path and has no use for the
    // window's connection.
    const QString databasePath = db.path();
    // Tasks arrive two per transaction: a consistent snapshot always holds an even number.
    std::thread writer([&] {
        // Opened inside the thread that uses it, as a connection separate from the one being
        // exported.
        Database other = Database::open(databasePath);
        for (int i = 0; !stop; ++i) {
            other.transaction([&](Transaction& tx) {
                // The ids join the round and the position, so none repeats: w-0-0, w-0-1, w-1-0
                // and so on.
                for (int k = 0; k < 2; ++k)
                    tx.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                               "revision) VALUES (?, 'w', '', 'study', 'todo', 1, 1, 1)",
                               {QStringLiteral("w-%1-%2").arg(i).arg(k)});
            });
            // Set after the transaction returns, so a value of 3 means that three pairs are
            // already committed.
            pairs = i + 1;
            // Leaves the reader a gap now and then, as a user's edits would.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Waits until the writer is truly at work; an export that finished before the first commit
    // would test nothing.
    while (pairs < 3)
        std::this_thread::yield();
    // Checks inside this loop are EXPECTs for a reason: a failed ASSERT would return before the
    // join, and destroying a std::thread that is still joinable ends the whole program.
    for (int round = 0; round < 3; ++round) {
        const QString path = exportTo(QStringLiteral("run%1.zip").arg(round));
        const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(path));
        // Starts at -1 so that an archive without a tasks entry fails too: -1 % 2 is -1 in C++,
        // not 0.
        qint64 tasks = -1;
        for (const auto& [table, count] : archive.tables()) {
            if (table == "tasks")
                tasks = count;
        }
        // The seed has two tasks, so after n transactions the count is 2 + 2n. An odd number would
        // mean that a pair was split.
        EXPECT_EQ(tasks % 2, 0) << round;
        // The manifest's counts are the snapshot's own.
        dialogs->answers.push_back(path);
        EXPECT_TRUE(await(service->verifyBackup())) << round;
    }
    // The order matters: join waits for the loop to end, and the loop ends on this flag.
    stop = true;
    writer.join();
}

// A backup written by a version-15 program: its database as that program's migration chain left
// it, its manifest without the missing-attachment list and without the two cloud tables.
TEST_F(LocalBackupServiceTest, VersionFifteenBackupVerifiesAndImportsIntoAnEmptyAccountSpace)
{
    const QString oldPath = dir.file("v15/database.sqlite");
    QDir().mkpath(QFileInfo(oldPath).path());
    // The length is given and covers all the bytes: one for the escape, which ends at the P
    // because P is no hex digit, and 13 for the characters after it.
    const QByteArray png("\x89PNG old board", 14);
    BackupTableCounts counts;
    {
        Database old = openSpaceDatabaseAt(oldPath, 15);
        insertRow(old, "semesters", ownerless(term().toMap()));
        insertRow(old, "courses", ownerless(course("c1", "MATH101", "高等数学").toMap()));
        insertRow(old, "course_pages", ownerless(page("p1", "c1", QStringLiteral("![板书](attachment:a1)")).toMap()));
        insertRow(old, "local_attachments", attachment("a1", "p1", "attachments/a1.png").toMap());
        old.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision) "
                    "VALUES ('t1', '旧任务', '', 'study', 'todo', 1, 1, 1)");
        // Counted on the finished rows with version 15's own list of tables, since the manifest
        // has to name exactly what that version had.
        for (const QString& table : LocalBackupArchive::tableNames(15))
            counts.emplace_back(table, old.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toLongLong());
    }
    // The rows as they stood in the old file, kept for comparison after the import. The lambda
    // closes this second connection before the file's bytes are read for the archive.
    const QString oldRows = [&] {
        Database old = Database::open(oldPath);
        return tableRows(old, kImportTables);
    }();
    const BackupFileList files = {{LocalBackupArchive::kDatabaseName, readFile(oldPath)},
                                  {QStringLiteral("attachments/a1.png"), png}};
    // The manifest is written out by hand because encode would give it the current form, not the
    // one this version wrote.
    JsonObject tables;
    for (const auto& [table, count] : counts)
        tables.insert(table, JsonValue(count));
    JsonArray entries;
    // Each entry carries the size and digest of the very bytes that are zipped below; both loops
    // go over the same list, so they cannot drift apart.
    for (const auto& [name, bytes] : files)
        entries.push_back(JsonValue(JsonObject{{"path", JsonValue(name)},
                                               {"size", JsonValue(qint64(bytes.size()))},
                                               {"sha256", JsonValue(sha256Hex(bytes))}}));
    // The time has an offset on purpose: 08:00 at +08:00 is midnight UTC on the same day, which is
    // the value expected from the verification.
    const JsonObject manifest{{"format", "velorin-local-backup"}, {"version", 1}, {"app_version", "0.15.2+21"},
                              {"schema_version", 15}, {"created_at", "2026-06-01T08:00:00.000+08:00"},
                              {"tables", JsonValue(tables)}, {"entries", JsonValue(entries)}};
    // The manifest goes in first, then the database and the attachment in the order of the list.
    std::vector<ZipWriterEntry> zip{{LocalBackupArchive::kManifestName, JsonValue(manifest).toUtf8()}};
    zip.insert(zip.end(), files.begin(), files.end());
    const QString path = dir.file("v15.zip");
    writeFile(path, writeZip(zip, QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC)));
    const QString live = tableRows(db, kImportTables);

    dialogs->answers.push_back(path);
    const auto verified = await(service->verifyBackup());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->schemaVersion, 15);
    // Two fewer than the 24 of version 18: the cloud tables are not there yet.
    EXPECT_EQ(verified->tableCount, 22);
    EXPECT_EQ(verified->recordCount, 6); // with the reminder settings row the chain writes
    EXPECT_EQ(verified->attachmentCount, 1);
    EXPECT_EQ(verified->missingAttachmentCount, 0);
    EXPECT_EQ(verified->createdAt, QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());

    const auto backup = await(service->readForImport(path));
    ASSERT_TRUE(backup);
    // For a table the old backup does not have, the answer is a null pointer and not an empty
    // list, so callers must check it before use.
    EXPECT_EQ(backup->rowsOf("cloud_sync_state"), nullptr);
    const DataSpace account(kAccount);
    Database target = store->open(account);
    SpaceImporter importer(*store, ids);
    const SpaceImportPreview preview = importer.previewBackupImport(account, target, *backup);
    // One less than the six records verified: the semester, course, page, attachment and task come
    // over, the settings row does not.
    EXPECT_EQ(preview.recordCount(), 5);
    importer.importBackup(account, target, preview, *backup, {});
    EXPECT_EQ(tableRows(target, kImportTables).replace("user_id=" + kUser, "user_id="), oldRows);
    EXPECT_EQ(readFile(QDir(store->filesRoot(account)).filePath("attachments/a1.png")), png);
    // The import went into the account's space; the offline space that was open all along must not
    // have changed.
    EXPECT_EQ(tableRows(db, kImportTables), live);
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// The archive is only judged by the reader's own rules: seven attachments of 20 MiB that deflate
// cannot shrink make an archive over 128 MiB, which the check of encode's output refuses. The seven
// are links to one file of a random 64 KiB block repeated (beyond deflate's 32 KiB window).
TEST_F(LocalBackupServiceTest, ArchiveOverTheReadLimitIsRefusedBeforeAnythingIsWritten)
{
    insert("semesters", term().toMap());
    insert("courses", course("c1", "MATH101", "高等数学").toMap());
    QString body;
    for (int i = 0; i < 7; ++i)
        body += QStringLiteral("[卷%1](attachment:big%1)\n").arg(i);
    insert("course_pages", page("p1", "c1", body).toMap());
    QByteArray block(64 * 1024, Qt::Uninitialized);
    // A fixed seed, so each run gives the same bytes and the same archive size. The block is
    // filled as 65536 / 4 = 16384 whole integers.
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const QString first = QDir(offlineRoot()).filePath("attachments/big0.bin");
    // At 20 MiB an attachment is exactly at its own limit: 320 repeats of 64 KiB. The seven
    // together come to 140 MiB, so it is the archive that is too large and no single file.
    writeFile(first, block.repeated(int(LocalBackupArchive::kMaxAttachmentBytes / block.size())));
    // Each row has a path of its own, so the export packs seven files while the disk holds the
    // content once.
    for (int i = 0; i < 7; ++i) {
        const QString id = QStringLiteral("big%1").arg(i);
        insert("local_attachments", attachment(id, "p1", "attachments/" + id + ".bin").toMap());
        const QString linked = QDir(offlineRoot()).filePath("attachments/" + id + ".bin");
        if (i > 0) { // a hard link: the same regular file under another name
            ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(linked).constData()), 0);
        }
    }
    const QString live = tableRows(db, kImportTables);
    dialogs->answers.push_back(dir.file("big.zip"));
    // The same sentence a truncated archive gets, because the reader's check is what refuses it.
    EXPECT_EQ(failureText(service->exportBackup()), "备份 ZIP 结构无效或超过安全读取限制。");
    EXPECT_FALSE(QFile::exists(dir.file("big.zip")));
    EXPECT_TRUE(scratchLeft().isEmpty());
    EXPECT_EQ(tableRows(db, kImportTables), live);
}

// Picks that are no regular files are refused on each way in: verification and import through the
// picker, and import by path. Opening a pipe that has no writer can block without end, so the kind
// of file has to be known before a read.
TEST_F(LocalBackupServiceTest, APickedPipeFolderOrDeviceIsRefusedBeforeItIsRead)
{
    seedTerm();
    const QString live = tableRows(db, kImportTables);
    for (const NonRegularFile& special : makeNonRegularFiles(dir.file("picks"), "zip")) {
        dialogs->answers.push_back(special.path);
        EXPECT_EQ(failureText(service->verifyBackup()), PickedFile::notRegularText()) << special.what;
        // Queued a second time because the verification used up the first answer; the call with a
        // path after it needs none.
        dialogs->answers.push_back(special.path);
        EXPECT_EQ(failureText(service->readForImport()), PickedFile::notRegularText()) << special.what;
        EXPECT_EQ(failureText(service->readForImport(special.path)), PickedFile::notRegularText()) << special.what;
        EXPECT_TRUE(scratchLeft().isEmpty()) << special.what;
    }
    EXPECT_EQ(tableRows(db, kImportTables), live);
}

// Runs one damaged or foreign archive after another through verification and import. The two can
// differ: a sound backup that holds an account's data verifies, but it cannot be imported as an
// offline one.
TEST_F(LocalBackupServiceTest, HostileBackupsAreRefusedWithTheirSentences)
{
    seedTerm();
    // The one valid archive that the edits start from. They write to another path, so it stays as
    // exported for each case.
    const QString good = exportTo();
    const QString live = tableRows(db, kImportTables);
    // The archive is a function and not a path because most cases write to the same edited.zip;
    // built up front, they would all end up as the last one. A text of <done> stands for a call
    // that did not fail.
    struct Case {
        const char* what;
        std::function<QString()> archive;
        QString verifyText;
        QString importText;
    };
    const QString foreignOwner = QStringLiteral("本阶段仅支持导入离线空间的备份；该备份包含已有账号归属的数据。");
    const QString history = QStringLiteral("该备份包含账号同步恢复历史，不能作为离线备份重新绑定账号。");
    // Recovery records of the account the space was bound to (more than a history keeps now, as
    // an older version left them), with the counts they bring.
    const auto withHistory = [&](bool ownedRows, int records = 1) {
        // Shared by the two callbacks: the edit fills it from the changed database, and the second
        // callback then puts it in place of the old counts. This works because repack calls them
        // in that order.
        auto recounted = std::make_shared<BackupTableCounts>();
        return repack(good, [&, recounted, ownedRows, records](Database& d) {
            // A dataset with each cloud table present but empty, the smallest one that still goes
            // through the normal encoding.
            JsonObject empty;
            for (const CloudTableSpec& spec : cloudSyncTables())
                empty.insert(spec.table, JsonValue(JsonArray{}));
            // Stored as version 19 stores them: deflated.
            const QVariant dataset =
                QVariant(storedSyncDataset(encodeSyncTablesUtf8(normalizeSyncTables(JsonValue(empty), kUser))));
            // Replaces the state row if one is there already, so the table holds one row with id 1
            // either way.
            d.execute("INSERT OR REPLACE INTO cloud_sync_state (id, owner_id) VALUES (1, ?)", {kUser});
            for (int n = 1; n <= records; ++n)
                d.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                          "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                          "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, 0, 1, 1, ?, ?, ?, ?, ?, '{}')",
                          {QStringLiteral("r%1").arg(n), kUser, qint64(n + 4), dataset, dataset, dataset, dataset,
                           CloudAliasMap{}.toJson().toText()});
            if (ownedRows)
                d.execute("UPDATE tasks SET user_id = ?", {kUser});
            // Counted after all the edits, so the manifest matches the new rows and the refusal
            // can come from the history or the owners rather than from a difference in counts.
            for (const QString& table : LocalBackupArchive::tableNames(kSpaceSchemaVersion))
                recounted->emplace_back(table, d.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toLongLong());
        }, [recounted](BackupTableCounts& counts) { counts = *recounted; });
    };
    const std::vector<Case> cases = {
        {"truncated", [&] {
             // One byte short is enough, as the ZIP's closing record is at the end of the file.
             const QString path = dir.file("cut.zip");
             writeFile(path, readFile(good).chopped(1));
             return path;
         },
         "备份 ZIP 结构无效或超过安全读取限制。", "备份 ZIP 结构无效或超过安全读取限制。"},
        {"newer schema",
         [&] {
             // Just the number changes; the tables stay those of the current version, so the
             // version alone must be enough to refuse the file.
             return repack(good, [](Database& d) {
                 d.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion + 1));
             });
         },
         kMismatch, kMismatch},
        {"extra table", [&] { return repack(good, [](Database& d) { d.exec("CREATE TABLE evil (x)"); }); },
         "数据库包含不支持的表结构，无法处理备份。", "数据库包含不支持的表结构，无法处理备份。"},
        {"extra trigger",
         [&] {
             // The set of tables is unchanged here, so this case shows that other schema objects
             // are compared as well. Left in, the trigger would delete courses on each new task.
             return repack(good, [](Database& d) {
                 d.exec("CREATE TRIGGER evil AFTER INSERT ON tasks BEGIN DELETE FROM courses; END");
             });
         },
         kMismatch, kMismatch},
        {"broken reference",
         [&] {
             // The new course names a semester that no row has. Its table's count goes up by one
             // to match, which leaves the broken reference as the fault to be found.
             return repack(good, [](Database& d) {
                 d.exec("INSERT INTO courses (id, semester_id, code, name, teacher, color, created_at, updated_at, "
                        "revision) VALUES ('c9', 'nope', 'X', 'X', '', '#5c9273', 1, 1, 1)");
             }, [](BackupTableCounts& counts) {
                 for (auto& [table, count] : counts)
                     count += table == "courses" ? 1 : 0;
             });
         },
         "备份数据库完整性或关联检查未通过。", "备份数据库完整性或关联检查未通过。"},
        {"count lie",
         [&] {
             // The reverse of the case above: the database is untouched, and the manifest claims
             // one task more than it holds.
             return repack(good, [](Database&) {}, [](BackupTableCounts& counts) {
                 for (auto& [table, count] : counts)
                     count += table == "tasks" ? 1 : 0;
             });
         },
         kInconsistent, kInconsistent},
        {"rows of an account",
         [&] { return repack(good, [](Database& d) { d.execute("UPDATE tasks SET user_id = ?", {kOtherUser}); }); },
         "<done>", foreignOwner},
        // The history is checked before the owners.
        {"recovery history", [&] { return withHistory(false); }, "<done>", history},
        {"recovery history and rows of an account", [&] { return withHistory(true); }, "<done>", history},
        {"thirty history records", [&] { return withHistory(true, 30); }, "<done>", history},
        // Checked on a worker, a damaged record still says what it says on the window's thread.
        {"a damaged history record",
         [&] {
             // Two repacks, one on the other's output. The new value is stored in the proper
             // deflated form, but its text is cut-off JSON, and it sits in the middle one of three
             // records, where a check of just the first or last would miss it.
             return repack(withHistory(false, 3), [](Database& d) {
                 d.execute("UPDATE cloud_sync_resolutions SET remote_json = ? WHERE id = 'r2'",
                           {QVariant(storedSyncDataset("{"))});
             });
         },
         "同步恢复历史格式无效。", "同步恢复历史格式无效。"},
    };
    // The archive is built once for each case and used by both calls, so a verification that
    // changed the file would show in the import.
    for (const Case& c : cases) {
        const QString path = c.archive();
        dialogs->answers.push_back(path);
        EXPECT_EQ(failureText(service->verifyBackup()), c.verifyText) << c.what;
        EXPECT_EQ(failureText(service->readForImport(path)), c.importText) << c.what;
        EXPECT_TRUE(scratchLeft().isEmpty()) << c.what;
    }
    EXPECT_EQ(tableRows(db, kImportTables), live);
}

} // namespace
// A synced space at ×4 (two terms of a student) with the 20 records the history keeps: its
// backup fits and verifies, every history row read back through the record's checks.
TEST_F(LocalBackupServiceTest, ASyncedSpaceOfTwoTermsWithTwentyRecordsExportsABackupThatVerifies)
{
    Database account = store->open(DataSpace(kAccount));
    DataSpaceStore::installGuards(account, kUser);
    // Normalized once; the same tables then serve as the space's own data and as the content of
    // each history record.
    const SyncTables terms = normalizeSyncTables(test::studentTerms(kUser, 2), kUser);
    {
        // The generation that capture has just read is passed on to finish. The repository is
        // closed and gone before the history is written over the same connection.
        SqliteCloudSyncRepository repository(account, kUser);
        await(repository.finish([] {}, await(repository.capture()).generation, 1, terms));
        await(repository.close());
    }
    // Twenty merges of the whole data as the store writes them (each dataset deflated on its own).
    const QVariant stored(storedSyncDataset(encodeSyncTablesUtf8(terms)));
    account.transaction([&](Transaction& tx) {
        for (int n = 1; n <= SqliteCloudSyncRepository::kKeptHistory; ++n)
            tx.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                       "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                       "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, 1, 1, 1, ?, ?, ?, ?, '{}', '{}')",
                       {QStringLiteral("r%1").arg(n), kUser, qint64(n), stored, stored, stored, stored});
    });
    // The fixture's service belongs to the offline space, so the account's database gets a file
    // store with the account's root and a service of its own.
    LocalAttachmentStore accountFiles{[this] { return store->filesRoot(DataSpace(kAccount)); }, clock, ids};
    auto accountService = makeService(account, accountFiles);
    const QString path = dir.file("两个学期.zip");
    dialogs->answers.push_back(path);
    const auto exported = await(accountService->exportBackup());
    ASSERT_TRUE(exported);
    const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(path));
    // The size of the database as unpacked from the archive, not of the compressed ZIP.
    EXPECT_LT(archive.files().front().second.size(), LocalBackupArchive::kMaxDatabaseBytes);
    dialogs->answers.push_back(path);
    const auto verified = await(accountService->verifyBackup());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->schemaVersion, kSpaceSchemaVersion);
    // Holding the account's history, it is no offline backup to import.
    EXPECT_EQ(failureText(accountService->readForImport(path)),
              QStringLiteral("该备份包含账号同步恢复历史，不能作为离线备份重新绑定账号。"));
}

// A backup written by a version-18 program of a synced space: its history rows hold their
// datasets as text, which still verify as before; an offline import refuses them as before.
TEST_F(LocalBackupServiceTest, AVersionEighteenBackupWithHistoryRowsStillVerifies)
{
    const QString oldPath = dir.file("v18/database.sqlite");
    QDir().mkpath(QFileInfo(oldPath).path());
    BackupTableCounts counts;
    {
        Database old = openSpaceDatabaseAt(oldPath, 18);
        insertRow(old, "semesters", ownerless(term().toMap()));
        // The row went in without an owner; now it gets the account's, as in a synced space.
        old.execute("UPDATE semesters SET user_id = ?", {kUser});
        JsonObject empty;
        for (const CloudTableSpec& spec : cloudSyncTables())
            empty.insert(spec.table, JsonValue(JsonArray{}));
        // Plain text from encodeSyncTables, bound as a string, where the current form goes through
        // storedSyncDataset as a deflated value. Reading both is what this test is about.
        const QString dataset = encodeSyncTables(normalizeSyncTables(JsonValue(empty), kUser));
        old.execute("UPDATE cloud_sync_state SET owner_id = ?, enabled = 1, base_version = 1, base_json = ?",
                    {kUser, dataset});
        for (int n = 1; n <= 3; ++n)
            old.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                        "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                        "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, 0, 1, 1, ?, ?, ?, ?, "
                        "'{}', '{}')",
                        {QStringLiteral("r%1").arg(n), kUser, qint64(n), dataset, dataset, dataset, dataset});
        // Counted last, when the history rows are in, and with version 18's list of tables.
        for (const QString& table : LocalBackupArchive::tableNames(18))
            counts.emplace_back(table, old.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toLongLong());
    }
    const BackupFileList files = {{LocalBackupArchive::kDatabaseName, readFile(oldPath)}};
    JsonObject tables;
    for (const auto& [table, count] : counts)
        tables.insert(table, JsonValue(count));
    JsonArray entries;
    for (const auto& [name, bytes] : files)
        entries.push_back(JsonValue(JsonObject{{"path", JsonValue(name)},
                                               {"size", JsonValue(qint64(bytes.size()))},
                                               {"sha256", JsonValue(sha256Hex(bytes))}}));
    // Unlike the version-15 manifest above, this one has the list of missing attachments, here
    // empty.
    const JsonObject manifest{{"format", "velorin-local-backup"}, {"version", 1}, {"app_version", "0.18.0+40"},
                              {"schema_version", 18}, {"created_at", "2026-08-01T08:00:00.000+08:00"},
                              {"tables", JsonValue(tables)}, {"entries", JsonValue(entries)},
                              {"missing_attachment_ids", JsonValue(JsonArray{})}};
    std::vector<ZipWriterEntry> zip{{LocalBackupArchive::kManifestName, JsonValue(manifest).toUtf8()}};
    zip.insert(zip.end(), files.begin(), files.end());
    const QString path = dir.file("v18.zip");
    writeFile(path, writeZip(zip, QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC)));
    dialogs->answers.push_back(path);
    const auto verified = await(service->verifyBackup());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->schemaVersion, 18);
    EXPECT_EQ(verified->tableCount, 24);
    EXPECT_EQ(failureText(service->readForImport(path)),
              QStringLiteral("该备份包含账号同步恢复历史，不能作为离线备份重新绑定账号。"));
}

// The file system may lack what WAL needs: the database is then in the rollback journal's mode,
// and the copy is made on the window's connection itself, with the same archive.
TEST_F(LocalBackupServiceTest, ASpaceWithoutWalIsCopiedOnTheWindowsConnection)
{
    // Switched before the seed, so each of the seeded rows is written in this mode.
    db.exec("PRAGMA journal_mode = DELETE");
    // Asserted because SQLite answers a mode change it cannot make by keeping the old mode,
    // without an error.
    ASSERT_EQ(db.scalar("PRAGMA journal_mode").toString(), "delete");
    seedTerm();
    const QString path = exportTo();
    const LocalBackupArchive archive = LocalBackupArchive::decode(readFile(path));
    // Compares each table the archive lists with the live database. Nothing else writes here, so
    // the counts must be equal.
    for (const auto& [table, count] : archive.tables())
        EXPECT_EQ(count, db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong()) << table.toStdString();
    // The database and the two seeded attachments.
    EXPECT_EQ(archive.files().size(), 3u);
    dialogs->answers.push_back(path);
    EXPECT_TRUE(await(service->verifyBackup()));
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// What a killed export left in the working folders' place and in the folder it wrote to goes at
// the next export; the working copy of an export another window is making stays.
TEST_F(LocalBackupServiceTest, AnExportFirstRemovesWhatAKilledOneLeftButNotWhatAnotherIsUsing)
{
    seedTerm();
    // A working folder with the service's own prefix and a half-used database in it, as a process
    // that died would leave behind.
    writeFile(QDir(scratchRoot()).filePath(LocalBackupService::kScratchPrefix + "Kill01/database.sqlite"), QByteArray(8192, 's'));
    const QString partial = dir.file(".velorin-00000000000000c1.tmp");
    writeFile(partial, QByteArray(8192, 'p'));
    // The real device and inode of the partial file are needed, since the note written next
    // identifies the file by them as well as by its path.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(partial).constData(), &info), 0);
    // The note has the path on its first line and the device and inode on the second. It sits in
    // the scratch root and is how the next export learns of a partial file in some other folder.
    writeFile(QDir(scratchRoot()).filePath("velorin-write-Kill02"),
              QFile::encodeName(partial) + '\n' + QByteArray::number(qulonglong(info.st_dev)) + ' '
                  + QByteArray::number(qulonglong(info.st_ino)) + '\n');
    // Held until the end of the test, so this folder is in use all through the export below.
    const std::unique_ptr<WorkFolder> another = WorkFolder::make(scratchRoot());
    writeFile(QDir(another->path()).filePath("database.sqlite"), "another window's");

    const QString path = exportTo();
    // Exactly one name is left: the dead folder, the note and this export's own working copy are
    // gone, and the other window's folder is still there.
    EXPECT_EQ(scratchLeft(), QStringList{QFileInfo(another->path()).fileName()});
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The folder's name alone would not show that its content was spared.
    EXPECT_EQ(readFile(QDir(another->path()).filePath("database.sqlite")), "another window's");
}

// No place for the working copy: the export says so and writes nothing.
TEST_F(LocalBackupServiceTest, AnExportWithoutAPlaceForItsWorkingCopyWritesNothing)
{
    seedTerm();
    // A regular file where a parent folder is needed: no folder can be made below it, whatever
    // rights the tests run with.
    writeFile(dir.file("a-file"), "not a folder");
    // Two different failures with a sentence each: a root that is known but cannot be created, and
    // no root at all.
    const struct {
        QString root;
        QString text;
    } cases[] = {
        {dir.file("a-file/work"), QStringLiteral("准备备份临时目录失败，请确认本机存储空间与写入权限。原资料未改变。")},
        {QString(), QStringLiteral("无法取得备份临时目录，请重启应用后重试。原资料未改变。")},
    };
    for (const auto& c : cases) {
        // A service for each case, on the same database but with the case's root. The lambda holds
        // a reference to the case, which outlives the service because the array lasts for the
        // whole loop.
        LocalBackupService placeless(db, offlineFiles, LocalBackupFiles(), [&c] { return c.root; }, clock);
        dialogs->answers.push_back(dir.file("备份.zip"));
        EXPECT_EQ(failureText(placeless.exportBackup()), c.text) << c.root.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.file("备份.zip")));
    }
}

} // namespace velorin::test
