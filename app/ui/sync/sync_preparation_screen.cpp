/*
 * Shows the state of the local data and runs three jobs on it through a controller: check, export
 * and verify. Each job is a coroutine that leaves if the controller is busy, announces itself with
 * begin(), awaits the controller, then records the outcome and redraws. rebuild() refreshes
 * buttons and status lines each time, but redraws the inventory cards only when generation_ has
 * moved past drawnGeneration_. Errors come from the controller's message, while pageMessage_ holds
 * the page's own success and cancel notes. The flag stale_ marks figures that a later failed
 * reading did not replace, and it blocks exporting.
 */
#include "ui/sync/sync_preparation_screen.h"

#include "application/sync/sync_preparation_controller.h"
#include "models/tasks/velo_task.h"
#include "models/workspace/space_schema.h"
#include "platform/detached.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/selectable_label.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

using syncui::button;
using syncui::showLine;
using syncui::textLine;

namespace {

// These strings become part of the section object names and of the openGroups_ keys, so changing
// one changes both. The switch has no default, which lets a compiler warn when a new enumerator is
// not handled; a value outside the listed cases ends up as "local".
QString groupKey(SyncTableGroup group)
{
    switch (group) {
    case SyncTableGroup::tasks:
        return QStringLiteral("tasks");
    case SyncTableGroup::academic:
        return QStringLiteral("academic");
    case SyncTableGroup::learning:
        return QStringLiteral("learning");
    case SyncTableGroup::personal:
        return QStringLiteral("personal");
    case SyncTableGroup::local:
        break;
    }
    return QStringLiteral("local");
}

Card* titledCard(const QString& title, QWidget* parent)
{
    auto* card = new Card(parent);
    QLabel* heading = textLine(QString(), card, theme::TextRole::Title);
    heading->setText(title);
    card->contentLayout()->addWidget(heading);
    return card;
}

// The key goes to textLine, while the text is set separately afterwards; callers that leave the
// key out get a label with an empty one.
void addLine(Card* card, const QString& text, theme::TextRole role = theme::TextRole::Body, const QString& key = {})
{
    QLabel* label = textLine(key, card, role);
    label->setText(text);
    card->contentLayout()->addWidget(label);
}

// All four conditions must hold. The schema version has to match exactly, so a newer database
// fails just as an older one does, and a single reported issue is enough to fail. Both the export
// guard and the title of the summary card depend on this result.
bool healthy(const SyncPreparationSnapshot& snapshot)
{
    return snapshot.schemaVersion == kSpaceSchemaVersion && snapshot.integrityOk &&
           snapshot.foreignKeyViolations == 0 && snapshot.issues.isEmpty();
}

} // namespace

