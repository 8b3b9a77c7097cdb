/*
 * Runs the attachment store against real files in temporary folders and checks what it accepts,
 * writes, reads, removes and opens. The fixture hands the store a callback for its root, a folder
 * the fixture never creates, while files to be picked and the targets of links live in a second
 * temporary folder. Answers to the open dialog come from a queue, and the desktop opener is
 * replaced by a script; both are installed globally and have to be taken out again after a test.
 * Refusals are compared by their exact text, and the folders are then inspected for traces.
 */
#include "data/attachments/local_attachment_store.h"
#include "platform/url_opener.h"
#include "platform/errors.h"
#include "platform/picked_file.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/printers.h"
#include "support/non_regular_files.h"
#include "support/opener_script.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>
#include <system_error>

using namespace velorin;
using namespace velorin::test;

namespace {

// Shared by the fake clock and by attachments built by hand, so creation times can be compared
// exactly.
constexpr qint64 kStoreNow = 1'788'220'800'000;
// Expected when the root or its attachments folder is a link; the text below it is for a sound
// folder whose entry is a link or a directory.
const QString kFolderRefused = "附件目录不是受管文件夹，不能读取或删除。";
const QString kFileRefused = "附件位置不是受管文件，不能读取或删除。";

// Answers the open dialog from a queue of paths (none = cancelled).
class QueuedDialogs final : public FileDialogs {
public:
    // The groups are recorded before an answer is taken, so a cancelled dialog still shows up in
    // the offers.
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) override
    {
        offered.append(groups);
        std::optional<QString> next = answers.empty() ? std::nullopt : answers.front();
        // An empty queue counts as a cancel; popping it would be undefined behaviour, hence the
        // guard.
        if (!answers.empty())
            answers.pop_front();
        co_return next;
    }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::nullopt; }

    std::deque<std::optional<QString>> answers;
    QList<FileTypeGroup> offered;
};

// A failed ASSERT returns from this helper only, so the calling test still runs on after it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening for writing creates the file but not its folders, so those are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened from looking like an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Turns an outcome into text: the message of a VelorinError, or <done> when nothing was thrown.
// Any other exception escapes and fails the test.
template <typename F>
QString refusal(F&& operation)
{
    try {
        operation();
    } catch (const VelorinError& error) {
        return error.text();
    }
    return "<done>";
}

// Builds only the record and touches no disk: id a1 gives attachments/a1.pdf. A given uri is taken
// as it stands, which lets tests pass malformed ones, but an empty one falls back to the default.
LocalAttachment managed(const QString& id, const QString& uri = QString())
{
    return LocalAttachment(id, "p1", "讲义.pdf", uri.isEmpty() ? "attachments/" + id + ".pdf" : uri, false, kStoreNow);
}

class LocalAttachmentStoreTest : public ::testing::Test {
protected:
    // Both installs outlive the fixture, so without this the next test would meet the doubles of
    // this one.
    void TearDown() override
    {
        FileDialogs::install(nullptr);
        installUrlOpener(nullptr);
    }

    // Just a path. A test that needs the folder, or a link in its place, has to create it.
    QString root() const { return dir.file("space"); }
    PendingAttachment pending(const QString& id, const QByteArray& bytes = "bytes")
    {
        return PendingAttachment{managed(id), bytes};
    }

    TempDir dir;
    TempDir outside;
    FakeClock clock{kStoreNow};
    // Ids are the prefix and a counter starting at 1, so the next id tells whether one was used
    // up.
    FakeIdSource ids{"a-"};
    // Members are built in declaration order, so the clock and ids passed here must stay above.
    // The callback captures the fixture and is valid only while that lives.
    LocalAttachmentStore store{[this] { return root(); }, clock, ids};
};

} // namespace

