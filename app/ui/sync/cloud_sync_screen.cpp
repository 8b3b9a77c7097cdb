/*
 * Builds the cloud sync page and keeps it in step with the workspace and the current
 * CloudSyncController. The widget tree is made once in the constructor. After that, the changed
 * signals of both objects lead to rebuild(), which reads the controller again and refreshes each
 * section. Costly parts, such as the preview, the history entries and the opened history record,
 * are remade only when their remembered identity differs from what the controller holds. Clicks
 * start coroutines that run detached, and because the page or the account space can vanish while
 * one is suspended, each checks again after waiting before it touches the page.
 */
#include "ui/sync/cloud_sync_screen.h"

#include "application/sync/auto_sync_controller.h"
#include "application/sync/cloud_sync_controller.h"
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "models/sync/sync_table_definitions.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/auto_sync_panel.h"
#include "ui/sync/cloud_conflict_presenter.h"
#include "ui/sync/snapshot_panel.h"
#include "ui/sync/sync_widgets.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace velorin {

using syncui::button;
using syncui::showLine;
using syncui::textLine;

namespace {

// The same sentence serves the preview heading and the confirm dialog of a sync without a merge.
// The conflict direction leaves the switch and takes the last return, as would any value that has
// no case.
QString directionText(CloudSyncDirection direction)
{
    switch (direction) {
    case CloudSyncDirection::unchanged:
        return QStringLiteral("本机与云端内容一致，本次只确认同步状态。");
    case CloudSyncDirection::upload:
        return QStringLiteral("将本机修改上传到当前账号的云端。");
    case CloudSyncDirection::download:
        return QStringLiteral("将云端修改下载到当前账号的本机空间。");
    case CloudSyncDirection::conflict:
        break;
    }
    return QStringLiteral("两边都有修改，请核对合并结果。");
}

// Used both for a line in the history list and for the heading of an opened record, so the two
// agree. localOnly takes the text after the switch.
QString statusText(CloudResolutionStatus status)
{
    switch (status) {
    case CloudResolutionStatus::pending:
        return QStringLiteral("等待云端确认");
    case CloudResolutionStatus::confirmed:
        return QStringLiteral("已完成同步");
    case CloudResolutionStatus::rejected:
        return QStringLiteral("云端未接受，原版本已保留");
    case CloudResolutionStatus::localOnly:
        break;
    }
    return QStringLiteral("已恢复到本机（当次未上传）");
}

// Searches the table definitions in order and takes the first with this name. A name without a
// definition is returned as it is, so a difference still shows a line rather than an empty label.
QString tableLabel(const QString& table)
{
    for (const SyncTableDefinition& definition : syncTableDefinitions())
        if (definition.name() == table)
            return definition.label;
    return table;
}

} // namespace

// Holds pointers to the widgets of one conflict group, so that rebuildPreview() can update the
// choice without building the group again. In the arrays index 0 is the local side and index 1 the
// remote side. The widgets belong to the Qt tree under previewContent_, not to this struct, so
// conflicts_ has to be emptied before that tree is replaced.
struct CloudSyncScreen::ConflictView {
    QString groupId;
    QWidget* block = nullptr;
    QBoxLayout* sides = nullptr;
    std::array<QFrame*, 2> cards{};
    std::array<QPushButton*, 2> choose{};
    std::array<bool, 2> restricted{};
    QPushButton* undo = nullptr;
};

