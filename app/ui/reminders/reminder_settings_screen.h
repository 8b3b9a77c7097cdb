#pragma once

#include "models/reminders/reminder_settings.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class Card;
class Chip;
class DeviceZone;
class FormField;
class PageScaffold;
class ReminderController;

// The reminder settings page: the three groups (classes, personal events, tasks) switched on or
// off with their lead times, saved together; the state of the system's notifications and of the
// last reconcile pass; asking for permission, the notification settings, a test notification,
// a re-check and a reload of the saved settings. It follows the controller until the user
// edits, keeps the input when a save fails, and cannot be left while one of its operations runs.
//
// Keys: "reminder-settings-list", "reminder-<group>-enabled", "reminder-<group>-minutes",
// "reminder-<group>-preset-<minutes>", "save-reminder-settings" (group: course, personal, task);
// "reminder-progress", "reminder-not-loaded", "reminder-save-state", "reminder-status",
// "reminder-request-permission", "reminder-open-settings", "reminder-send-test",
// "reminder-refresh", "reminder-reload", "reminder-error", "reminder-retry", "reminder-notice"
// and the status lines "reminder-status-…".
class ReminderSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 6> kPresets{0, 5, 10, 15, 30, 60};

    ReminderSettingsScreen(ReminderController& controller, QWidget* parent = nullptr);
    ~ReminderSettingsScreen() override;

    // The zone the status card shows times in: the device's unless a test fixes another.
    void setDeviceZone(const DeviceZone& zone);

    bool edited() const { return edited_; }
    bool working() const { return working_; }

private:
    struct GroupView {
        ReminderGroup group = ReminderGroup::course;
        QCheckBox* enabled = nullptr;
        QLineEdit* minutes = nullptr;
        FormField* field = nullptr;
        QHash<int, Chip*> presets;
    };
    struct StatusView;
    using Action = QCoro::Task<bool> (ReminderController::*)();

    void buildGroups(QVBoxLayout* column);
    QWidget* buildStatus();
    QWidget* buildBottomBar();
    void changed();
    void rebuild();
    void rebuildStatus(bool busy);
    void takeSettings();
    void markEdited();
    void setWorking(bool working);
    bool busy() const;
    QString localTime(qint64 instant) const;
    void start(QCoro::Task<> task, const char* operation);

    QCoro::Task<> save();
    QCoro::Task<> reloadSaved();
    QCoro::Task<> refreshStatus();
    QCoro::Task<> action(Action operation, QString successText);

    QPointer<ReminderController> controller_;
    const DeviceZone* zone_;
    ReminderSettings baseline_;
    bool edited_ = false;
    bool working_ = false;
    std::optional<QString> error_;
    std::optional<QString> notice_;

    PageScaffold* scaffold_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* notLoaded_ = nullptr;
    std::array<GroupView, 3> groups_;
    std::unique_ptr<StatusView> status_;
    QLabel* saveState_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace velorin