// Both outcomes are checked on both paths: a wrong acceptance fails on the non-empty expected
// refusal, and a wrong refusal fails because its text is not empty.
TEST_F(LocalAttachmentStoreTest, PickedFilesAreCheckedByTypeAndSize)
{
    struct Case {
        const char* name;
        qint64 size;
        bool imagesOnly;
        QString refusal; // empty: accepted
    };
    const QString type = "不支持此文件类型，请选择图片或 PDF、PPT、Word、Excel、文本文件。";
    const QString size = "单个附件最多 20 MB。";
    // Suffixes match in either case, a PDF passes only when images are not demanded, and
    // archive.tar.gz is refused despite having a suffix. The size limit is inclusive: exactly
    // kMaxBytes passes, one byte more does not.
    const Case cases[] = {
        {"Scan.JPG", 10, true, {}},
        {"讲义.PDF", 10, false, {}},
        {"讲义.pdf", 10, true, type},
        {"README", 10, false, type},
        {"archive.tar.gz", 10, false, type},
        {"exact.png", LocalAttachmentStore::kMaxBytes, false, {}},
        {"over.png", LocalAttachmentStore::kMaxBytes + 1, false, size},
    };
    for (const Case& c : cases) {
        const QString path = outside.file(c.name);
        writeFile(path, QByteArray(c.size, 'x'));
        try {
            const PendingAttachment picked = store.pendingFrom(path, "p1", c.imagesOnly);
            EXPECT_TRUE(c.refusal.isEmpty()) << c.name;
            EXPECT_EQ(picked.attachment.displayName(), c.name);
            EXPECT_EQ(picked.attachment.coursePageId(), "p1");
            // The stored name comes from the id and the lowercased suffix, not from the picked
            // name: Scan.JPG keeps its display name but is stored as attachments/a-1.jpg.
            EXPECT_EQ(picked.attachment.localUri(),
                      "attachments/" + picked.attachment.id() + "." + QFileInfo(c.name).suffix().toLower());
            EXPECT_EQ(picked.attachment.isImage(), QString(c.name).endsWith(".JPG") || QString(c.name).endsWith(".png"));
            EXPECT_EQ(picked.attachment.createdAt(), kStoreNow);
            EXPECT_EQ(picked.bytes.size(), c.size);
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), c.refusal) << c.name;
        }
        // Keeps at most one of the large files on disk at a time.
        QFile::remove(path);
    }
}

TEST_F(LocalAttachmentStoreTest, PickOffersTheTypeGroupsAndACancelGivesNothing)
{
    auto dialogs = std::make_shared<QueuedDialogs>();
    FileDialogs::install(dialogs);
    writeFile(outside.file("图.webp"), "webp");
    // The first call is cancelled and the second gets the file. That the file then receives a-1
    // shows that the cancel used no id.
    dialogs->answers = {std::nullopt, outside.file("图.webp")};

    EXPECT_FALSE(await(store.pick("p1", false)).has_value());
    const std::optional<PendingAttachment> picked = await(store.pick("p1", true));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->attachment.localUri(), "attachments/a-1.webp");
    EXPECT_TRUE(picked->attachment.isImage());

    // Two offers for two calls, the cancelled one included: the general group when any type may be
    // picked, the image group when only images may.
    ASSERT_EQ(dialogs->offered.size(), 2);
    EXPECT_EQ(dialogs->offered[0].label, "课程附件");
    EXPECT_EQ(dialogs->offered[0].extensions.first(), "pdf");
    EXPECT_EQ(dialogs->offered[0].extensions.size(), 13);
    EXPECT_EQ(dialogs->offered[1].label, "图片");
    EXPECT_EQ(dialogs->offered[1].typeIdentifiers.last(), "org.webmproject.webp");
}

TEST_F(LocalAttachmentStoreTest, APickedPipeFolderOrDeviceIsRefusedAndNothingIsKept)
{
    auto dialogs = std::make_shared<QueuedDialogs>();
    FileDialogs::install(dialogs);
    for (const NonRegularFile& special : makeNonRegularFiles(outside.file("picks"), "png")) {
        SCOPED_TRACE(special.what);
        dialogs->answers = {special.path};
        // The dialog route and the direct route must refuse alike, whether or not only images are
        // allowed.
        EXPECT_EQ(refusal([&] { await(store.pick("p1", true)); }), PickedFile::notRegularText());
        EXPECT_EQ(refusal([&] { store.pendingFrom(special.path, "p1", false); }), PickedFile::notRegularText());
    }
    // The store creates its folder for a write, so a refused pick must not bring even the root
    // into being.
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_EQ(ids.newId(), "a-1") << "an id was taken for a refused file";
}