// Creates the widgets in the order they appear on the page, connects them, draws once and then
// schedules the first load. The zone starts as the system one and is kept as a pointer, so a zone
// given later through setDeviceZone() must outlive the page.
CloudSyncScreen::CloudSyncScreen(AccountWorkspaceController& workspace, QWidget* parent)
    : QWidget(parent), workspace_(&workspace), zone_(&SystemDeviceZone::instance())
{
    setObjectName(QStringLiteral("cloud-sync-screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("云同步"), this);
    scaffold_->setMaxContentWidth(1100);
    root->addWidget(scaffold_);
    QWidget* column = scaffold_->column();

    offline_ = textLine(QStringLiteral("cloud-sync-offline"), column, theme::TextRole::Body);
    offline_->setText(QStringLiteral("请先登录并进入账号空间。"));
    offline_->setAlignment(Qt::AlignCenter);
    scaffold_->addWidget(offline_);

    body_ = new QWidget(column);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 4, 0, 24);
    layout->setSpacing(12);
    scaffold_->addWidget(body_);
    space_ = textLine(QStringLiteral("cloud-sync-space"), body_, theme::TextRole::Headline);
    layout->addWidget(space_);
    mode_ = textLine(QStringLiteral("cloud-sync-mode"), body_, theme::TextRole::Body);
    layout->addWidget(mode_);
    QLabel* fixed = textLine(QString(), body_, theme::TextRole::Hint);
    fixed->setText(QStringLiteral("附件文件、导入来源和提醒设置留在各自设备；另一台设备缺少附件时会显示提示。"));
    layout->addWidget(fixed);
    channel_ = textLine(QStringLiteral("cloud-sync-channel"), body_, theme::TextRole::Hint);
    layout->addWidget(channel_);
    panel_ = new AutoSyncPanel(workspace, false, body_);
    layout->addWidget(panel_);

    auto* status = new Card(body_);
    status->setObjectName(QStringLiteral("cloud-sync-status"));
    base_ = textLine(QStringLiteral("cloud-sync-base"), status, theme::TextRole::Title);
    status->contentLayout()->addWidget(base_);
    state_ = textLine(QStringLiteral("cloud-sync-state"), status, theme::TextRole::Body);
    status->contentLayout()->addWidget(state_);
    auto* statusRow = new QWidget(status);
    auto* statusButtons = new FlowLayout(8, 8, statusRow);
    statusButtons->setContentsMargins(0, 0, 0, 0);
    preview_ = button(QStringLiteral("预览并同步"), QStringLiteral("preview-cloud-sync"), statusRow, theme::ButtonKind::Filled);
    preview_->setIcon(icons::icon(QStringLiteral("sync"), theme::kOnPrimary));
    // The click tests the busy state afresh, because the enabled state of the button dates from
    // the last rebuild and an operation may have started since.
    connect(preview_, &QPushButton::clicked, this, [this] {
        if (workspace_ && !pageBusy())
            run(workspace_->previewCloudSync(), "Previewing a cloud sync");
    });
    statusButtons->addWidget(preview_);
    retry_ = button(QStringLiteral("重试未完成批次"), QStringLiteral("retry-cloud-sync"), statusRow);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (workspace_ && !pageBusy())
            run(workspace_->retryCloudSync(), "Retrying a cloud sync batch");
    });
    statusButtons->addWidget(retry_);
    history_ = button(QStringLiteral("处理历史"), QStringLiteral("open-sync-history"), statusRow, theme::ButtonKind::Text);
    connect(history_, &QPushButton::clicked, this, [this] {
        if (!workspace_ || pageBusy())
            return;
        // historyShown_ belongs to the page and no controller signals its change, so the handler
        // calls rebuild() itself. The card opens at once, with whatever history is already loaded,
        // while the load goes on.
        historyShown_ = true;
        run(workspace_->loadSyncHistory(), "Loading the sync history");
        rebuild();
    });
    statusButtons->addWidget(history_);
    status->contentLayout()->addWidget(statusRow);
    pendingNote_ = textLine(QStringLiteral("cloud-sync-pending-note"), status, theme::TextRole::Hint);
    pendingNote_->setText(QStringLiteral("网络中断时云端可能已收到资料。只能重试原批次确认结果，暂不能重新选择或恢复历史；"
                                         "不会重复创建记录。"));
    status->contentLayout()->addWidget(pendingNote_);
    layout->addWidget(status);

    previewCard_ = new Card(body_);
    previewCard_->setObjectName(QStringLiteral("cloud-sync-preview"));
    // A layout of its own inside the card gives buildPreview() one fixed place to put each new
    // content widget.
    previewLayout_ = new QVBoxLayout;
    previewLayout_->setContentsMargins(0, 0, 0, 0);
    previewCard_->contentLayout()->addLayout(previewLayout_);
    layout->addWidget(previewCard_);

    message_ = textLine(QStringLiteral("cloud-sync-message"), body_, theme::TextRole::Error);
    layout->addWidget(message_);
    assignments_ = new Card(body_);
    assignments_->setObjectName(QStringLiteral("cloud-sync-assignments"));
    // Assignment lines get a separate layout because rebuildAssignments() empties it on each run;
    // the card around it stays.
    assignmentLayout_ = new QVBoxLayout;
    assignmentLayout_->setContentsMargins(0, 0, 0, 0);
    assignments_->contentLayout()->addLayout(assignmentLayout_);
    layout->addWidget(assignments_);
    pageMessageLabel_ = textLine(QStringLiteral("cloud-sync-page-message"), body_, theme::TextRole::Body);
    layout->addWidget(pageMessageLabel_);
    notice_ = textLine(QStringLiteral("cloud-sync-notice"), body_, theme::TextRole::Body);
    layout->addWidget(notice_);

    // History.
    historyCard_ = new Card(body_);
    historyCard_->setObjectName(QStringLiteral("sync-history"));
    QVBoxLayout* history = historyCard_->contentLayout();
    auto* header = new QHBoxLayout;
    QLabel* heading = textLine(QString(), historyCard_, theme::TextRole::Headline);
    heading->setText(QStringLiteral("处理历史"));
    header->addWidget(heading, 1);
    auto* close = new QPushButton(historyCard_);
    close->setObjectName(QStringLiteral("close-sync-history"));
    close->setIcon(icons::icon(QStringLiteral("keyboard_arrow_up"), theme::kOnSurfaceVariant));
    close->setToolTip(QStringLiteral("收起处理历史"));
    close->setAccessibleName(QStringLiteral("收起处理历史"));
    theme::setButtonKind(close, theme::ButtonKind::Text);
    // Closing only hides the card. The loaded entries and the opened record stay with the
    // controller, so this needs no busy check and opening again can reuse the drawn widgets.
    connect(close, &QPushButton::clicked, this, [this] {
        historyShown_ = false;
        rebuild();
    });
    header->addWidget(close);
    history->addLayout(header);
    QLabel* historyNote = textLine(QString(), historyCard_, theme::TextRole::Hint);
    historyNote->setText(QStringLiteral("只保存在这台设备、当前账号空间。查看不会修改资料；恢复需要另行预览并确认。"));
    history->addWidget(historyNote);
    historyEmpty_ = textLine(QStringLiteral("history-empty"), historyCard_, theme::TextRole::Body);
    historyEmpty_->setText(QStringLiteral("暂无处理历史。"));
    history->addWidget(historyEmpty_);
    entries_ = new QWidget(historyCard_);
    entriesLayout_ = new QVBoxLayout(entries_);
    entriesLayout_->setContentsMargins(0, 0, 0, 0);
    entriesLayout_->setSpacing(8);
    history->addWidget(entries_);
    historyMore_ = button(QStringLiteral("加载更多"), QStringLiteral("history-more"), historyCard_, theme::ButtonKind::Text);
    connect(historyMore_, &QPushButton::clicked, this, [this] {
        if (workspace_ && !pageBusy())
            run(workspace_->loadMoreSyncHistory(), "Loading more sync history");
    });
    history->addWidget(historyMore_, 0, Qt::AlignLeft);
    detail_ = new QWidget(historyCard_);
    detail_->setObjectName(QStringLiteral("history-detail"));
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    history->addWidget(detail_);
    layout->addWidget(historyCard_);

    // Connected before the first draw. The controller's own signal is not connected here but in
    // rebuild(), because the controller can be replaced while the page stays open.
    connect(&workspace, &AccountWorkspaceController::changed, this, &CloudSyncScreen::rebuild);
    // Must come after all widgets above are created: rebuild() uses their pointers without testing
    // them for null.
    rebuild();

    // The state is read once the page is on screen.
    QPointer<CloudSyncScreen> self(this);
    // Zero delay puts the load off until control returns to the event loop, after the constructor
    // has finished. The space may have closed by then, so the page, the workspace and the
    // controller are tested again.
    QTimer::singleShot(0, this, [self] {
        if (self && self->workspace_ && self->control())
            self->run(self->workspace_->loadCloudSync(), "Loading the cloud sync state");
    });
}

// Uses watched_, the controller this page last drew, and not control(), which could by now give
// the controller of another space. The destructor has to be defined in a place where ConflictView
// is a complete type, since conflicts_ owns such objects.
CloudSyncScreen::~CloudSyncScreen()
{
    // A preview never outlives its page, unless an operation runs at this moment.
    QPointer<CloudSyncController> control = watched_;
    const CloudSyncPreview* seen = control ? control->preview().get() : nullptr;
    if (!control || !seen)
        return;
    // The cancel runs from the event loop, with the controller as context, so it is dropped if the
    // controller goes first. The preview pointer serves only for comparison and is not
    // dereferenced: a preview made in the meantime by someone else differs from it and is left
    // alone. A busy controller keeps its preview too.
    QTimer::singleShot(0, control.data(), [control, seen] {
        if (control && !control->busy() && control->preview().get() == seen)
            control->cancelPreview();
    });
}

// Times are written into the labels when these are built, so a new zone needs them built again.
// Clearing the remembered preview, entries and detail makes the next rebuild treat them as
// changed. As drawnHold_ is cleared as well, the conflict list goes back to its first 20 groups.
void CloudSyncScreen::setDeviceZone(const DeviceZone& zone)
{
    zone_ = &zone;
    panel_->setDeviceZone(zone);
    drawn_ = nullptr;
    drawnHold_.reset();
    drawnEntries_.clear();
    drawnDetail_.clear();
    rebuild();
}

// Looks the controller up anew on each call, because the bundle changes with the account space.
// Null means no workspace, no open bundle or a cloudSync object of another type, and callers have
// to handle it.
CloudSyncController* CloudSyncScreen::control() const
{
    if (!workspace_ || !workspace_->bundle())
        return nullptr;
    return qobject_cast<CloudSyncController*>(workspace_->bundle()->cloudSync.get());
}

