#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AppUpdateController;
class TimerHandle;
class TimerSource;

// The installed version and build number, as texts.
struct AppPackageInfo {
    QString version;
    QString buildNumber;
};

// What the update host takes from the platform; tests pass their own.
struct AppUpdateHostServices {
    // Reads the package information; may fail.
    std::function<QCoro::Task<AppPackageInfo>()> readPackageInfo;
    // Creates the run's controller for that package (unparented; the host owns it).
    std::function<std::unique_ptr<AppUpdateController>(const AppPackageInfo&)> createController;
    // The site origin in normal form, none when unconfigured (the About page then has no links).
    std::optional<QString> siteOrigin;
    // Opens a URL in the system browser; false (or a failure) when that failed.
    std::function<QCoro::Task<bool>(QUrl)> openUrl;
    TimerSource* timers = nullptr;
    // Follow the application's state changes (tests drive setApplicationState themselves).
    bool followApplicationState = true;
    // The state at start, when known (a program started in the background); none counts as
    // the foreground until the platform reports a change.
    std::optional<Qt::ApplicationState> initialState;
    // Reads the version (and so runs the first automatic check) as soon as the host is made;
    // otherwise only when start() is called.
    bool startAtOnce = true;

    // The build's version and build number, VELORIN_SITE_ORIGIN, the preferences file in the
    // application-support folder, the system clock, browser and timers.
    static AppUpdateHostServices platform();
};

// Wraps the app's whole page stack once: reads the installed version, owns the run's single
// update controller, runs its automatic checks (every 60 seconds while the program is in the
// foreground, and on every return to it) and offers the controller to the pages below through
// maybeOf(). scopeChanged() tells those pages to rebuild: the controller changed, appeared, or
// the version error changed.
class AppUpdateHost : public QWidget {
    Q_OBJECT
public:
    static inline const QString kVersionErrorText = QStringLiteral("暂时无法读取版本信息，请稍后重试。");

    // The child may be none and set afterwards: a child made with the host as its parent is
    // styled once instead of again when it is moved in.
    AppUpdateHost(QWidget* child, QWidget* parent = nullptr);
    AppUpdateHost(QWidget* child, AppUpdateHostServices services, QWidget* parent = nullptr);
    ~AppUpdateHost() override;

    QWidget* child() const { return child_; }
    void setChild(QWidget* child);
    // Reads the installed version unless that started already (see startAtOnce).
    void start();
    // The controller, none while the version is being read or after that failed.
    AppUpdateController* updateController() const { return controller_.get(); }
    const std::optional<QString>& versionError() const { return versionError_; }
    const std::optional<QString>& siteOrigin() const { return services_.siteOrigin; }
    // Reads the version again after a failure (the About page's "重试").
    void retry();
    // Opens a link of the site in the browser, or shows its address to copy.
    QCoro::Task<> openLink(QWidget* context, QUrl url);

    // The application's state: active is the foreground, anything else is not.
    void setApplicationState(Qt::ApplicationState state);
    bool foreground() const;
    // The periodic check is running.
    bool timerRunning() const { return timer_ != nullptr; }

    // The nearest update host above a widget, or none.
    static AppUpdateHost* maybeOf(const QWidget* widget);

Q_SIGNALS:
    void scopeChanged();

private:
    QCoro::Task<> open();
    QCoro::Task<> resumeChecks();
    void scheduleForegroundChecks();

    QWidget* child_ = nullptr;
    AppUpdateHostServices services_;
    bool started_ = false;
    std::unique_ptr<AppUpdateController> controller_;
    bool opening_ = false;
    std::optional<QString> versionError_;
    // None until the platform reports a state: the program counts as in the foreground then.
    std::optional<Qt::ApplicationState> state_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace velorin