SyncPreparationScreen::SyncPreparationScreen(SyncPreparationController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller)
{
    setObjectName(QStringLiteral("sync-preparation-screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("同步准备"), this);
    root->addWidget(scaffold_);
    QWidget* column = scaffold_->column();
    column->setObjectName(QStringLiteral("sync-preparation-list"));

    Card* intro = titledCard(QStringLiteral("当前数据空间的本机资料"), column);
    addLine(intro, QStringLiteral("此页面只检查和备份本机资料，不执行云同步。"));
    addLine(intro, QStringLiteral("在这里盘点和备份当前空间。账号及空间切换请使用「账号与数据空间」；原有本机功能仍可离线使用。"),
            theme::TextRole::Hint);
    scaffold_->addWidget(intro);

    Card* actions = titledCard(QStringLiteral("本机检查与备份"), column);
    addLine(actions, QStringLiteral("备份包含个人数据，请保存到你信任的位置。"));
    addLine(actions, QStringLiteral("导出完整数据库及仍在使用的课程图片和附件。校验只检查备份，不会恢复或替换当前数据。"),
            theme::TextRole::Hint);
    auto* buttons = new QWidget(actions);
    auto* buttonFlow = new FlowLayout(8, 8, buttons);
    buttonFlow->setContentsMargins(0, 4, 0, 4);
    recheck_ = button(QStringLiteral("重新检查"), QStringLiteral("sync-recheck"), buttons);
    recheck_->setIcon(icons::icon(QStringLiteral("refresh"), theme::kPrimary));
    // A clicked handler cannot await, so the coroutine is started detached. The same pattern
    // serves the other two buttons, and each coroutine must therefore cope with the screen
    // disappearing while it runs.
    connect(recheck_, &QPushButton::clicked, this, [this] { startDetached(check(), "Checking the local data"); });
    export_ = button(QStringLiteral("导出本机备份"), QStringLiteral("sync-export-backup"), buttons,
                     theme::ButtonKind::Filled);
    export_->setIcon(icons::icon(QStringLiteral("save"), theme::kOnPrimary));
    connect(export_, &QPushButton::clicked, this, [this] { startDetached(exportBackup(), "Exporting a backup"); });
    verify_ = button(QStringLiteral("校验备份"), QStringLiteral("sync-verify-backup"), buttons);
    verify_->setIcon(icons::icon(QStringLiteral("checklist"), theme::kPrimary));
    connect(verify_, &QPushButton::clicked, this, [this] { startDetached(verifyBackup(), "Verifying a backup"); });
    for (QPushButton* each : {recheck_, export_, verify_})
        buttonFlow->addWidget(each);
    actions->contentLayout()->addWidget(buttons);
    exportHint_ = textLine(QStringLiteral("sync-export-hint"), actions, theme::TextRole::Hint);
    // The text never changes; rebuild() shows the hint for as long as checkPassed() is false,
    // which includes the time before the first check.
    exportHint_->setText(QStringLiteral("先通过本机检查，才能导出备份。"));
    actions->contentLayout()->addWidget(exportHint_);
    progressRow_ = new QWidget(actions);
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    progressLayout->addWidget(new BusyIndicator(progressRow_, 18));
    progress_ = textLine(QStringLiteral("sync-preparation-progress"), progressRow_, theme::TextRole::Hint);
    progress_->setText(QStringLiteral("正在检查本机数据…"));
    progressLayout->addWidget(progress_, 1);
    actions->contentLayout()->addWidget(progressRow_);
    // This label and message_ start without text. rebuild() decides through showLine whether each
    // is visible and what it says.
    error_ = textLine(QStringLiteral("sync-preparation-error"), actions, theme::TextRole::Error);
    actions->contentLayout()->addWidget(error_);
    message_ = textLine(QStringLiteral("sync-preparation-message"), actions, theme::TextRole::Body);
    actions->contentLayout()->addWidget(message_);
    scaffold_->addWidget(actions);

    // This container stays for the life of the page; rebuildInventory() empties and refills its
    // layout, so the cards keep their place between the actions and the closing card.
    inventory_ = new QWidget(column);
    inventoryLayout_ = new QVBoxLayout(inventory_);
    inventoryLayout_->setContentsMargins(0, 0, 0, 0);
    inventoryLayout_->setSpacing(12);
    scaffold_->addWidget(inventory_);

    Card* boundary = titledCard(QStringLiteral("备份与云同步的边界"), column);
    for (const QString& text :
         {QStringLiteral("本机备份会保留数据库中的本机设置和导入记录。系统通知权限和系统中已登记的提醒队列不在备份中。"),
          QStringLiteral("本机登记的附件文件缺失时，导出会停止。来自其他设备、此机未保存的附件引用会列为缺失，不虚构文件。"),
          QStringLiteral("备份压缩包最多 128 MiB，解压后合计最多 256 MiB；数据库最多 64 MiB，单个附件最多 20 MiB，包内最多 2002 个条目。"),
          QStringLiteral("离线 ZIP 可在空账号空间首次导入；当前不支持覆盖恢复已有空间。登录后可单独预览并确认云同步。")})
        addLine(boundary, text, theme::TextRole::Hint);
    scaffold_->addWidget(boundary);

    // A change signal always counts as new content, so the inventory is redrawn even if only the
    // controller's busy state or message differs. Passing this as the context ends the connection
    // together with the screen.
    connect(&controller, &SpaceController::changed, this, [this] {
        ++generation_;
        rebuild();
    });
    // Puts the buttons and status lines into a valid state at once, before the first check has
    // run.
    rebuild();
    QPointer<SyncPreparationScreen> self(this);
    // A zero timer defers the first check until control is back in the event loop, after
    // construction is complete. If the controller is already busy by then, no check is started
    // here, and the page follows that work through the changed signal.
    QTimer::singleShot(0, this, [self] {
        if (self && self->controller_ && !self->controller_->busy())
            startDetached(self->check(), "Checking the local data");
    });
}

// Clears the previous note so that an old success message does not stand beside new work.
// generation_ is left alone, so the inventory already drawn remains on screen while the job
// starts.
void SyncPreparationScreen::begin(const QString& progress)
{
    progress_->setText(progress);
    pageMessage_.reset();
    rebuild();
}

QCoro::Task<> SyncPreparationScreen::check()
{
    // The coroutine can outlive the screen. After the await, members may be touched only through
    // self, and only once both self and its controller have been found alive; the other two jobs
    // follow the same rule.
    QPointer<SyncPreparationScreen> self(this);
    if (!controller_ || controller_->busy())
        co_return;
    begin(QStringLiteral("正在检查本机数据…"));
    auto loading = controller_->load();
    co_await loading;
    if (!self || !self->controller_)
        co_return;
    // A message after loading means the reading failed. The page then gives no success note,
    // export is disabled through checkPassed(), and a snapshot that is still held is drawn with
    // the stale warning.
    self->stale_ = self->controller_->message().has_value();
    if (!self->stale_)
        self->pageMessage_ = QStringLiteral("本机清单已更新。");
    ++self->generation_;
    self->rebuild();
}

QCoro::Task<> SyncPreparationScreen::exportBackup()
{
    // The guard repeats the conditions that enable the button, because the state may have changed
    // between the last rebuild and this call.
    QPointer<SyncPreparationScreen> self(this);
    if (!controller_ || controller_->busy() || !checkPassed())
        co_return;
    begin(QStringLiteral("正在导出本机备份…"));
    auto exporting = controller_->exportBackup();
    const bool done = co_await exporting;
    if (!self || !self->controller_)
        co_return;
    // There are three outcomes. Done gives the success note, even when a message is also present;
    // not done without a message means the user cancelled; not done with a message leaves
    // pageMessage_ empty, so the error line speaks alone. In the last two cases stale_ keeps its
    // value.
    const bool failed = self->controller_->message().has_value();
    if (done) {
        // The export reads the inventory again; a failed reading leaves the figures stale.
        self->stale_ = failed;
        self->pageMessage_ = QStringLiteral("本机备份已导出。");
    } else if (!failed) {
        self->pageMessage_ = QStringLiteral("已取消导出，没有创建备份。");
    }
    ++self->generation_;
    self->rebuild();
}

// Unlike an export, this needs no passed check, and it leaves stale_ untouched, because the
// outcome says nothing about the current inventory. The generation still advances, so a new result
// card can appear.
QCoro::Task<> SyncPreparationScreen::verifyBackup()
{
    QPointer<SyncPreparationScreen> self(this);
    if (!controller_ || controller_->busy())
        co_return;
    begin(QStringLiteral("正在校验备份…"));
    auto verifying = controller_->verifyBackup();
    const bool done = co_await verifying;
    if (!self || !self->controller_)
        co_return;
    if (done)
        self->pageMessage_ = QStringLiteral("备份校验通过，未执行恢复。");
    else if (!self->controller_->message())
        self->pageMessage_ = QStringLiteral("已取消校验，当前数据没有变化。");
    ++self->generation_;
    self->rebuild();
}

// The order matters: the controller and the snapshot are tested before the snapshot is
// dereferenced. Healthy figures are not enough on their own, since stale ones count as not passed.
bool SyncPreparationScreen::checkPassed() const
{
    return controller_ && controller_->snapshot() && healthy(*controller_->snapshot()) && !stale_;
}

QString SyncPreparationScreen::fileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

void SyncPreparationScreen::rebuild()
{
    if (!controller_)
        return;
    const bool busy = controller_->busy();
    // Written on each rebuild, so the property returns to false once the controller is idle again.
    setProperty(PageStack::kBlocksBack, busy);
    recheck_->setEnabled(!busy);
    export_->setEnabled(!busy && checkPassed());
    verify_->setEnabled(!busy);
    exportHint_->setVisible(!checkPassed());
    progressRow_->setVisible(busy);
    showLine(error_, controller_->message().has_value(), controller_->message().value_or(QString()));
    showLine(message_, pageMessage_.has_value(), pageMessage_.value_or(QString()));
    // drawnGeneration_ starts at -1 and generation_ at 0, so the first call always draws. Later,
    // if both are 3, a call from begin() skips the cards; when the job ends, generation_ becomes 4
    // and they are drawn again. Calling rebuildInventory() without this test would recreate the
    // sections on each status change.
    if (drawnGeneration_ != generation_) {
        drawnGeneration_ = generation_;
        rebuildInventory();
    }
}

// Dereferences the chosen optional without testing it, so the caller must first make sure that
// result exists.
void SyncPreparationScreen::addResultCard(bool exported)
{
    const LocalBackupResult& result = exported ? *controller_->lastExport() : *controller_->lastVerify();
    Card* card = titledCard(exported ? QStringLiteral("最近一次成功导出") : QStringLiteral("最近一次校验通过"), inventory_);
    card->setObjectName(exported ? QStringLiteral("sync-export-result") : QStringLiteral("sync-verify-result"));
    addLine(card, QStringLiteral("备份创建于：") + formatDate(QDateTime::fromMSecsSinceEpoch(result.createdAt)),
            theme::TextRole::Hint);
    addLine(card, QStringLiteral("数据库版本：%1").arg(result.schemaVersion), theme::TextRole::Hint);
    addLine(card, QStringLiteral("%1 张数据表 · %2 条记录 · %3 个附件文件")
                      .arg(result.tableCount)
                      .arg(result.recordCount)
                      .arg(result.attachmentCount));
    addLine(card, QStringLiteral("备份大小：") + fileSize(result.archiveBytes));
    // References without a local file are reported separately and are not part of the attachment
    // file count above.
    if (result.missingAttachmentCount >= 1)
        addLine(card,
                QStringLiteral("另有 %1 个来自其他设备的附件引用，此机没有文件，未随备份打包。")
                    .arg(result.missingAttachmentCount),
                theme::TextRole::Hint);
    auto* path = new SelectableLabel(result.path, card);
    path->setObjectName(exported ? QStringLiteral("sync-exported-path") : QStringLiteral("sync-verified-path"));
    theme::setTextRole(path, theme::TextRole::Hint);
    card->contentLayout()->addWidget(path);
    if (!exported)
        addLine(card, QStringLiteral("仅校验备份内容，未执行恢复；当前应用数据没有变化。"), theme::TextRole::Hint);
    inventoryLayout_->addWidget(card);
}

void SyncPreparationScreen::rebuildInventory()
{
    clearLayout(inventoryLayout_);
    if (controller_->lastExport())
        addResultCard(true);
    if (controller_->lastVerify())
        addResultCard(false);
    const auto& snapshot = controller_->snapshot();
    // Without a snapshot the result cards above still stand, but there is no summary and there are
    // no tables to list.
    if (!snapshot)
        return;
    Card* summary = titledCard(healthy(*snapshot) ? QStringLiteral("本机检查通过") : QStringLiteral("本机数据需要检查"),
                               inventory_);
    summary->setObjectName(QStringLiteral("sync-preparation-summary"));
    addLine(summary, QStringLiteral("检查时间：") + formatDate(snapshot->inspectedAt), theme::TextRole::Hint);
    addLine(summary, QStringLiteral("数据库版本：%1").arg(snapshot->schemaVersion), theme::TextRole::Hint);
    addLine(summary, QStringLiteral("%1 张已识别数据表，共 %2 条记录").arg(snapshot->tableCount()).arg(snapshot->totalRecords()));
    addLine(summary, QStringLiteral("其中含删除标记 %1 条、已归档 %2 条。")
                         .arg(snapshot->deletedRecords())
                         .arg(snapshot->archivedRecords()));
    addLine(summary, QStringLiteral("以下统计包含删除和归档记录，不等于日历中可见的日程数量。"), theme::TextRole::Hint);
    if (snapshot->ownedRecords() > 0)
        addLine(summary, QStringLiteral("含账号归属的记录：%1 条。此页面不会绑定或更改账号。").arg(snapshot->ownedRecords()));
    // The flag matters here only when there is a snapshot, since the function has already returned
    // otherwise.
    if (stale_)
        addLine(summary, QStringLiteral("以下清单来自上次成功读取，重新检查成功后才会更新。"), theme::TextRole::Error,
                QStringLiteral("sync-preparation-stale"));
    if (!snapshot->integrityOk)
        addLine(summary, QStringLiteral("数据库完整性检查未通过。"), theme::TextRole::Error);
    if (snapshot->foreignKeyViolations > 0)
        addLine(summary, QStringLiteral("存在 %1 项关联异常。").arg(snapshot->foreignKeyViolations), theme::TextRole::Error);
    for (const QString& issue : snapshot->issues)
        addLine(summary, issue, theme::TextRole::Error);
    inventoryLayout_->addWidget(summary);

    // Both scopes get a card with its record count, even when no table belongs to one of them;
    // such a card simply has no sections.
    for (const SyncDataScope scope : {SyncDataScope::futureSyncCandidate, SyncDataScope::localOnly}) {
        const bool synced = scope == SyncDataScope::futureSyncCandidate;
        Card* card = titledCard(synced ? QStringLiteral("业务同步范围") : QStringLiteral("仅保留在本机的数据"), inventory_);
        addLine(card, synced ? QStringLiteral("%1 条记录；是否已同步请到「云同步」中检查。同步包括删除标记和单次修改。")
                                   .arg(snapshot->futureSyncRecords())
                             : QStringLiteral("%1 条记录；附件与路径、导入来源、提醒偏好、通知编号及本机同步状态不上传。")
                                   .arg(snapshot->localOnlyRecords()),
                theme::TextRole::Hint);
        // This list fixes the order of the sections. A new group has to be added here as well as
        // in groupKey(), or its tables get no section.
        for (const SyncTableGroup group : {SyncTableGroup::tasks, SyncTableGroup::academic, SyncTableGroup::learning,
                                           SyncTableGroup::personal, SyncTableGroup::local}) {
            // Holds pointers into the snapshot's table list, which are used only within this pass;
            // the toggle handler below captures the key instead.
            QList<const SyncTableCount*> tables;
            qint64 total = 0;
            qint64 deleted = 0;
            for (const SyncTableCount& count : snapshot->tables)
                if (count.definition.group == group && count.definition.scope == scope) {
                    tables.append(&count);
                    total += count.total;
                    deleted += count.deleted;
                }
            if (tables.isEmpty())
                continue;
            // The suffix keeps a group that occurs in both scopes apart: tasks gives
            // "sync-inventory-tasks" and "sync-inventory-tasks-local". The local group in the
            // local scope becomes "sync-inventory-local-local".
            const QString key = QStringLiteral("sync-inventory-") + groupKey(group) +
                                (synced ? QString() : QStringLiteral("-local"));
            // The header carries the deletion marks as its second line, so they show while closed.
            auto* section = new CollapsibleSection(syncTableGroupLabel(group) + QStringLiteral(" · %1 条").arg(total) +
                                                       QStringLiteral("\n含删除标记 %1 条").arg(deleted),
                                                   openGroups_.value(key), card);
            section->setObjectName(key);
            // A redraw replaces the sections, so the open state lives in openGroups_ and is handed
            // to the next section with the same key. A key not seen before reads as false and
            // starts closed.
            connect(section, &CollapsibleSection::toggled, this, [this, key](bool open) { openGroups_[key] = open; });
            for (const SyncTableCount* count : tables) {
                auto* row = new QWidget(section->contentWidget());
                auto* rowLayout = new QVBoxLayout(row);
                rowLayout->setContentsMargins(0, 0, 0, 4);
                rowLayout->setSpacing(0);
                auto* top = new QHBoxLayout;
                QLabel* name = textLine(QString(), row, theme::TextRole::Body);
                name->setText(count->definition.label);
                QLabel* value = textLine(QString(), row, theme::TextRole::Body);
                // A missing table is named as such instead of showing 0, which would look like an
                // empty one.
                value->setText(count->exists ? QStringLiteral("%1 条").arg(count->total) : QStringLiteral("缺少数据表"));
                value->setAlignment(Qt::AlignRight);
                top->addWidget(name, 1);
                top->addWidget(value);
                rowLayout->addLayout(top);
                // Needs both an existing table and a definition that calls for the deletion
                // column, so tables without such marks do not show a meaningless zero. The archive
                // line below follows the same rule, and a table may have both lines.
                if (count->exists && count->definition.needsDeletedAt) {
                    QLabel* line = textLine(QString(), row, theme::TextRole::Hint);
                    line->setText(QStringLiteral("含删除标记 %1 条").arg(count->deleted));
                    rowLayout->addWidget(line);
                }
                if (count->exists && count->definition.needsArchivedAt) {
                    QLabel* line = textLine(QString(), row, theme::TextRole::Hint);
                    line->setText(QStringLiteral("已归档 %1 条").arg(count->archived));
                    rowLayout->addWidget(line);
                }
                section->contentLayout()->addWidget(row);
            }
            card->contentLayout()->addWidget(section);
        }
        inventoryLayout_->addWidget(card);
    }
}

} // namespace velorin