// Joins four sources: the workspace being gone, busy or locked, the controller being busy, and
// working_, which editAssignment() holds while a task is being repaired. A missing controller
// alone does not count as busy, so callers that need one test for it separately.
bool CloudSyncScreen::pageBusy() const
{
    const CloudSyncController* control = this->control();
    return !workspace_ || workspace_->busy() || workspace_->locked() || (control && control->busy()) || working_;
}

// For operations whose bool result the page does not need. Their outcome reaches the page through
// the changed signals, and the name goes along to startDetached().
void CloudSyncScreen::run(QCoro::Task<bool> task, const char* operation) { startDetached(std::move(task), operation); }

// The single refresh path, reached from both controllers' signals and from the page's own state
// changes. It can run many times during one operation, so each step has to give the same result
// when nothing has changed.
void CloudSyncScreen::rebuild()
{
    CloudSyncController* control = this->control();
    // When the space changes, the old controller may live on for a while. Its connections to this
    // page are cut first, otherwise its signals would keep redrawing a page that now shows another
    // controller. Without this comparison each rebuild would also add one more connection.
    if (control != watched_) {
        if (watched_)
            disconnect(watched_, nullptr, this, nullptr);
        watched_ = control;
        if (control)
            connect(control, &SpaceController::changed, this, &CloudSyncScreen::rebuild);
    }
    const bool busy = pageBusy();
    // Set before the early return below, so that a page that has lost its controller does not keep
    // a stale busy value.
    setProperty(PageStack::kBlocksBack, busy);
    offline_->setVisible(!control);
    body_->setVisible(control != nullptr);
    if (!control)
        return;
    space_->setText(workspace_->spaceLabel());
    // Null when the auto sync object is missing or of another type; the text then falls back to
    // the manual mode, as it does when auto sync is off.
    const auto* automatic = qobject_cast<AutoSyncController*>(workspace_->autoSync());
    mode_->setText(automatic && automatic->enabled()
                       ? QStringLiteral("自动同步已开启。首次同步、冲突和历史恢复仍需手动核对确认。")
                       : QStringLiteral("手动预览、确认后同步。登录或打开本页不会自动上传业务资料。"));
    const AccountConfig config = workspace_->accountConfig();
    showLine(channel_, config.configured(),
             QStringLiteral("连接通道：") +
                 syncui::channelText(config.projectUrl, config.serviceUrl, config.builtInRelayUrl));
    // A pending batch is one that was sent without a known outcome. While it exists, retrying is
    // offered and previewing, recovery and assignment repair are held back. The capture itself may
    // be missing, hence the test before its field is read.
    const bool pending = control->capture() && control->capture()->pending.has_value();
    rebuildStatus(*control, busy, pending);
    // A preview stays with the controller while a batch is pending but its card is hidden, so that
    // it cannot be confirmed beside the unfinished batch.
    previewCard_->setVisible(control->preview() && !pending);
    rebuildPreview(*control, busy);
    // Arguments are evaluated even when the line is to be hidden, so value_or() is needed: reading
    // an unset message directly would be undefined. An empty message hides the line just like an
    // unset one.
    showLine(message_, control->message() && !control->message()->isEmpty(), control->message().value_or(QString()));
    // Has to run before the loop below, since it deletes the old repair buttons and fills
    // repairButtons_ with the new ones, whose enabled state is set only here.
    rebuildAssignments(*control);
    for (QPushButton* repair : std::as_const(repairButtons_))
        repair->setEnabled(!busy && !pending);
    showLine(pageMessageLabel_, pageMessage_.has_value(), pageMessage_.value_or(QString()));
    showLine(notice_, control->notice() && !control->notice()->isEmpty(), control->notice().value_or(QString()));
    rebuildHistory(*control, busy, pending);
}

// Refreshes the status card in place. Preview and retry exclude each other: with a pending batch,
// preview is disabled and retry and its note appear; without one, retry is hidden.
void CloudSyncScreen::rebuildStatus(CloudSyncController& control, bool busy, bool pending)
{
    const auto& capture = control.capture();
    // A version number is shown only once the first sync is confirmed. A capture can exist before
    // that with enabled unset, and its baseVersion is then not presented as confirmed.
    base_->setText(!capture || !capture->enabled
                       ? QStringLiteral("尚未确认首次同步")
                       : QStringLiteral("最近确认的云端版本：") + QString::number(capture->baseVersion));
    // The pending batch comes first, so local changes made after it are not mentioned until its
    // outcome is known.
    state_->setText(pending                      ? QStringLiteral("有一个上传批次等待云端确认。")
                    : control.hasLocalChanges() ? QStringLiteral("本机有尚未同步的修改。")
                                                : QStringLiteral("可预览检查云端是否有更新。"));
    preview_->setEnabled(!busy && !pending);
    retry_->setVisible(pending);
    retry_->setEnabled(!busy);
    history_->setEnabled(!busy);
    pendingNote_->setVisible(pending);
}

namespace {

// What the preview compares: its title, what confirming does and, for a sync, the versions and
// record counts of both sides.
void addPreviewHeading(const CloudSyncPreview& preview, QWidget* content, QVBoxLayout* layout)
{
    // Two separate marks decide the kind of preview: a source resolution makes it a recovery, a
    // merge plan makes it a merge. A recovery may carry a merge plan too, so recovery is tested
    // first when the text is chosen.
    const bool recovery = preview.sourceResolutionId().has_value();
    const bool merging = preview.merge().has_value();
    QLabel* title = textLine(QStringLiteral("preview-title"), content, theme::TextRole::Title);
    title->setText(recovery ? QStringLiteral("恢复预览") : QStringLiteral("同步预览"));
    layout->addWidget(title);
    QLabel* explanation = textLine(QStringLiteral("preview-explanation"), content, theme::TextRole::Body);
    explanation->setText(
        recovery ? QStringLiteral("比较所选历史版本与当前本机。恢复将成为新的本机修改，此次不会上传云端。当前独有新增和"
                                  "原版本都会保留。")
        : !merging
            ? directionText(preview.plan().direction())
            : QStringLiteral("两边都有修改。没有冲突的内容自动合并；每组冲突由你选择，确认前双方资料保持不变。"));
    layout->addWidget(explanation);
    // A recovery compares a stored version with this device, so the cloud version and the local
    // and cloud counts below would not fit it.
    if (recovery)
        return;
    // With a base version of 4 and a server version of 6, the first line reads "本机已确认版本 4 ·
    // 本次读取云端版本 6". The counts cover whole datasets, not just the changed rows, which is why the
    // third line explains that they can exceed the lists in the app.
    for (const QString& line : {QStringLiteral("本机已确认版本 %1 · 本次读取云端版本 %2")
                                    .arg(preview.capture().baseVersion)
                                    .arg(preview.snapshot().serverVersion()),
                                QStringLiteral("本机 %1 条 · 云端 %2 条")
                                    .arg(syncRecordCount(preview.plan().local()))
                                    .arg(syncRecordCount(preview.plan().remote())),
                                QStringLiteral("包含归档、取消、删除及关联记录，数量可能多于页面列表。")}) {
        QLabel* label = textLine(QString(), content, theme::TextRole::Hint);
        label->setText(line);
        layout->addWidget(label);
    }
}

// A sync in one direction: the number of differing records per table.
void addDifferences(const CloudSyncPreview& preview, QWidget* content, QVBoxLayout* layout)
{
    for (const auto& [table, count] : preview.plan().differences()) {
        QLabel* label = textLine(QString(), content, theme::TextRole::Body);
        // arg() is applied to the literal alone, before the label is joined to it, so a percent
        // sign in a table name cannot be taken for a placeholder. Three differing rows give the
        // label followed by "：3 条不同".
        label->setText(tableLabel(table) + QStringLiteral("：%1 条不同").arg(count));
        layout->addWidget(label);
    }
    // Goes with addPreviewButtons(), which leaves out the confirm button in this same case. The
    // note tells the user why only cancelling is offered.
    if (!preview.canConfirm()) {
        QLabel* note = textLine(QStringLiteral("preview-kept-note"), content, theme::TextRole::Hint);
        note->setText(QStringLiteral("两边的资料均已保留。请重新打开应用后处理冲突，也可继续使用本机功能。"));
        layout->addWidget(note);
    }
}

} // namespace