TEST_F(LocalAttachmentStoreTest, WritesReadsMeasuresAndRemovesManagedFiles)
{
    // The returned paths are absolute and in the order of the input, which the checks by index
    // below rely on.
    const QStringList written = store.write({pending("a1", "one"), pending("a2", "second")});
    EXPECT_EQ(written, (QStringList{root() + "/attachments/a1.pdf", root() + "/attachments/a2.pdf"}));
    EXPECT_EQ(readFile(written[1]), "second");
    EXPECT_EQ(store.existing(managed("a1")), written[0]);
    EXPECT_EQ(store.byteLength(managed("a2")), 6);
    // A missing file is an ordinary answer for the length but an error for existing, which has to
    // return a usable path.
    EXPECT_EQ(store.byteLength(managed("gone")), std::nullopt);
    EXPECT_EQ(refusal([&] { store.existing(managed("gone")); }),
              "此附件仅在原设备可用，或本机文件已移走。请重新添加。");

    store.removeManaged(managed("a1"));
    EXPECT_FALSE(QFile::exists(written[0]));
    store.removeManaged(managed("a1")); // already gone counts as removed

    // Each uri breaks the managed form in one way: a parent step, an uppercase suffix, another
    // folder, a trailing newline, a subfolder, a leading slash. Removing and writing must both
    // refuse it.
    for (const char* uri : {"attachments/../a.pdf", "attachments/a.PDF", "other/a.pdf", "attachments/a.pdf\n",
                               "attachments/sub/a.pdf", "/attachments/a.pdf"}) {
        EXPECT_EQ(refusal([&] { store.removeManaged(managed("x", uri)); }), "附件位置无效，请重新添加。") << uri;
        EXPECT_EQ(refusal([&] { store.write({PendingAttachment{managed("x", uri), "x"}}); }),
                  "附件位置无效，请重新添加。") << uri;
    }
    // The limit is applied again on writing, since an attachment can be built without passing
    // through pendingFrom.
    EXPECT_EQ(refusal([&] { store.write({PendingAttachment{managed("big"), QByteArray(LocalAttachmentStore::kMaxBytes + 1, 'x')}}); }),
              "单个附件最多 20 MB。");
    EXPECT_FALSE(QFile::exists(root() + "/attachments/big.pdf"));
}

TEST_F(LocalAttachmentStoreTest, AFailedWriteLeavesNoFileOfThatCall)
{
    store.write({pending("earlier", "kept")});
    writeFile(root() + "/attachments/a3.pdf", "someone else's");

    // The clash comes with the last of three files. Neither a1 nor a2 may remain, while the file
    // of the earlier call and the one already in place must.
    EXPECT_EQ(refusal([&] { store.write({pending("a1"), pending("a2"), pending("a3")}); }),
              "附件编号重复，请重新添加附件。");
    EXPECT_EQ(QDir(root() + "/attachments").entryList(QDir::Files), (QStringList{"a3.pdf", "earlier.pdf"}));
    EXPECT_EQ(readFile(root() + "/attachments/a3.pdf"), "someone else's");
}

