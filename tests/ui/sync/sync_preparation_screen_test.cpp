// The inventory page over a real space database: the check on entry, the groups of both scopes,
// a failed re-check that keeps the old figures marked stale.

#include "unit/sync/sync_space.h"

#include "application/sync/sync_preparation_controller.h"
#include "data/sync/sqlite_sync_preparation_repository.h"
#include "support/fake_clock.h"
#include "support/screenshot.h"
#include "support/widget_driver.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/sync_preparation_screen.h"
#include "ui/widgets/collapsible_section.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Fills the controller's need for a backup service. Both calls finish at once with no result, and
// the test here clicks neither backup button.
class NoBackupService final : public SyncBackupService {
public:
    QCoro::Task<std::optional<LocalBackupResult>> exportBackup() override { co_return std::nullopt; }
    QCoro::Task<std::optional<LocalBackupResult>> verifyBackup() override { co_return std::nullopt; }
};

class SyncPreparationScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    // Waits up to 200 × 5 ms, about 1 second, for the controller to become idle, then lets the
    // page redraw. It returns from the loop at once if the controller is not busy yet, so queued
    // work must be flushed before the first call.
    void settle()
    {
        for (int i = 0; i < 200 && controller.busy(); ++i)
            QTest::qWait(5);
        flushEvents();
    }

    SyncSpace space;
    FakeClock clock{1'789'344'300'000};
    SqliteSyncPreparationRepository repository{space.db, clock};
    NoBackupService backup;
    // Declared last because it is built from the backup service and the repository above, and so
    // it is also destroyed before them.
    SyncPreparationController controller{backup, repository};
};

TEST_F(SyncPreparationScreenTest, ChecksOnEntryAndListsBothScopes)
{
    space.insertAll(storedSample());
    // Marks one task as deleted before the page exists, so the first check already counts it. The
    // row stays in the table, which is why the tasks section below reads 3 rows with 1 of them
    // marked.
    space.db.execute(QStringLiteral("UPDATE tasks SET deleted_at = 5 WHERE id = 't1'"));
    PageStack stack;
    auto* page = new SyncPreparationScreen(controller);
    stack.push(page);
    stack.resize(1120, 780);
    stack.show();
    // Lets the page start its check on entry; without this flush settle() could find an idle
    // controller and return too early.
    flushEvents();
    settle();
    ASSERT_TRUE(controller.snapshot().has_value());
    EXPECT_EQ(controlText(page, "sync-preparation-message"), QStringLiteral("本机清单已更新。"));
    const QString text = allText(page);
    EXPECT_TRUE(text.contains(QStringLiteral("本机检查通过"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("其中含删除标记 1 条、已归档 0 条。")));
    EXPECT_TRUE(text.contains(QStringLiteral("含账号归属的记录："))); // an account space's rows
    auto* tasks = findByName<CollapsibleSection>(page, "sync-inventory-tasks");
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->title(), QStringLiteral("任务 · 3 条\n含删除标记 1 条"));
    EXPECT_NE(findByName(page, "sync-inventory-local-local"), nullptr);
    EXPECT_EQ(findByName(page, "sync-inventory-local"), nullptr);
    // Opened so that the screenshot also shows the body of this section.
    tasks->setExpanded(true);
    flushEvents();
    saveScreenshots(stack, QStringLiteral("sync"), QStringLiteral("sync-preparation"), ScreenshotHeight::Content);

    // A failed re-check keeps the figures, marked as from the last successful reading.
    space.db.execute(QStringLiteral("DROP TABLE assignment_template_weeks"));
    ASSERT_TRUE(clickByName(page, "sync-recheck"));
    settle();
    // Two outcomes are accepted. If the controller reports a message, the page must be stale,
    // carry the stale mark and hide the earlier success message; otherwise the check has succeeded
    // and must list the missing table as a finding.
    if (controller.message()) {
        EXPECT_TRUE(page->stale());
        EXPECT_NE(findByName(page, "sync-preparation-stale"), nullptr);
        const QWidget* message = findByName(page, "sync-preparation-message");
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->isVisible());
    } else {
        // A missing table is a finding of the inventory, not a failure of it.
        for (CollapsibleSection* section : page->findChildren<CollapsibleSection*>())
            section->setExpanded(true);
        flushEvents();
        EXPECT_TRUE(allText(page).contains(QStringLiteral("缺少数据表")));
        EXPECT_TRUE(allText(page).contains(QStringLiteral("本机数据需要检查")));
    }
}

} // namespace