// Replaces the whole content of the preview card. Pointers into the old content are cleared first,
// and the builders set again only those that fit this preview; rebuildPreview() relies on null to
// know that a part is absent. cancel_ is made for each preview, so it is used there without a
// test.
void CloudSyncScreen::buildPreview(const CloudSyncPreview& preview)
{
    conflicts_.clear();
    unresolved_ = resolveError_ = nullptr;
    result_ = nullptr;
    more_ = confirm_ = cancel_ = nullptr;
    if (previewContent_) {
        // Deletion waits for the event loop, so the old content is hidden now or it would show
        // together with the new one for a moment. It cannot be deleted directly: the button for
        // more conflicts lies inside it, and its click handler leads here while its signal is
        // still being delivered.
        previewContent_->hide();
        previewContent_->deleteLater();
    }
    previewContent_ = new QWidget(previewCard_);
    previewLayout_->addWidget(previewContent_);
    auto* layout = new QVBoxLayout(previewContent_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    addPreviewHeading(preview, previewContent_, layout);
    if (!preview.merge())
        addDifferences(preview, previewContent_, layout);
    else
        addMerge(preview, layout);
    addPreviewButtons(preview, layout);
    // New side layouts start out left to right and no resize event need follow, so a narrow page
    // has to be arranged here.
    layoutSides();
}

// A merge: the groups merged by themselves, the conflicts shown so far with a side to choose in
// each, and the merged result.
void CloudSyncScreen::addMerge(const CloudSyncPreview& preview, QVBoxLayout* layout)
{
    // Requires a preview with a merge plan; buildPreview() calls this only after testing for one.
    const CloudMergePlan& merge = *preview.merge();
    const bool recovery = preview.sourceResolutionId().has_value();
    const auto& conflicts = merge.conflicts();
    const int n = int(conflicts.size());
    QLabel* summary = textLine(QStringLiteral("preview-summary"), previewContent_, theme::TextRole::Body);
    // The groups of the plan include the conflicting ones, so these are subtracted: 12 groups with
    // 3 conflicts read as 9 merged automatically and 3 to choose.
    summary->setText(QStringLiteral("可自动合并 %1 组 · 需选择 %2 组").arg(int(merge.groups().size()) - n).arg(n));
    layout->addWidget(summary);
    QLabel* kept = textLine(QString(), previewContent_, theme::TextRole::Hint);
    kept->setText(QStringLiteral("双方各自新增的记录会保留；有关联的课程、课次和学习资料按一组核对。"));
    layout->addWidget(kept);
    if (merge.aliasCount() > 0) {
        QLabel* alias = textLine(QString(), previewContent_, theme::TextRole::Hint);
        alias->setText(
            QStringLiteral("已识别 %1 项相同来源的记录（例如同一规则生成的课次），合并后保留一份并连接已有资料。")
                .arg(merge.aliasCount()));
        layout->addWidget(alias);
    }
    // Limits how many conflict blocks are built, since each brings several panels. With 45
    // conflicts the page shows 20, then 40, then all 45, and at that point the button for more is
    // not created.
    const int k = std::min(shownConflicts_, n);
    for (int i = 0; i < k; ++i) {
        conflicts_.push_back(buildConflict(conflicts[std::size_t(i)], merge, recovery));
        layout->addWidget(conflicts_.back()->block);
    }
    if (k < n) {
        more_ = button(QStringLiteral("显示更多冲突（已显示 %1 / %2 组）").arg(k).arg(n),
                       QStringLiteral("more-conflicts"), previewContent_, theme::ButtonKind::Text);
        // Clearing drawn_ makes rebuildPreview() build the same preview again. drawnHold_ is left
        // set on purpose: it marks the preview as the same one, so the raised limit is not put
        // back to 20.
        connect(more_, &QPushButton::clicked, this, [this] {
            shownConflicts_ += 20;
            drawn_ = nullptr;
            rebuild();
        });
        layout->addWidget(more_, 0, Qt::AlignLeft);
    }
    unresolved_ = textLine(QStringLiteral("preview-unresolved"), previewContent_, theme::TextRole::Body);
    layout->addWidget(unresolved_);
    resolveError_ = textLine(QStringLiteral("preview-resolve-error"), previewContent_, theme::TextRole::Error);
    layout->addWidget(resolveError_);
    // Created without data. The merged result depends on the choices and may not exist yet, so
    // rebuildPreview() fills and shows it.
    result_ = new SnapshotPanel(QStringLiteral("查看合并后的完整资料"), *zone_, previewContent_);
    result_->setObjectName(QStringLiteral("merge-result"));
    layout->addWidget(result_);
}

// One conflict group: both sides side by side, each with its rows and its choice, the baseline
// below them and the undo of a choice.
std::unique_ptr<CloudSyncScreen::ConflictView>
CloudSyncScreen::buildConflict(const CloudMergeConflict& conflict, const CloudMergePlan& merge, bool recovery)
{
    auto view = std::make_unique<ConflictView>();
    // The group id ties the block to its entry in the preview's choices and also goes into the
    // object names, so it has to be unique among the conflicts of a plan.
    view->groupId = conflict.groupId;
    view->block = new QWidget(previewContent_);
    view->block->setObjectName(QStringLiteral("conflict-") + conflict.groupId);
    auto* blockLayout = new QVBoxLayout(view->block);
    blockLayout->setContentsMargins(0, 8, 0, 0);
    blockLayout->setSpacing(8);
    QLabel* heading = textLine(QString(), view->block, theme::TextRole::Title);
    heading->setText(conflict.title);
    blockLayout->addWidget(heading);
    QLabel* description = textLine(QString(), view->block, theme::TextRole::Body);
    description->setText(conflict.description);
    blockLayout->addWidget(description);
    view->sides = new QBoxLayout(QBoxLayout::LeftToRight);
    view->sides->setSpacing(12);
    // The first pass adds the local side and the second the remote side, the order that the arrays
    // of ConflictView and the loop in rebuildPreview() expect.
    for (int s = 0; s < 2; ++s)
        addConflictSide(*view, conflict, merge, recovery, s == 0);
    blockLayout->addLayout(view->sides);
    auto* base = new SnapshotPanel(
        recovery ? QStringLiteral("查看恢复比较的起点") : QStringLiteral("查看上次同步时的内容"), *zone_, view->block);
    base->setObjectName(QStringLiteral("base-") + conflict.groupId);
    // The group's rows come with the complete dataset of the same version. addConflictSide() pairs
    // them in the same way, so rows of one side are never combined with the dataset of another.
    base->setData(conflict.base, merge.base());
    blockLayout->addWidget(base);
    // Copied for the handler, which lives as long as the button. The conflict it comes from is
    // part of the preview and is not kept by the button.
    const QString groupId = conflict.groupId;
    view->undo =
        button(QStringLiteral("撤销选择"), QStringLiteral("undo-") + groupId, view->block, theme::ButtonKind::Text);
    // The handler asks for the controller at the time of the click instead of capturing it,
    // because the space may have changed since the block was built.
    connect(view->undo, &QPushButton::clicked, this, [this, groupId] {
        if (CloudSyncController* control = this->control(); control && !pageBusy())
            control->clearConflictChoice(groupId);
    });
    blockLayout->addWidget(view->undo, 0, Qt::AlignLeft);
    blockLayout->addWidget(theme::divider(view->block));
    return view;
}

// Builds one side's card and stores its widgets in the view. Text and enabled state of the choose
// button are left to rebuildPreview(), because they change with each choice.
void CloudSyncScreen::addConflictSide(ConflictView& view, const CloudMergeConflict& conflict,
                                      const CloudMergePlan& merge, bool recovery, bool local)
{
    const std::size_t s = local ? 0 : 1;
    // In a recovery the two sides change their meaning: local holds the chosen historical version
    // and remote holds what is on this device now. The names are switched here, while the data and
    // the CloudConflictSide values stay as they are, so "remote" must not be read as the cloud in
    // that case.
    const QString sideName = local ? (recovery ? QStringLiteral("历史版本") : QStringLiteral("这台设备"))
                                   : (recovery ? QStringLiteral("当前本机") : QStringLiteral("云端"));
    const SyncTables& rows = local ? conflict.local : conflict.remote;
    const std::optional<QString>& restriction = local ? conflict.localRestriction : conflict.remoteRestriction;
    auto* card = new QFrame(view.block);
    theme::setPanelKind(card, theme::PanelKind::Card);
    card->setObjectName(QStringLiteral("side-") + conflict.groupId +
                        (local ? QStringLiteral("-local") : QStringLiteral("-remote")));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(6);
    QLabel* name = textLine(QString(), card, theme::TextRole::Title);
    name->setText(sideName);
    cardLayout->addWidget(name);
    QLabel* count = textLine(QString(), card, theme::TextRole::Hint);
    count->setText(QStringLiteral("%1 条关联记录").arg(syncRecordCount(rows)));
    cardLayout->addWidget(count);
    auto* panel = new SnapshotPanel(QStringLiteral("查看") + sideName + QStringLiteral("的内容"), *zone_, card);
    panel->setObjectName(card->objectName() + QStringLiteral("-rows"));
    panel->setData(rows, local ? merge.local() : merge.remote());
    cardLayout->addWidget(panel);
    if (restriction) {
        QLabel* limit = textLine(QString(), card, theme::TextRole::Error);
        limit->setText(*restriction);
        cardLayout->addWidget(limit);
    }
    auto* choose = button(QString(),
                          QStringLiteral("choose-") + conflict.groupId +
                              (local ? QStringLiteral("-local") : QStringLiteral("-remote")),
                          card);
    // rebuildPreview() reads these two properties to compose the label. A side named "云端" shows
    // "采用云端" and, once chosen, "已选择云端". recoveryRemote marks the one side that is kept rather than
    // adopted and so gets its own wording.
    choose->setProperty("sideName", sideName);
    choose->setProperty("recoveryRemote", recovery && !local);
    const QString groupId = conflict.groupId;
    const CloudConflictSide side = local ? CloudConflictSide::local : CloudConflictSide::remote;
    connect(choose, &QPushButton::clicked, this, [this, groupId, side] {
        if (CloudSyncController* control = this->control(); control && !pageBusy())
            control->chooseConflict(groupId, side);
    });
    cardLayout->addWidget(choose, 0, Qt::AlignLeft);
    // The stretch keeps the content at the top when the neighbouring card is taller.
    cardLayout->addStretch(1);
    view.cards[s] = card;
    view.choose[s] = choose;
    // A side with a restriction is still shown with its rows and the reason, but its button stays
    // disabled at each refresh. The other side is not affected.
    view.restricted[s] = restriction.has_value();
    view.sides->addWidget(card, 1);
}

void CloudSyncScreen::addPreviewButtons(const CloudSyncPreview& preview, QVBoxLayout* layout)
{
    const bool recovery = preview.sourceResolutionId().has_value();
    auto* buttonRow = new QWidget(previewContent_);
    auto* buttons = new FlowLayout(8, 8, buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    // A merge gets the confirm button even while choices are missing, because rebuildPreview()
    // enables it once the preview can be confirmed. A preview without a merge that cannot be
    // confirmed gets none.
    if (preview.canConfirm() || preview.merge()) {
        confirm_ = button(recovery ? QStringLiteral("确认恢复到本机") : QStringLiteral("确认本次同步"),
                          QStringLiteral("confirm-cloud-sync"), buttonRow, theme::ButtonKind::Filled);
        connect(confirm_, &QPushButton::clicked, this, [this] { startDetached(confirm(), "Confirming a cloud sync"); });
        buttons->addWidget(confirm_);
    }
    cancel_ =
        button(QStringLiteral("取消预览"), QStringLiteral("cancel-cloud-preview"), buttonRow, theme::ButtonKind::Text);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (CloudSyncController* control = this->control(); control && !pageBusy())
            control->cancelPreview();
    });
    buttons->addWidget(cancel_);
    layout->addWidget(buttonRow);
}

