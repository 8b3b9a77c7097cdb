/*
 * Follows course page saves and attachment deletions through the controller down to the database
 * rows and the files on disk. Each test starts the controller, which loads the seeded course and
 * page, then saves a body together with pending files and compares three places: the controller's
 * state, the tables and the attachments folder. The failure cases show which of these may change
 * when a step is refused halfway. The controller has to be loaded before the page helpers are
 * used.
 */
#include "application/academic/academic_controller.h"
#include "data/attachments/local_attachment_store.h"
#include "support/academic/academic_database.h"
#include "support/async.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// A loaded academic controller over a real database and the real attachment store on a
// temporary files root; course c1 with its page p1.
class PageOperationsTest : public AcademicDatabaseTest {
protected:
    // The base fixture sets up the database first; the rows then go in from parent to child.
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(page("p1", "c1", "旧正文"));
    }

    // Called by each test rather than by SetUp, so rows can still be changed before the load. It
    // also replaces any earlier controller.
    AcademicController& start()
    {
        controller = std::make_unique<AcademicController>(repository, store, kUser, clock, ids);
        await(controller->load());
        EXPECT_TRUE(controller->loaded());
        return *controller;
    }

    QString root() const { return dir.file("files"); }
    // System entries are listed too, so a leftover pipe or broken link would show. A folder that
    // does not exist gives an empty list.
    QStringList files() const { return QDir(root() + "/attachments").entryList(QDir::Files | QDir::System); }
    // The bytes are held in memory only; nothing reaches the disk before a save. Another page id
    // makes a file that belongs elsewhere.
    PendingAttachment picked(const QString& id, const QString& pageId = "p1", const QByteArray& bytes = "pdf")
    {
        return PendingAttachment{LocalAttachment(id, pageId, id + ".pdf", "attachments/" + id + ".pdf", false, kNow),
                                 bytes};
    }
    // Fetched anew on each call, so a save carries the revision that the controller holds now.
    // Dereferencing needs a loaded page for c1.
    CoursePage livePage() const { return *controller->page("c1"); }
    bool save(const QString& body, const QList<PendingAttachment>& pending)
    {
        return await(controller->savePage(livePage(), body, pending));
    }
    QString message() const { return controller->message().value_or("<none>"); }

    LocalAttachmentStore store{[this] { return root(); }, clock, ids};
    std::unique_ptr<AcademicController> controller;
};

} // namespace

