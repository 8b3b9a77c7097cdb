/*
 * The tests cover how exported files get a MIME type, are opened by the desktop and are saved. The
 * fixture replaces the two outside ends of AppFileExport: the file dialog, with a scripted answer,
 * and the host's backup channel, with a handler that records its calls. Saving runs from the
 * dialog to that channel, so a test sets the dialog's answer first and then reads the recorded
 * calls. Opening runs a scripted opener program instead and depends on a ticket from
 * captureOperation().
 */
#include "data/attachments/app_file_export.h"
#include "platform/method_channel.h"
#include "support/async.h"
#include "support/opener_script.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// An unset answer plays a user who cancels. The groups and the suggested name are recorded even
// then, so a test can check what was offered.
class SaveDialog final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggested) override
    {
        offered = groups;
        suggestedName = suggested;
        co_return answer;
    }
    std::optional<QString> answer;
    QList<FileTypeGroup> offered;
    QString suggestedName;
};

class AppFileExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileDialogs::install(dialog);
        // The handler captures this fixture, so TearDown() must remove it before the fixture goes
        // away. It records the call before it throws, so failed writes are listed too.
        MethodChannelRegistry::instance().install(channels::localBackup, [this](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
            calls.append({method, arguments.toMap()});
            if (failure)
                throw *failure;
            co_return QVariant();
        });
    }
    void TearDown() override
    {
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    }

    std::shared_ptr<SaveDialog> dialog = std::make_shared<SaveDialog>();
    QList<std::pair<QString, QVariantMap>> calls;
    std::optional<PlatformError> failure;
    AppFileExport exports;
};

} // namespace

// Only the last extension counts, in either case. A name without one, or with one that is not
// known, falls back to application/octet-stream: a.tar.gz is judged by gz alone.
TEST(AppFileExportMimeTest, MapsTheLowerCasedExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"讲义.PDF", "application/pdf"},
        {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"a.JPeG", "image/jpeg"},
        {"a.webp", "image/webp"},
        {"backup.zip", "application/zip"},
        {"README", "application/octet-stream"},
        {"a.tar.gz", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(AppFileExport::mimeTypeFor(name), type) << name;
}

TEST_F(AppFileExportTest, OpensAFileThroughTheDesktopsOpenerAndSaysWhetherItWorked)
{
    TempDir dir;
    OpenerScript opener(dir.path());
    opener.install();
    const QString file = dir.file("导出 课表.xlsx");
    // Null lines mean that the opener is missing altogether, which must give false just like a
    // non-zero exit code.
    const struct {
        const char* lines;
        bool opened;
    } cases[] = {{"exit 0", true}, {"exit 3", false}, {"exit 4", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines ? c.lines : "cannot start");
        c.lines ? opener.write(c.lines) : opener.missing();
        EXPECT_EQ(await(exports.openFile(file, "课表.xlsx", AppFileExport::captureOperation())), c.opened);
        // The opener receives a single percent-encoded file URL, so the space in 导出 课表.xlsx
        // arrives as %20 and does not split the argument.
        EXPECT_EQ(opener.arguments(),
                  c.lines ? QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} : QStringList());
    }
    // A ticket of an earlier space is not opened at all.
    opener.write("exit 0");
    // The script would succeed, so the false result comes from the ticket, and ran() shows that
    // the refusal happens before anything is started.
    EXPECT_FALSE(await(exports.openFile(file, "课表.xlsx", FileOperationTicket{1})));
    EXPECT_FALSE(opener.ran());
}

TEST_F(AppFileExportTest, SavesThroughTheHostsAtomicWriter)
{
    const QList<FileTypeGroup> groups{{"课表模板", {"xlsx"}, {}}};
    // The dialog has no answer yet, so this is a cancelled save: false, no write, and no
    // exception.
    EXPECT_FALSE(await(exports.saveBytes("bytes", "x", "模板.xlsx", AppFileExport::captureOperation(), groups)));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(dialog->suggestedName, "模板.xlsx");

    dialog->answer = "/tmp/out/模板.xlsx";
    EXPECT_TRUE(await(exports.saveBytes("bytes", "x", "模板.xlsx", AppFileExport::captureOperation(), groups)));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, "writeAtomic");
    EXPECT_EQ(calls[0].second.value("path"), QVariant("/tmp/out/模板.xlsx"));
    EXPECT_EQ(calls[0].second.value("bytes"), QVariant(QByteArray("bytes")));

    // A failed write must reach the caller with its code and not turn into false, which already
    // means cancelled.
    failure = PlatformError("backup_save_failed", "写入失败");
    try {
        await(exports.saveBytes("bytes", "x", "模板.xlsx", AppFileExport::captureOperation(), groups));
        ADD_FAILURE() << "no failure";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), "backup_save_failed");
    }
}