// Works in two stages: the widgets are built when the preview object is a different one, and then
// the choices, the result and the enabled states are written into them on each call.
void CloudSyncScreen::rebuildPreview(CloudSyncController& control, bool busy)
{
    // The local shared pointer keeps the preview alive for the whole method, whatever the
    // controller does with its own.
    const std::shared_ptr<const CloudSyncPreview> preview = control.preview();
    // The old widgets remain in the card, which rebuild() has already hidden. Forgetting the
    // preview here releases it and makes the next one count as new.
    if (!preview) {
        drawn_ = nullptr;
        drawnHold_.reset();
        return;
    }
    // drawn_ tells which preview the widgets show, and drawnHold_ owns that same object, so its
    // address cannot be given to another preview while it is compared. Only a different object
    // sets the limit back to 20; when drawn_ alone was cleared, the limit survives.
    if (preview.get() != drawn_) {
        if (drawnHold_ != preview)
            shownConflicts_ = 20;
        drawn_ = preview.get();
        drawnHold_ = preview;
        buildPreview(*preview);
    }
    if (more_)
        more_->setEnabled(!busy);
    for (const auto& view : conflicts_) {
        const auto chosen = preview->choices().value(view->groupId);
        // value() returns a default side for a missing key, which looks like a real choice.
        // Whether the group has been decided therefore comes from contains() alone.
        const bool hasChoice = preview->choices().contains(view->groupId);
        for (int s = 0; s < 2; ++s) {
            const bool isChosen = hasChoice && chosen == (s == 0 ? CloudConflictSide::local : CloudConflictSide::remote);
            QPushButton* choose = view->choose[std::size_t(s)];
            const QString sideName = choose->property("sideName").toString();
            choose->setText(isChosen ? QStringLiteral("已选择") + sideName
                            : choose->property("recoveryRemote").toBool() ? QStringLiteral("保留当前本机")
                                                                          : QStringLiteral("采用") + sideName);
            // Follows the text at each change, so that assistive tools also learn which side is
            // chosen and not only that the icon differs.
            choose->setAccessibleName(choose->text());
            choose->setIcon(isChosen ? icons::icon(QStringLiteral("check_circle-fill"), theme::kPrimary)
                                     : icons::icon(QStringLiteral("radio_button_unchecked"), theme::kOnSurfaceVariant));
            choose->setEnabled(!busy && !view->restricted[std::size_t(s)]);
            theme::setPanelKind(view->cards[std::size_t(s)],
                                isChosen ? theme::PanelKind::ChosenCard : theme::PanelKind::Card);
        }
        view->undo->setVisible(hasChoice);
        view->undo->setEnabled(!busy);
    }
    // unresolved_, resolveError_ and result_ are created together in addMerge(), so this one test
    // covers all three and also guarantees that merge() has a value.
    if (unresolved_) {
        const int n = int(preview->merge()->conflicts().size());
        // Three cases: no conflicts at all, some still open with their number, or all decided. In
        // the last case confirming can still be blocked, for example with resolveError shown
        // below, so the button asks canConfirm() and not this count.
        unresolved_->setText(n == 0 ? QStringLiteral("没有需要手动选择的冲突，可核对后确认。")
                             : preview->unresolvedCount() > 0
                                 ? QStringLiteral("还有 %1 组未选择。").arg(preview->unresolvedCount())
                                 : QStringLiteral("所有冲突均已选择，请核对后确认。"));
        showLine(resolveError_, preview->resolveError().has_value(), preview->resolveError().value_or(QString()));
        result_->setVisible(preview->result().has_value());
        if (preview->result())
            result_->setData(preview->result()->tables, std::nullopt);
    }
    if (confirm_)
        confirm_->setEnabled(!busy && preview->canConfirm());
    cancel_->setEnabled(!busy);
}

