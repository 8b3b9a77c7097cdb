/*
 * Checks how SpaceImporter copies offline data into an empty account space, either straight from
 * the offline database or from an exported backup. Both ways take two steps: a preview counts what
 * would be copied, and a commit is handed that preview and refuses if the target, the source or
 * the backup no longer matches it. The fixture keeps the offline side in db and offlineRoot(), and
 * the account side in target and its files folder, so a test can compare the two. Several tests
 * then check that a refused commit left neither rows nor files.
 */
#include "backup_space.h"

#include "data/space_import.h"

namespace velorin::test {
namespace {

// Compared row by row after a copy. The list has 20 entries, the same number preview.counts() must
// report, so a table added to the import belongs here and in that check.
const std::initializer_list<const char*> kSpaceImportTables = {"semesters",
                                                               "semester_periods",
                                                               "courses",
                                                               "course_pages",
                                                               "import_batches",
                                                               "course_rules",
                                                               "course_rule_weeks",
                                                               "calendar_exceptions",
                                                               "course_sessions",
                                                               "course_contents",
                                                               "review_items",
                                                               "assignment_templates",
                                                               "assignment_template_weeks",
                                                               "tasks",
                                                               "assignment_instances",
                                                               "exams",
                                                               "personal_import_batches",
                                                               "schedule_rules",
                                                               "schedules",
                                                               "local_attachments"};

// Thrown by a test's own callback and expected back word for word, so the importer must let the
// text through unchanged.
const QString kIdentityChanged = QStringLiteral("登录状态已变化，账号空间未打开，请重新登录。");

class SpaceImportTest : public BackupSpaceTest {
protected:
    // The base class goes first because opening the account space needs its store.
    void SetUp() override
    {
        BackupSpaceTest::SetUp();
        target = store->open(account);
    }

    QString targetFile(const char* uri) const { return QDir(store->filesRoot(account)).filePath(QLatin1String(uri)); }
    // Hidden files are listed too, so a leftover with a dotted name would also show up. The names
    // come back sorted, and a folder that does not exist yet gives an empty list.
    QStringList targetFiles() const
    {
        return QDir(QDir(store->filesRoot(account)).filePath("attachments")).entryList(QDir::Files | QDir::Hidden);
    }

    // Turns the outcome into one string: the error's text, or "<done>" when nothing was thrown, so
    // an unexpected success shows up as a plain mismatch. Exceptions outside VelorinError are not
    // caught and fail the test.
    template <typename F>
    static QString refusal(F&& operation)
    {
        try {
            operation();
        } catch (const VelorinError& error) {
            return error.text();
        }
        return QStringLiteral("<done>");
    }

    // Goes through a real export file and reads it back, so the result is a snapshot: later edits
    // to db or the offline files do not reach it.
    VerifiedLocalBackup exportedBackup()
    {
        const QString path = exportTo();
        auto backup = await(service->readForImport(path));
        EXPECT_TRUE(backup);
        return std::move(*backup);
    }