TEST_F(LocalAttachmentStoreTest, ALinkInPlaceOfTheFolderIsRefusedAndItsTargetUntouched)
{
    writeFile(outside.file("a1.pdf"), "elsewhere");
    QDir().mkpath(root());
    // The target holds a file with the managed name, so a store that followed the link would find
    // a1.pdf and could delete it.
    ASSERT_TRUE(QFile::link(outside.path(), root() + "/attachments"));

    EXPECT_EQ(refusal([&] { store.existing(managed("a1")); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { store.byteLength(managed("a1")); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { store.removeManaged(managed("a1")); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { await(store.open(managed("a1"))); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { store.write({pending("a2")}); }), kFolderRefused);

    EXPECT_EQ(readFile(outside.file("a1.pdf")), "elsewhere");
    // The listing also shows that the refused write did not put a2.pdf behind the link.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"a1.pdf"});
}

TEST_F(LocalAttachmentStoreTest, ALinkInPlaceOfTheRootIsRefused)
{
    writeFile(outside.file("attachments/a1.pdf"), "elsewhere");
    // Here the attachments folder is a real directory and only its parent is a link, so checking
    // the last folder alone would not notice it.
    ASSERT_TRUE(QFile::link(outside.path(), root()));

    EXPECT_EQ(refusal([&] { store.existing(managed("a1")); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { store.removeManaged(managed("a1")); }), kFolderRefused);
    EXPECT_EQ(refusal([&] { store.write({pending("a2")}); }), kFolderRefused);
    EXPECT_EQ(QDir(outside.file("attachments")).entryList(QDir::Files), QStringList{"a1.pdf"});
}

TEST_F(LocalAttachmentStoreTest, ALinkOrFolderInPlaceOfTheFileIsRefusedAndItsTargetUntouched)
{
    writeFile(outside.file("secret.txt"), "secret");
    QDir().mkpath(root() + "/attachments");
    ASSERT_TRUE(QFile::link(outside.file("secret.txt"), root() + "/attachments/a1.pdf"));
    // A directory that carries a managed file name, the second thing that can stand in a file's
    // place.
    QDir().mkpath(root() + "/attachments/a2.pdf");

    for (const char* id : {"a1", "a2"}) {
        EXPECT_EQ(refusal([&] { store.existing(managed(id)); }), kFileRefused) << id;
        EXPECT_EQ(refusal([&] { store.byteLength(managed(id)); }), kFileRefused) << id;
        EXPECT_EQ(refusal([&] { store.removeManaged(managed(id)); }), kFileRefused) << id;
    }
    // Creating never goes through the link: the name is taken.
    EXPECT_EQ(refusal([&] { store.write({pending("a1", "overwrite")}); }), "附件编号重复，请重新添加附件。");
    EXPECT_EQ(readFile(outside.file("secret.txt")), "secret");
    // The link itself must survive too: the refused calls neither delete nor replace it.
    EXPECT_TRUE(QFileInfo(root() + "/attachments/a1.pdf").isSymLink());
}

TEST_F(LocalAttachmentStoreTest, OpensTheFileOnlyWhenItIsThereAndTheDesktopsOpenerTookIt)
{
    store.write({pending("a1")});
    OpenerScript opener(outside.path());
    opener.install();
    const QString refused = "无法打开附件，请安装支持此格式的应用。";
    const struct {
        // The opener's shell lines; none: it cannot be started.
        const char* lines;
        QString outcome;
    } cases[] = {
        {"exit 0", "<done>"},
        // xdg-open knows no application for the type, or the application failed.
        {"exit 3", refused},
        {"exit 4", refused},
        {nullptr, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines ? c.lines : "cannot start");
        c.lines ? opener.write(c.lines) : opener.missing();
        EXPECT_EQ(refusal([&] { await(store.open(managed("a1"))); }), c.outcome);
        // The opener gets exactly one argument, the percent-encoded file URL, and none when it
        // could not be started.
        EXPECT_EQ(opener.arguments(), c.lines ? QStringList{QUrl::fromLocalFile(root() + "/attachments/a1.pdf")
                                                                 .toString(QUrl::FullyEncoded)}
                                              : QStringList());
    }
    // A working opener is put back first, so the refusal below stems from the missing file and not
    // from the last case.
    opener.write("exit 0");
    EXPECT_EQ(refusal([&] { await(store.open(managed("gone"))); }),
              "此附件仅在原设备可用，或本机文件已移走。请重新添加。");
    EXPECT_FALSE(opener.ran());
}