// Drawn from scratch at each rebuild, without a check for changes. repairButtons_ is emptied
// together with the layout, because its pointers refer to the widgets removed there.
void CloudSyncScreen::rebuildAssignments(CloudSyncController& control)
{
    const QList<CloudAssignmentIssue>& issues = control.assignmentIssues();
    assignments_->setVisible(!issues.isEmpty());
    clearLayout(assignmentLayout_);
    repairButtons_.clear();
    if (issues.isEmpty())
        return;
    QLabel* title = textLine(QString(), assignments_, theme::TextRole::Title);
    title->setText(QStringLiteral("需要修正的作业"));
    assignmentLayout_->addWidget(title);
    QLabel* intro = textLine(QString(), assignments_, theme::TextRole::Hint);
    intro->setText(QStringLiteral("作业必须关联课程，并有对应作业记录。这里只检查资料，不会自动修改或同步。"));
    assignmentLayout_->addWidget(intro);
    for (const CloudAssignmentIssue& issue : issues) {
        QLabel* line = textLine(QString(), assignments_, theme::TextRole::Body);
        line->setText(QStringLiteral("「") + issue.title + QStringLiteral("」 · ") +
                      cloudAssignmentIssueSourceLabel(issue.source) + QStringLiteral("\n") +
                      (issue.courseMissing ? QStringLiteral("未关联课程") : QStringLiteral("缺少对应作业记录")) +
                      (issue.deleted ? QStringLiteral("（已删除记录）") : QString()));
        assignmentLayout_->addWidget(line);
        QString hint;
        // The order of the tests matters. Baseline and remote problems keep their own advice even
        // for deleted rows, so the last branch is reached by deleted local records, which the task
        // editor cannot open.
        if (issue.source == CloudAssignmentIssueSource::local && !issue.deleted)
            hint = issue.courseMissing
                       ? QStringLiteral("请编辑任务并选择所属课程；若是普通事项，可改为「学习」或「个人」。")
                       : QStringLiteral("请打开任务，核对课程并保存，以补齐对应作业记录。");
        else if (issue.source == CloudAssignmentIssueSource::baseline)
            hint = QStringLiteral("这是上次同步基线的问题，修改当前任务不能直接修正历史基线。请保留备份并联系维护者，不要重置同步版本。");
        else if (issue.source == CloudAssignmentIssueSource::remote)
            hint = QStringLiteral("这是云端资料问题，请在产生该修改的设备修正后同步。若无法修正，请保留备份并联系维护者；不要重置同步版本。");
        else
            hint = QStringLiteral("已删除记录不能在任务编辑器直接修正。请保留备份并联系维护者，不要清空资料或重置同步版本。");
        QLabel* hintLabel = textLine(QString(), assignments_, theme::TextRole::Hint);
        hintLabel->setText(hint);
        assignmentLayout_->addWidget(hintLabel);
        // The same condition as for the first hint: an edit button appears just where the hint
        // tells the user to edit the task. Its enabled state is set afterwards by rebuild().
        if (issue.source == CloudAssignmentIssueSource::local && !issue.deleted) {
            QPushButton* repair = button(QStringLiteral("编辑任务"), QStringLiteral("repair-assignment-") + issue.taskId,
                                         assignments_, theme::ButtonKind::Text);
            const QString taskId = issue.taskId;
            connect(repair, &QPushButton::clicked, this,
                    [this, taskId] { startDetached(editAssignment(taskId), "Repairing an assignment task"); });
            assignmentLayout_->addWidget(repair, 0, Qt::AlignLeft);
            repairButtons_.append(repair);
        }
    }
}

