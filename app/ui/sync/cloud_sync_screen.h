#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AccountWorkspaceController;
class AutoSyncPanel;
class Card;
class CloudSyncController;
class CloudMergePlan;
class CloudSyncPreview;
struct CloudMergeConflict;
class DeviceZone;
class PageScaffold;
class SnapshotPanel;

// The page "云同步" of an account space: the local sync state, a preview of the next
// synchronisation with a side chosen per conflict group (each group shown as baseline, this
// device and the cloud) and the merge result, the confirmation, the retry of an unconfirmed
// batch, the assignment problems that block a sync, the automatic sync panel and the local
// history with its entries' versions and recovery previews. Reads and writes only through the
// workspace controller's cloud operations; only choosing sides and dropping the preview call the
// cloud sync controller directly.
//
// Keys: "cloud-sync-screen", "cloud-sync-space", "cloud-sync-mode", "cloud-sync-channel",
// "cloud-sync-offline", "cloud-sync-status", "cloud-sync-base", "cloud-sync-state",
// "preview-cloud-sync", "retry-cloud-sync", "open-sync-history", "cloud-sync-pending-note",
// "cloud-sync-preview" with "preview-title", "preview-explanation", "preview-summary",
// "preview-unresolved", "preview-resolve-error", "merge-result", "more-conflicts",
// "confirm-cloud-sync", "cancel-cloud-preview", one "conflict-<group id>" per conflict with
// "choose-<group id>-local|remote" and "undo-<group id>"; "cloud-sync-message",
// "cloud-sync-assignments", "cloud-sync-notice", "sync-history" with "close-sync-history",
// "history-entry-<id>", "history-more", "history-detail", "<id>-local|-remote|-result",
// "recover-local", "recover-remote"; the dialog's yes is "confirm-cloud-sync-dialog".
class CloudSyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit CloudSyncScreen(AccountWorkspaceController& workspace, QWidget* parent = nullptr);
    ~CloudSyncScreen() override;

    void setDeviceZone(const DeviceZone& zone);
    PageScaffold* scaffold() const { return scaffold_; }
    AutoSyncPanel* autoSyncPanel() const { return panel_; }

private:
    struct ConflictView;
    CloudSyncController* control() const;
    bool pageBusy() const;
    void rebuild();
    void rebuildStatus(CloudSyncController& control, bool busy, bool pending);
    void rebuildPreview(CloudSyncController& control, bool busy);
    void buildPreview(const CloudSyncPreview& preview);
    void addMerge(const CloudSyncPreview& preview, QVBoxLayout* layout);
    std::unique_ptr<ConflictView> buildConflict(const CloudMergeConflict& conflict, const CloudMergePlan& merge,
                                                bool recovery);
    void addConflictSide(ConflictView& view, const CloudMergeConflict& conflict, const CloudMergePlan& merge,
                         bool recovery, bool local);
    void addPreviewButtons(const CloudSyncPreview& preview, QVBoxLayout* layout);
    void rebuildAssignments(CloudSyncController& control);
    void rebuildHistory(CloudSyncController& control, bool busy, bool pending);
    void layoutSides();
    QCoro::Task<> confirm();
    QCoro::Task<> previewRecovery(QString id, int side);
    QCoro::Task<> editAssignment(QString taskId);
    void run(QCoro::Task<bool> task, const char* operation);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<AccountWorkspaceController> workspace_;
    QPointer<CloudSyncController> watched_;
    const DeviceZone* zone_;
    PageScaffold* scaffold_;
    QLabel* offline_;
    QWidget* body_;
    QLabel* space_;
    QLabel* mode_;
    QLabel* channel_;
    AutoSyncPanel* panel_;
    // Status card.
    QLabel* base_;
    QLabel* state_;
    QPushButton* preview_;
    QPushButton* retry_;
    QPushButton* history_;
    QLabel* pendingNote_;
    // Preview card, rebuilt for each new preview object.
    Card* previewCard_;
    QVBoxLayout* previewLayout_;
    QWidget* previewContent_ = nullptr;
    const CloudSyncPreview* drawn_ = nullptr;
    std::shared_ptr<const CloudSyncPreview> drawnHold_;
    int shownConflicts_ = 20;
    QLabel* unresolved_ = nullptr;
    QLabel* resolveError_ = nullptr;
    SnapshotPanel* result_ = nullptr;
    QPushButton* more_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<std::unique_ptr<ConflictView>> conflicts_;
    QLabel* message_;
    Card* assignments_;
    QVBoxLayout* assignmentLayout_;
    QWidget* assignmentContent_ = nullptr;
    QList<QPushButton*> repairButtons_;
    // On while the page runs the assignment repair flow.
    bool working_ = false;
    std::optional<QString> pageMessage_;
    QLabel* pageMessageLabel_;
    QLabel* notice_;
    // History.
    bool historyShown_ = false;
    Card* historyCard_;
    QLabel* historyEmpty_;
    QWidget* entries_;
    QVBoxLayout* entriesLayout_;
    QStringList drawnEntries_;
    QHash<QString, QPushButton*> entryButtons_;
    QPushButton* historyMore_;
    QWidget* detail_;
    QVBoxLayout* detailLayout_;
    QWidget* detailContent_ = nullptr;
    QString drawnDetail_;
    QPushButton* recoverLocal_ = nullptr;
    QPushButton* recoverRemote_ = nullptr;
};

} // namespace velorin