    const DataSpace account{kAccount};
    Database target;
    // Built with the fixture object, before SetUp runs, so store and ids must already be usable
    // once the base class is constructed.
    SpaceImporter importer{*store, ids};
};

TEST_F(SpaceImportTest, OfflineCopyTakesEveryRowAndFileForTheAccount)
{
    seedTerm();
    // A row whose file is absent is copied without a file.
    insert("local_attachments", attachment("a3", "p1", "attachments/a3.txt").toMap());
    // An account space with only reminder settings counts as empty.
    target.execute("INSERT OR IGNORE INTO reminder_settings (id) VALUES (1)");
    // The insert before this guarantees that row 1 exists, so the update has a row to change.
    target.execute("UPDATE reminder_settings SET course_enabled = 1");
    ASSERT_TRUE(SpaceImporter::isEmpty(target));

    const SpaceImportPreview preview = importer.previewImport(account, target);
    EXPECT_EQ(preview.targetKey(), account.key());
    EXPECT_EQ(preview.recordCount(), 13);
    EXPECT_EQ(preview.attachmentCount(), 2);
    // The a3 row has no file, so it is counted here and not among the 2 attachments above.
    EXPECT_EQ(preview.missingAttachments(), 1);
    EXPECT_EQ(preview.attachmentBytes(), 300'010);
    EXPECT_EQ(preview.counts().size(), 20u);

    importer.importOffline(account, target, preview, {});
    // Rows are compared as text. The copy may differ from the source in its owner alone, so the
    // target's user_id is blanked first; ids and other printed columns have to match exactly.
    EXPECT_EQ(tableRows(target, kSpaceImportTables).replace("user_id=" + kUser, "user_id="),
              tableRows(db, kSpaceImportTables));
    // The comparison above would also pass if the owner had been left blank, so this makes sure it
    // was really set.
    EXPECT_EQ(target.scalar("SELECT COUNT(*) FROM semesters WHERE user_id = ?", {kUser}).toLongLong(), 1);
    EXPECT_EQ(readFile(targetFile("attachments/a2.pdf")), readFile(QDir(offlineRoot()).filePath("attachments/a2.pdf")));
    EXPECT_EQ(targetFiles(), (QStringList{"a1.png", "a2.pdf"}));

    // Now it holds data: no second preview, no second commit.
    EXPECT_EQ(refusal([&] { importer.previewImport(account, target); }),
              "只能把本机资料复制到尚未录入资料的账号空间。");
    // The old preview was made while the target was empty. The commit therefore has to test for
    // emptiness again itself, and it answers with a different sentence than the preview does.
    EXPECT_EQ(refusal([&] { importer.importOffline(account, target, preview, {}); }),
              "账号空间已经有资料，不能重复复制或覆盖。");
}

TEST_F(SpaceImportTest, PreviewsAreRefusedForANonEmptyOrOfflineTarget)
{
    seedTerm();
    const VerifiedLocalBackup backup = exportedBackup();
    // The offline space cannot be its own target, and the refusal uses the same sentence as for a
    // space with data.
    EXPECT_EQ(refusal([&] { importer.previewImport(DataSpace::offline(), db); }),
              "只能把本机资料复制到尚未录入资料的账号空间。");
    EXPECT_EQ(refusal([&] { importer.previewBackupImport(DataSpace::offline(), db, backup); }),
              "只能把离线备份导入空的账号空间。");
    // One soft-deleted task makes the space not empty.
    target.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision, "
                   "user_id, deleted_at) VALUES ('old', 'x', '', 'study', 'todo', 1, 1, 1, ?, 5)",
                   {kUser});
    // The row has deleted_at = 5, so a check that looked at live tasks alone would wrongly find
    // the space empty.
    EXPECT_EQ(refusal([&] { importer.previewImport(account, target); }),
              "只能把本机资料复制到尚未录入资料的账号空间。");
    EXPECT_EQ(refusal([&] { importer.previewBackupImport(account, target, backup); }),
              "只能把离线备份导入空的账号空间。");
}

TEST_F(SpaceImportTest, ChangesSincePreviewStopTheCommitWithNothingWritten)
{
    seedTerm();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes are not undone and add up: by the third case the title is already edited and
    // a1.png already holds "other".
    const std::vector<Case> cases = {
        {"task edited", [&] { db.execute("UPDATE tasks SET title = '改过' WHERE id = 't1'"); }},
        {"file edited", [&] { writeFile(QDir(offlineRoot()).filePath("attachments/a1.png"), "other"); }},
        {"file removed", [&] { QFile::remove(QDir(offlineRoot()).filePath("attachments/a1.png")); }},
    };
    for (const Case& c : cases) {
        // A fresh preview in each round takes in the earlier changes, so a single change lies
        // between this preview and its commit.
        const SpaceImportPreview preview = importer.previewImport(account, target);
        c.change();
        EXPECT_EQ(refusal([&] { importer.importOffline(account, target, preview, {}); }),
                  "本机资料或附件已变化，请重新预览后复制。")
            << c.what;
        EXPECT_TRUE(SpaceImporter::isEmpty(target)) << c.what;
        EXPECT_TRUE(targetFiles().isEmpty()) << c.what;
    }
    // A preview made for another space.
    const SpaceImportPreview preview = importer.previewImport(account, target);
    // Same project, different user: that difference alone must be enough for the preview to be
    // refused.
    const DataSpace other(AccountIdentity{kAccount.projectUrl, kOtherUser, QString()});
    EXPECT_EQ(refusal([&] { importer.importOffline(other, target, preview, {}); }), "复制目标已变化，请重新预览。");
}

TEST_F(SpaceImportTest, FailureInsideTheCommitLeavesTheTargetEmpty)
{
    seedTerm();
    const VerifiedLocalBackup backup = exportedBackup();
    // Passed as the last argument of an import, where it stands for the login changing while the
    // commit is under way. Other calls pass {} for no callback.
    const auto identityLost = [] { throw StateError(kIdentityChanged); };

    SpaceImportPreview preview = importer.previewImport(account, target);
    EXPECT_EQ(refusal([&] { importer.importOffline(account, target, preview, identityLost); }), kIdentityChanged);
    EXPECT_TRUE(SpaceImporter::isEmpty(target));
    EXPECT_TRUE(targetFiles().isEmpty());

    // This preview serves all three importBackup calls below. A failed attempt does not use it up,
    // because target and backup are still as they were.
    preview = importer.previewBackupImport(account, target, backup);
    EXPECT_EQ(refusal([&] { importer.importBackup(account, target, preview, backup, identityLost); }),
              kIdentityChanged);
    EXPECT_TRUE(SpaceImporter::isEmpty(target));
    EXPECT_TRUE(targetFiles().isEmpty());

    // A file already there with other content stops the import and stays as it was.
    writeFile(targetFile("attachments/a2.pdf"), "foreign");
    EXPECT_EQ(refusal([&] { importer.importBackup(account, target, preview, backup, {}); }),
              "目标空间存在不同内容的文件，已停止导入。");
    EXPECT_TRUE(SpaceImporter::isEmpty(target));
    EXPECT_EQ(readFile(targetFile("attachments/a2.pdf")), "foreign");
    // a1.png had no conflict of its own, yet it must not stay behind when a2.pdf stops the import.
    EXPECT_EQ(targetFiles(), QStringList{"a2.pdf"});

    // The same content left from an earlier attempt is kept and used.
    writeFile(targetFile("attachments/a2.pdf"), readFile(QDir(offlineRoot()).filePath("attachments/a2.pdf")));
    importer.importBackup(account, target, preview, backup, {});
    EXPECT_FALSE(SpaceImporter::isEmpty(target));
    EXPECT_EQ(targetFiles(), (QStringList{"a1.png", "a2.pdf"}));
}

TEST_F(SpaceImportTest, BackupsWithOwnersOrStrayFilesAreRefusedAtPreview)
{
    seedTerm();
    const VerifiedLocalBackup backup = exportedBackup();
    // Rebuilds the backup with the first row of one table edited and the given files. Path and
    // sha256 stay those of the original, so an altered backup cannot be told apart by them. An
    // unknown or empty table leaves the rows as they were.
    const auto changed = [&](const QString& table, const std::function<void(RowMap&)>& edit,
                             BackupFileList files) {
        BackupTableRows rows = backup.rows();
        for (auto& [name, list] : rows) {
            if (name == table && !list.isEmpty())
                edit(list.first());
        }
        return VerifiedLocalBackup(backup.path(), backup.sha256(), rows, backup.missingAttachmentIds(),
                                   std::move(files));
    };
    const VerifiedLocalBackup owned =
        changed("tasks", [](RowMap& row) { row.insert("user_id", kOtherUser); }, backup.attachments());
    EXPECT_EQ(refusal([&] { importer.previewBackupImport(account, target, owned); }),
              "本阶段只支持导入离线空间备份，不能把其他账号的备份重新绑定。");
    BackupFileList stray = backup.attachments();
    // No local_attachments row refers to this file. The rows are left untouched below, so the
    // extra file is the sole reason for the refusal.
    stray.emplace_back("attachments/zz.png", "stray");
    const VerifiedLocalBackup orphan = changed("tasks", [](RowMap&) {}, stray);
    EXPECT_EQ(refusal([&] { importer.previewBackupImport(account, target, orphan); }), "备份附件没有对应记录。");

    // A commit against a backup that differs from its preview.
    const SpaceImportPreview preview = importer.previewBackupImport(account, target, backup);
    const VerifiedLocalBackup edited =
        changed("tasks", [](RowMap& row) { row.insert("title", QStringLiteral("改过")); }, backup.attachments());
    // Both backups carry the same sha256 and the same files, so the commit has to notice the
    // changed title in the rows themselves.
    EXPECT_EQ(refusal([&] { importer.importBackup(account, target, preview, edited, {}); }),
              "备份内容已变化，请重新预览。");
    EXPECT_TRUE(SpaceImporter::isEmpty(target));
}

// Without seedTerm there is nothing to copy. Zero records is still a valid preview, and its commit
// must go through without throwing, leaving the target empty.
TEST_F(SpaceImportTest, EmptyOfflineSpaceCopiesNothing)
{
    const SpaceImportPreview preview = importer.previewImport(account, target);
    EXPECT_EQ(preview.recordCount(), 0);
    importer.importOffline(account, target, preview, {});
    EXPECT_TRUE(SpaceImporter::isEmpty(target));
}

} // namespace
} // namespace velorin::test
