#include "ui/sync/sync_preparation_screen.h"

#include "application/sync/sync_preparation_controller.h"
#include "models/tasks/velo_task.h"
#include "platform/detached.h"
#include "ui/shell/page_stack.h"
#include "ui/shell/theme.h"
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/card.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"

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

constexpr int kSchemaVersion = 18;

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

void addLine(Card* card, const QString& text, theme::TextRole role = theme::TextRole::Body, const QString& key = {})
{
    QLabel* label = textLine(key, card, role);
    label->setText(text);
    card->contentLayout()->addWidget(label);
}

bool healthy(const SyncPreparationSnapshot& snapshot)
{
    return snapshot.schemaVersion == kSchemaVersion && snapshot.integrityOk && snapshot.foreignKeyViolations == 0 &&
           snapshot.issues.isEmpty();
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
    recheck_ = button(QStringLiteral("重新检查"), QStringLiteral("sync-recheck"), actions);
    recheck_->setIcon(icons::icon(QStringLiteral("refresh"), theme::kPrimary));
    connect(recheck_, &QPushButton::clicked, this, [this] { startDetached(check(), "Checking the local data"); });
    actions->contentLayout()->addWidget(recheck_, 0, Qt::AlignLeft);
    progress_ = textLine(QStringLiteral("sync-preparation-progress"), actions, theme::TextRole::Hint);
    progress_->setText(QStringLiteral("正在检查本机数据…"));
    actions->contentLayout()->addWidget(progress_);
    error_ = textLine(QStringLiteral("sync-preparation-error"), actions, theme::TextRole::Error);
    actions->contentLayout()->addWidget(error_);
    message_ = textLine(QStringLiteral("sync-preparation-message"), actions, theme::TextRole::Body);
    actions->contentLayout()->addWidget(message_);
    scaffold_->addWidget(actions);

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

    connect(&controller, &SpaceController::changed, this, [this] {
        ++generation_;
        rebuild();
    });
    rebuild();
    QPointer<SyncPreparationScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->controller_ && !self->controller_->busy())
            startDetached(self->check(), "Checking the local data");
    });
}

QCoro::Task<> SyncPreparationScreen::check()
{
    QPointer<SyncPreparationScreen> self(this);
    if (!controller_ || controller_->busy())
        co_return;
    pageMessage_.reset();
    auto loading = controller_->load();
    co_await loading;
    if (!self || !self->controller_)
        co_return;
    self->stale_ = self->controller_->message().has_value();
    if (!self->stale_)
        self->pageMessage_ = QStringLiteral("本机清单已更新。");
    ++self->generation_;
    self->rebuild();
}

void SyncPreparationScreen::rebuild()
{
    if (!controller_)
        return;
    const bool busy = controller_->busy();
    setProperty(PageStack::kBlocksBack, busy);
    recheck_->setEnabled(!busy);
    progress_->setVisible(busy);
    showLine(error_, controller_->message().has_value(), controller_->message().value_or(QString()));
    showLine(message_, pageMessage_.has_value(), pageMessage_.value_or(QString()));
    if (drawnGeneration_ != generation_) {
        drawnGeneration_ = generation_;
        rebuildInventory();
    }
}

void SyncPreparationScreen::rebuildInventory()
{
    while (QLayoutItem* item = inventoryLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& snapshot = controller_->snapshot();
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

    for (const SyncDataScope scope : {SyncDataScope::futureSyncCandidate, SyncDataScope::localOnly}) {
        const bool synced = scope == SyncDataScope::futureSyncCandidate;
        Card* card = titledCard(synced ? QStringLiteral("业务同步范围") : QStringLiteral("仅保留在本机的数据"), inventory_);
        addLine(card, synced ? QStringLiteral("%1 条记录；是否已同步请到「云同步」中检查。同步包括删除标记和单次修改。")
                                   .arg(snapshot->futureSyncRecords())
                             : QStringLiteral("%1 条记录；附件与路径、导入来源、提醒偏好、通知编号及本机同步状态不上传。")
                                   .arg(snapshot->localOnlyRecords()),
                theme::TextRole::Hint);
        for (const SyncTableGroup group : {SyncTableGroup::tasks, SyncTableGroup::academic, SyncTableGroup::learning,
                                           SyncTableGroup::personal, SyncTableGroup::local}) {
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
            const QString key = QStringLiteral("sync-inventory-") + groupKey(group) +
                                (synced ? QString() : QStringLiteral("-local"));
            // The header carries the deletion marks as its second line, so they show while closed.
            auto* section = new CollapsibleSection(syncTableGroupLabel(group) + QStringLiteral(" · %1 条").arg(total) +
                                                       QStringLiteral("\n含删除标记 %1 条").arg(deleted),
                                                   openGroups_.value(key), card);
            section->setObjectName(key);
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
                value->setText(count->exists ? QStringLiteral("%1 条").arg(count->total) : QStringLiteral("缺少数据表"));
                value->setAlignment(Qt::AlignRight);
                top->addWidget(name, 1);
                top->addWidget(value);
                rowLayout->addLayout(top);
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
