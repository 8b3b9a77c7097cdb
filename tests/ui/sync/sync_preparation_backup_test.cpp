// The inventory page's backups over a real offline space: an export and a verification through
// the real backup service with its file dialogs answered, cancels, a broken archive, a refused
// export of a space that failed its check, and the size wording.

#include "unit/backup/backup_space.h"

#include "application/sync/sync_preparation_controller.h"
#include "data/sync/sqlite_sync_preparation_repository.h"
#include "models/workspace/space_schema.h"
#include "support/screenshot.h"
#include "support/widget_driver.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/sync_preparation_screen.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The space's backup service as the page's controller sees it.
class ServiceBackup final : public SyncBackupService {
public:
    // Keeps a reference to the fixture's unique_ptr rather than to the service it holds, so a
    // service that is created or replaced after this adapter is the one used at the next call. The
    // pointer must be filled by the time a call arrives, because both calls dereference it
    // unchecked.
    explicit ServiceBackup(std::unique_ptr<LocalBackupService>& service) : service_(service) {}
    QCoro::Task<std::optional<LocalBackupResult>> exportBackup() override { return service_->exportBackup(); }
    QCoro::Task<std::optional<LocalBackupResult>> verifyBackup() override { return service_->verifyBackup(); }

private:
    std::unique_ptr<LocalBackupService>& service_;
};

// Joins the text of the labels that are on screen, one per line. isVisible() also needs the
// ancestors to be shown, so the result is empty until the stack has been shown; in return, the
// wording of a hidden label can neither satisfy nor break a check.
QString shownText(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible())
            texts.append(label->text());
    return texts.join(u'\n');
}

class SyncPreparationBackupTest : public BackupSpaceTest {
protected:
    // Applies the theme once for the suite. The cast gives null when the running application is
    // not a QApplication, and the theme is then skipped.
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    // Builds the page over the fixture's controller, shows it and waits until the controller is
    // idle. Rows and schema changes that the first check is to see must be in the database before
    // this call.
    void open()
    {
        page = new SyncPreparationScreen(controller);
        stack.push(page);
        stack.resize(1120, 780);
        stack.show();
        settle();
    }

    // Flushes first so that queued work can make the controller busy before the loop looks at it.
    // The loop then waits up to 400 × 5 ms, about 2 seconds, and gives up without failing, so a
    // hang shows in the caller's checks. The last flush lets the page take over the result.
    void settle()
    {
        flushEvents();
        for (int i = 0; i < 400 && controller.busy(); ++i)
            QTest::qWait(5);
        flushEvents();
    }

    // Gives an empty string for a missing label as well as for a hidden one, so comparing with
    // QString() checks that the page shows no message.
    QString pageMessage() const
    {
        auto* label = findByName<QLabel>(page, "sync-preparation-message");
        return label && label->isVisible() ? label->text() : QString();
    }

    QPushButton* button(const char* key) const { return findByName<QPushButton>(page, key); }

    // The order of these members matters: the controller is built from the two above it, and the
    // stack showing the page is destroyed before the controller that the page refers to.
    ServiceBackup backup{service};
    SqliteSyncPreparationRepository repository{db, clock};
    SyncPreparationController controller{backup, repository};
    PageStack stack;
    SyncPreparationScreen* page = nullptr;
};