TEST_F(PageOperationsTest, SavesOnlyTheLinkedPendingFilesWithTheirRows)
{
    start();
    // Only a1 is linked in the text, so a2 is pending but must leave neither a file nor a row.
    const QString body = "讲义：[a1.pdf](attachment:a1)\n";
    ASSERT_TRUE(save(body, {picked("a1"), picked("a2")})) << message().toStdString();

    EXPECT_EQ(files(), QStringList{"a1.pdf"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 1);
    EXPECT_EQ(livePage().body(), body);
    EXPECT_EQ(livePage().meta().revision(), 2);
    ASSERT_EQ(controller->attachments("p1").size(), 1);
    EXPECT_EQ(controller->attachments("p1").first().id(), "a1");
    EXPECT_EQ(revisionOf("course_pages", "p1"), 2);
}

TEST_F(PageOperationsTest, RefusesBeforeWritingAnything)
{
    start();
    const QString before = dump();
    // One above the limit, which counts characters and not bytes: the 20,000 accepted below take
    // 60,000 bytes in UTF-8.
    EXPECT_FALSE(save(QString(20001, u'字'), {picked("a1")}));
    EXPECT_EQ(message(), "课程主页最多 20,000 字符。");
    // Ownership matters here because the body links the file; the same mismatch without a link is
    // accepted further down.
    EXPECT_FALSE(save("[x](attachment:a1)", {picked("a1", "p-other")}));
    EXPECT_EQ(message(), "附件归属不匹配。");
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(files().isEmpty());

    // Exactly 20,000 is allowed; an unlinked file of another page is just dropped.
    EXPECT_TRUE(save(QString(20000, u'字'), {picked("a9", "p-other")})) << message().toStdString();
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PageOperationsTest, AFailedSaveLeavesNoStrayFileOrRow)
{
    start();
    // The page changed meanwhile: the repository refuses after the file was written.
    db.execute("UPDATE course_pages SET revision=5 WHERE id='p1'");
    // The controller still holds the page as loaded, so its revision no longer matches the 5 in
    // the row.
    EXPECT_FALSE(save("[a1](attachment:a1)", {picked("a1")}));
    EXPECT_EQ(message(), "课程主页已变化，请重新打开后重试。");
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 0);

    // A file already at the managed path: nothing of this call stays, the stranger is kept.
    await(controller->load());
    // The load above took in revision 5, so the next refusal comes from the occupied path and not
    // from a stale page.
    QDir().mkpath(root() + "/attachments");
    QFile stranger(root() + "/attachments/a3.pdf");
    ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
    stranger.write("stranger");
    stranger.close();
    // a2 has a free path and a3 does not; the save is all or nothing, so a2 must not remain
    // either.
    EXPECT_FALSE(save("[a2](attachment:a2) [a3](attachment:a3)", {picked("a2"), picked("a3")}));
    EXPECT_EQ(message(), "附件编号重复，请重新添加附件。");
    EXPECT_EQ(files(), QStringList{"a3.pdf"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 0);
    EXPECT_EQ(livePage().body(), "旧正文");
}

TEST_F(PageOperationsTest, APendingFileReferencedSavedUnlinkedAndPurged)
{
    start();
    ASSERT_TRUE(save("见 [a1.pdf](attachment:a1)", {picked("a1")}));
    // Unlinking it in the text keeps the file: it stays listed until deleted.
    ASSERT_TRUE(save("见", {}));
    EXPECT_EQ(files(), QStringList{"a1.pdf"});
    ASSERT_EQ(controller->attachments("p1").size(), 1);

    // With no link left in the text, deletion takes the file, the row and the listing but leaves
    // the body as it is.
    ASSERT_TRUE(await(controller->deleteAttachment(livePage(), controller->attachments("p1").first())))
        << message().toStdString();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(controller->attachments("p1").isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 0);
    EXPECT_EQ(livePage().body(), "见");
}

TEST_F(PageOperationsTest, DeletingAStillLinkedAttachmentDetachesItFirst)
{
    start();
    ASSERT_TRUE(save("前 ![图](attachment:a1) 后", {picked("a1")}));
    const LocalAttachment attachment = controller->attachments("p1").first();
    // Id and location are those of the real attachment; the foreign page id alone has to cause the
    // refusal.
    EXPECT_FALSE(await(controller->deleteAttachment(livePage(), LocalAttachment(attachment.id(), "p-other",
                                                                                 "x", attachment.localUri(),
                                                                                 false, kNow))));
    EXPECT_EQ(message(), "附件不属于此课程主页。");

    ASSERT_TRUE(await(controller->deleteAttachment(livePage(), attachment)));
    // The whole image markup goes, but the spaces on either side of it stay, hence two in a row.
    EXPECT_EQ(livePage().body(), "前  后");
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PageOperationsTest, AFileThatCannotBeRemovedKeepsTheRecordAndSaysTheLinkIsGone)
{
    start();
    ASSERT_TRUE(save("[a1](attachment:a1)", {picked("a1")}));
    const LocalAttachment attachment = controller->attachments("p1").first();
    // A folder where the file should be: the store refuses to delete it.
    QFile::remove(root() + "/attachments/a1.pdf");
    QDir().mkpath(root() + "/attachments/a1.pdf");

    // Detaching the link is saved before the file is removed, and a failed removal does not undo
    // it: the body ends up empty while the record stays for another try.
    EXPECT_FALSE(await(controller->deleteAttachment(livePage(), attachment)));
    // The store's own refusal is embedded between the controller's opening words and its hint to
    // retry.
    EXPECT_EQ(message(), "主页引用处理已保存，但附件清理尚未完成。附件位置不是受管文件，不能读取或删除。"
                         " 附件记录已保留，可重新核对后重试。");
    EXPECT_EQ(livePage().body(), "");
    EXPECT_EQ(controller->attachments("p1").size(), 1);
    // The failure path must release the busy state as well.
    EXPECT_FALSE(controller->busy());
}

TEST_F(PageOperationsTest, CleanupAfterACourseDeletionPurgesTheFiles)
{
    start();
    ASSERT_TRUE(save("[a1](attachment:a1) [a2](attachment:a2)", {picked("a1"), picked("a2")}));
    const std::optional<CourseDeletionPlan> plan = controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(controller->deleteCourse(*plan).has_value());
    EXPECT_TRUE(controller->hasDeletedCourseAttachments());
    // Deleting the course leaves both files on disk; they go only with the separate cleanup below.
    EXPECT_EQ(files().size(), 2);

    EXPECT_TRUE(await(controller->cleanupDeletedCourseAttachments())) << message().toStdString();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(controller->hasDeletedCourseAttachments());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_attachments"), 0);
}