// Does nothing while the card is closed. The remembered entries and detail stay valid meanwhile,
// and the next opening compares them with the controller and redraws only what has changed.
void CloudSyncScreen::rebuildHistory(CloudSyncController& control, bool busy, bool pending)
{
    historyCard_->setVisible(historyShown_);
    if (!historyShown_)
        return;
    const QList<CloudResolutionSummary>& history = control.history();
    historyEmpty_->setVisible(history.isEmpty());
    QStringList ids;
    // The status is part of the key because it is part of the line's text: an entry that goes from
    // pending to confirmed keeps its id but needs new text. Further loaded entries make the list
    // longer and lead to a redraw as well.
    for (const CloudResolutionSummary& summary : history)
        ids.append(summary.id() + QString::number(int(summary.status())));
    if (ids != drawnEntries_) {
        drawnEntries_ = ids;
        clearLayout(entriesLayout_);
        entryButtons_.clear();
        for (const CloudResolutionSummary& summary : history) {
            const QString text =
                (summary.kind() == CloudResolutionKind::recovery ? QStringLiteral("恢复历史版本")
                                                                  : QStringLiteral("合并同步")) +
                QStringLiteral(" · ") + statusText(summary.status()) + QStringLiteral("\n") +
                cloudDisplayTime(summary.createdAt(), std::nullopt, *zone_);
            QPushButton* entry =
                button(text, QStringLiteral("history-entry-") + summary.id(), entries_, theme::ButtonKind::Entry);
            entry->setMinimumHeight(theme::scaled(52));
            const QString id = summary.id();
            // Opening an entry only asks the workspace to read it. The detail below appears once
            // the controller reports an opened resolution and rebuild() runs again.
            connect(entry, &QPushButton::clicked, this, [this, id] {
                if (workspace_ && !pageBusy())
                    run(workspace_->readSyncResolution(id), "Reading a sync history entry");
            });
            entriesLayout_->addWidget(entry);
            entryButtons_.insert(id, entry);
        }
    }
    // Entries are reused between rebuilds, so the enabled state has to be written each time.
    // Reading stays possible with a pending batch; only an ongoing operation blocks it.
    for (QPushButton* entry : std::as_const(entryButtons_))
        entry->setEnabled(!busy);
    historyMore_->setVisible(control.hasMoreHistory());
    historyMore_->setEnabled(!busy);

    const auto& record = control.openedResolution();
    // An empty key stands for no opened record. When a record is closed, the key differs from the
    // remembered one, so the old detail is removed and nothing is built in its place.
    const QString key = record ? record->id() + QString::number(int(record->status())) : QString();
    if (key != drawnDetail_) {
        drawnDetail_ = key;
        clearLayout(detailLayout_);
        // The layout has just been cleared of these buttons. Without the reset, the loop at the
        // end of the method would use pointers to removed widgets when no record is open.
        recoverLocal_ = recoverRemote_ = nullptr;
        if (record) {
            const bool recovery = record->kind() == CloudResolutionKind::recovery;
            detailLayout_->addWidget(theme::divider(detail_));
            QLabel* heading = textLine(QStringLiteral("history-detail-title"), detail_, theme::TextRole::Title);
            heading->setText(QStringLiteral("处理详情 · ") + statusText(record->status()));
            detailLayout_->addWidget(heading);
            QLabel* time = textLine(QString(), detail_, theme::TextRole::Hint);
            time->setText(cloudDisplayTime(record->createdAt(), std::nullopt, *zone_));
            detailLayout_->addWidget(time);
            if (recovery) {
                QLabel* note = textLine(QString(), detail_, theme::TextRole::Body);
                note->setText(QStringLiteral("这是一次本机恢复记录，保存了当时选用的历史版本和恢复操作前的本机版本。"));
                detailLayout_->addWidget(note);
            }
            // As in the previews, a recovery record stores other things under the same names:
            // local is the chosen historical version and remote the state of the device before the
            // restore. Panel titles and recover buttons follow this; the object names keep the
            // stored side. The pointers refer to the record and are used only within this block.
            const std::array<std::pair<QString, const SyncTables*>, 3> panels = {{
                {recovery ? QStringLiteral("查看所选历史版本") : QStringLiteral("查看本机原版本"), &record->local()},
                {recovery ? QStringLiteral("查看恢复前本机版本") : QStringLiteral("查看云端原版本"), &record->remote()},
                {QStringLiteral("查看当时的处理结果"), &record->result()},
            }};
            const std::array<QString, 3> suffixes = {QStringLiteral("-local"), QStringLiteral("-remote"),
                                                     QStringLiteral("-result")};
            for (std::size_t i = 0; i < panels.size(); ++i) {
                auto* panel = new SnapshotPanel(panels[i].first, *zone_, detail_);
                panel->setObjectName(record->id() + suffixes[i]);
                panel->setData(*panels[i].second, std::nullopt);
                detailLayout_->addWidget(panel);
            }
            QLabel* note = textLine(QString(), detail_, theme::TextRole::Hint);
            note->setText(QStringLiteral("恢复会保留当前独有的新增记录；存在差异时需再次选择。恢复仅写入本机，之后可手动云同步。"));
            detailLayout_->addWidget(note);
            auto* row = new QWidget(detail_);
            auto* rowLayout = new FlowLayout(8, 8, row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            recoverLocal_ = button(recovery ? QStringLiteral("预览恢复所选历史版本") : QStringLiteral("预览恢复本机原版本"),
                                   QStringLiteral("recover-local"), row);
            recoverRemote_ = button(recovery ? QStringLiteral("预览恢复操作前本机") : QStringLiteral("预览恢复云端原版本"),
                                    QStringLiteral("recover-remote"), row);
            const QString id = record->id();
            // The id is copied so that the button keeps asking for the record it was built for,
            // whatever the controller has open at the time of the click. 0 means the local side
            // and 1 the remote side.
            connect(recoverLocal_, &QPushButton::clicked, this,
                    [this, id] { startDetached(previewRecovery(id, 0), "Previewing a recovery"); });
            connect(recoverRemote_, &QPushButton::clicked, this,
                    [this, id] { startDetached(previewRecovery(id, 1), "Previewing a recovery"); });
            rowLayout->addWidget(recoverLocal_);
            rowLayout->addWidget(recoverRemote_);
            detailLayout_->addWidget(row);
        }
    }
    detail_->setVisible(record.has_value());
    // Recovery is stricter than reading: a pending batch blocks it too, because its outcome has to
    // be known before this device's data is changed.
    for (QPushButton* recover : {recoverLocal_, recoverRemote_})
        if (recover)
            recover->setEnabled(!busy && !pending);
}

// Goes by the width of the content column, not of the window. At 650 and above the two cards stand
// side by side, at 649 one above the other. Changing the direction keeps the cards and their
// state.
void CloudSyncScreen::layoutSides()
{
    const bool wide = scaffold_->column()->width() >= 650;
    for (const auto& view : conflicts_)
        view->sides->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void CloudSyncScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSides();
}

// Asks for confirmation in words that fit the kind of preview and then lets the workspace carry it
// out. Unlike the simple buttons it tests canConfirm() itself, since the choices may have changed
// after the button was enabled.
QCoro::Task<> CloudSyncScreen::confirm()
{
    QPointer<CloudSyncScreen> self(this);
    CloudSyncController* control = this->control();
    if (!control || pageBusy())
        co_return;
    const std::shared_ptr<const CloudSyncPreview> preview = control->preview();
    if (!preview || !preview->canConfirm())
        co_return;
    const bool recovery = preview->sourceResolutionId().has_value();
    QString caseText;
    if (recovery)
        caseText = QStringLiteral("按预览将历史内容恢复为新的本机修改。当前独有的新增记录继续保留，原版本仍保存在处理历史中。"
                                  "此次不会上传云端，并关闭此设备的自动同步；之后可手动预览并同步。");
    else if (preview->merge())
        caseText = QStringLiteral("双方没有冲突的修改和独有新增将合并；冲突按你逐组作出的选择处理。"
                                  "双方原版本保存在这台设备的处理历史中。附件文件和提醒设置不传输。");
    else
        caseText = directionText(preview->plan().direction()) +
                   QStringLiteral("\n课程、任务、学习记录和个人安排等业务资料将按预览同步。附件文件和提醒设置不传输。");
    // Three paragraphs: the space that will be changed, what happens to the data, and the return
    // to the today page afterwards. Naming the space lets the user notice a wrong account before
    // anything is written.
    const QString text = workspace_->spaceLabel() + QStringLiteral("\n\n") + caseText +
                         QStringLiteral("\n\n更新本机后会返回今日页面，重新载入日程。");
    auto asking = ConfirmDialog::ask(this, {.title = recovery ? QStringLiteral("确认恢复到本机")
                                                              : QStringLiteral("确认本次云同步"),
                                            .text = text,
                                            .noText = QStringLiteral("取消"),
                                            .yesText = recovery ? QStringLiteral("确认恢复") : QStringLiteral("确认同步"),
                                            .yesKey = QStringLiteral("confirm-cloud-sync-dialog")});
    const bool yes = co_await asking;
    // The page can be destroyed while the dialog is open, so self is tested before any member is
    // read. After the last wait nothing on the page is touched, because a successful sync can take
    // the user away from it.
    if (!yes || !self || !self->workspace_)
        co_return;
    auto confirming = self->workspace_->confirmCloudSync();
    co_await confirming;
}

// Loads the tasks, opens the editor for one of them and reloads the sync state after a save. The
// id is taken by value: the coroutine goes on after the click handler has returned, so a reference
// into it would dangle.
QCoro::Task<> CloudSyncScreen::editAssignment(QString taskId)
{
    QPointer<CloudSyncScreen> self(this);
    CloudSyncController* control = this->control();
    WorkspaceBundle* bundle = workspace_ ? workspace_->bundle() : nullptr;
    // Covers what pageBusy() tests and adds two conditions: no pending batch, and a bundle that
    // has a task controller.
    if (!control || !bundle || working_ || control->busy() || workspace_->busy() || workspace_->locked() ||
        (control->capture() && control->capture()->pending) || !bundle->taskController)
        co_return;
    QPointer<TaskController> tasks = bundle->taskController;
    QPointer<AcademicController> academic = bundle->academicController;
    // Tells whether the same space is still open. The bundle is compared by address and not read
    // after a wait, since it may have been destroyed; the two controllers are held in QPointers
    // for the same reason.
    auto stillSame = [self, bundle] {
        return self && self->workspace_ && self->workspace_->bundle() == bundle;
    };
    // Set before the first wait, so that a second click or another operation on the page is
    // refused through pageBusy(). Each way out below has to clear it, or the page would stay
    // blocked.
    working_ = true;
    pageMessage_.reset();
    rebuild();
    const QString unavailable =
        QStringLiteral("这条任务已变化或暂不可编辑。若课程或学期已归档，请先恢复后再修正；已有资料保持不变。");
    try {
        auto loading = tasks->load();
        co_await loading;
        // The conditions are spelled out because pageBusy() would be true here through working_
        // itself. stillSame() comes first: the tests after it read self and its workspace.
        if (!stillSame() || !tasks || self->workspace_->locked() || self->workspace_->busy() || !self->control() ||
            self->control()->busy() || (self->control()->capture() && self->control()->capture()->pending)) {
            if (self) {
                self->working_ = false;
                self->rebuild();
            }
            co_return;
        }
        // A copy, because the controller's list can change while the editor is open. It stays
        // empty when the task no longer exists, which leads to the message that it cannot be
        // edited.
        std::optional<VeloTask> task;
        for (const VeloTask& candidate : tasks->tasks())
            if (candidate.id() == taskId)
                task = candidate;
        if (tasks->loaded() && !tasks->busy() && !tasks->loadFailed() && task &&
            tasks->canEditTask(*task, academic.data())) {
            bool saved = false;
            TaskEditor::Options options;
            options.existing = task;
            options.academic = academic.data();
            // The flag lives in the coroutine's frame, which outlasts the awaited editor. It
            // records a save even if the editor then closes with a false result, so the sync state
            // is reloaded in both cases.
            options.onSaved = [&saved](const VeloTask&) { saved = true; };
            auto editing = TaskEditor::edit(self, *tasks, std::move(options));
            const bool done = co_await editing;
            if (stillSame() && (done || saved)) {
                auto reloading = self->workspace_->loadCloudSync();
                co_await reloading;
                // Checked once more after the reload, so the message does not appear on a page
                // that has moved to another space meanwhile.
                if (stillSame())
                    self->pageMessage_ = QStringLiteral("任务已保存到本机。请重新预览同步，核对后再确认。");
            }
        } else {
            // self needs no test here: it was checked after the last wait, and this branch does
            // not suspend before using it.
            self->pageMessage_ = unavailable;
        }
    } catch (const std::exception&) {
        // Passed on after the flag is cleared.
        if (self) {
            self->working_ = false;
            self->rebuild();
        }
        throw;
    }
    // The common end for a saved, cancelled or unavailable task. The rebuild also shows the page
    // message set above.
    if (self) {
        self->working_ = false;
        self->rebuild();
    }
}

// Turns the button's number into a side, 0 for local and anything else for remote, and waits for
// the preview. On failure the page stays where it is. The id is a copy, as the opened record can
// be replaced while this waits.
QCoro::Task<> CloudSyncScreen::previewRecovery(QString id, int side)
{
    QPointer<CloudSyncScreen> self(this);
    if (!workspace_ || pageBusy())
        co_return;
    auto previewing =
        workspace_->previewSyncRecovery(id, side == 0 ? CloudConflictSide::local : CloudConflictSide::remote);
    const bool ok = co_await previewing;
    if (!ok || !self)
        co_return;
    // The new recovery preview is shown at the top of the list.
    auto* scrolling = new QPropertyAnimation(self->scaffold_->scrollArea()->verticalScrollBar(), "value", self);
    // No start value is given, so the animation begins at the current scroll position and runs to
    // the top in 250 ms. It deletes itself when it stops, and being a child of the page it also
    // goes away with it.
    scrolling->setDuration(250);
    scrolling->setEasingCurve(QEasingCurve::OutCubic);
    scrolling->setEndValue(0);
    scrolling->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velorin