TEST_F(SyncPreparationBackupTest, ExportsAndVerifiesThroughTheBackupService)
{
    seedTerm();
    open();
    ASSERT_TRUE(button("sync-export-backup")->isEnabled());
    EXPECT_FALSE(findByName(page, "sync-export-hint")->isVisible());

    const QString path = dir.file("期末备份.zip");
    // The answer has to be queued before the click, because a dialog that finds no answer counts
    // as cancelled.
    dialogs->answers.push_back(path);
    ASSERT_TRUE(clickByName(page, "sync-export-backup"));
    settle();
    EXPECT_EQ(pageMessage(), QStringLiteral("本机备份已导出。"));
    EXPECT_TRUE(QFileInfo::exists(path));
    ASSERT_NE(findByName(page, "sync-export-result"), nullptr);
    EXPECT_EQ(controlText(page, "sync-exported-path"), path);
    const QString text = shownText(page);
    EXPECT_TRUE(text.contains(QStringLiteral("最近一次成功导出"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" 条记录 · 2 个附件文件"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("备份大小：")));
    EXPECT_FALSE(text.contains(QStringLiteral("另有 ")));

    // Answers the second dialog with the same path, so the archive checked is the one the export
    // has just written.
    dialogs->answers.push_back(path);
    ASSERT_TRUE(clickByName(page, "sync-verify-backup"));
    settle();
    EXPECT_EQ(pageMessage(), QStringLiteral("备份校验通过，未执行恢复。"));
    ASSERT_NE(findByName(page, "sync-verify-result"), nullptr);
    EXPECT_EQ(controlText(page, "sync-verified-path"), path);
    EXPECT_TRUE(shownText(page).contains(QStringLiteral("仅校验备份内容，未执行恢复；当前应用数据没有变化。")));
    saveScreenshots(stack, QStringLiteral("sync"), QStringLiteral("sync-preparation-backup"), ScreenshotHeight::Content);
}

TEST_F(SyncPreparationBackupTest, CancelsAndBrokenArchivesAreToldApart)
{
    open();
    // No answer queued: the dialogs are cancelled.
    ASSERT_TRUE(clickByName(page, "sync-export-backup"));
    settle();
    EXPECT_EQ(pageMessage(), QStringLiteral("已取消导出，没有创建备份。"));
    // A cancelled export creates no result widget at all, whereas the error label exists and is
    // merely hidden; hence a null check here and a visibility check on the next line.
    EXPECT_EQ(findByName(page, "sync-export-result"), nullptr);
    EXPECT_FALSE(findByName(page, "sync-preparation-error")->isVisible());
    ASSERT_TRUE(clickByName(page, "sync-verify-backup"));
    settle();
    EXPECT_EQ(pageMessage(), QStringLiteral("已取消校验，当前数据没有变化。"));

    // A file that is no archive: the controller's sentence, no page message, no result.
    const QString broken = dir.file("broken.zip");
    writeFile(broken, QByteArray("not a zip at all"));
    dialogs->answers.push_back(broken);
    ASSERT_TRUE(clickByName(page, "sync-verify-backup"));
    settle();
    auto* error = findByName<QLabel>(page, "sync-preparation-error");
    // Asserted before the optional is dereferenced below. The expected text is read from the
    // controller, so this test ties the label to the controller's message without fixing its
    // wording.
    ASSERT_TRUE(controller.message().has_value());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), *controller.message());
    EXPECT_EQ(pageMessage(), QString());
    EXPECT_EQ(findByName(page, "sync-verify-result"), nullptr);
}

TEST_F(SyncPreparationBackupTest, AnOlderSchemaCannotBeExported)
{
    // Lowers the stored version by one before the page opens, so the check on entry already meets
    // it. That alone turns export off and brings up the hint, while verification stays available.
    db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion - 1));
    open();
    EXPECT_TRUE(shownText(page).contains(QStringLiteral("本机数据需要检查")));
    EXPECT_FALSE(button("sync-export-backup")->isEnabled());
    EXPECT_TRUE(findByName(page, "sync-export-hint")->isVisible());
    EXPECT_TRUE(button("sync-verify-backup")->isEnabled());
    db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion));
}

TEST(SyncPreparationFileSize, RoundsToOneDecimalAtTheUnitEdges)
{
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1048575 / 1024 = 1023.999 is shown as 1024.0 KB. One byte
    // more gives 1.0 MB, and 3670016 / 1048576 gives 3.5 MB. Plain bytes carry no decimal.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},       {2048, "2.0 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {3670016, "3.5 MB"}};
    for (const auto& each : cases)
        EXPECT_EQ(SyncPreparationScreen::fileSize(each.bytes), QString::fromLatin1(each.text)) << each.bytes;
}

} // namespace
