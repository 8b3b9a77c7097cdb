#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class Card;
class CollapsibleSection;
class PageScaffold;
class SyncPreparationController;

// The page "同步准备": whether the open space's local database passed the inventory check and how
// many records each table group and table holds, split into what synchronises and what stays on
// this device, and the export and verification of a backup with their last results. It never
// synchronises or changes data. Loads on entry; "重新检查" loads again.
//
// Keys: "sync-preparation-screen", "sync-preparation-list", "sync-recheck",
// "sync-preparation-progress", "sync-preparation-error", "sync-preparation-message",
// "sync-preparation-summary", "sync-inventory-<group>" (tasks, academic, learning, personal,
// local; one per scope that has tables of the group, the local scope's with the suffix "-local").
class SyncPreparationScreen : public QWidget {
    Q_OBJECT
public:
    explicit SyncPreparationScreen(SyncPreparationController& controller, QWidget* parent = nullptr);

    PageScaffold* scaffold() const { return scaffold_; }
    bool stale() const { return stale_; }
    // "512 B", "2.0 KB", "3.5 MB".
    static QString fileSize(qint64 bytes);

private:
    void rebuild();
    void rebuildInventory();
    void addResultCard(bool exported);
    bool checkPassed() const;
    void begin(const QString& progress);
    QCoro::Task<> check();
    QCoro::Task<> exportBackup();
    QCoro::Task<> verifyBackup();

    QPointer<SyncPreparationController> controller_;
    PageScaffold* scaffold_;
    QPushButton* recheck_;
    QPushButton* export_;
    QPushButton* verify_;
    QLabel* exportHint_;
    QWidget* progressRow_;
    QLabel* progress_;
    QLabel* error_;
    QLabel* message_;
    QWidget* inventory_;
    QVBoxLayout* inventoryLayout_;
    QHash<QString, bool> openGroups_;
    std::optional<QString> pageMessage_;
    bool stale_ = false;
    int drawnGeneration_ = -1;
    int generation_ = 0;
};

} // namespace velorin
