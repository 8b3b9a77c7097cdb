#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velorin {

class AccountWorkspaceController;
class AutoSyncController;
class Card;
class DeviceZone;

// Automatic sync of the open account space, shown and switched. The compact form is one tappable
// row (home screen, 今日) that opens the cloud sync page; the full form (cloud sync page) holds the
// switch, the status sentence, the note, the last sync time and "立即检查". Without an automatic
// sync controller (offline space) it shows nothing. It keeps no state: every rebuild reads the
// workspace and the automatic sync controller.
//
// Keys: "auto-sync-panel"; compact: "auto-sync-status" with "auto-sync-icon", "auto-sync-title",
// "auto-sync-subtitle"; full: "auto-sync-switch", "auto-sync-message", "auto-sync-note",
// "auto-sync-last", "auto-sync-now", "auto-sync-retry-off"; the confirmation's yes is
// "confirm-auto-sync".
class AutoSyncPanel : public QWidget {
    Q_OBJECT
public:
    AutoSyncPanel(AccountWorkspaceController& workspace, bool compact, QWidget* parent = nullptr);

    // The zone of "最近同步" (the device's by default; tests pass a fixed one).
    void setDeviceZone(const DeviceZone& zone);
    // The status sentence as the rules derive it (empty without a controller).
    QString statusText() const;
    bool errorStyle() const;

private:
    AutoSyncController* control() const;
    void rebuild();
    void openCloudSync();
    void toggled(bool on);
    QCoro::Task<> toggle(bool on);

    QPointer<AccountWorkspaceController> workspace_;
    QPointer<AutoSyncController> watched_;
    bool compact_;
    const DeviceZone* zone_;
    Card* card_ = nullptr;
    // Compact.
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    // Full.
    QCheckBox* switch_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* last_ = nullptr;
    QPushButton* now_ = nullptr;
    QPushButton* retryOff_ = nullptr;
};

} // namespace velorin
