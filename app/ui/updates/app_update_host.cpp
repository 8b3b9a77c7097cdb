/*
 * Turns the installed version into one update controller and drives its automatic checks for as
 * long as the host lives. start() launches open(), which reads the version, creates and
 * initializes the controller, and then starts the periodic timer. Application state changes stop
 * or restart that timer, and a return to the foreground also triggers a check. The coroutines can
 * outlive the host, so they test a weak pointer after waiting before they touch members.
 */
#include "ui/updates/app_update_host.h"

#include "application/updates/app_update_controller.h"
#include "application/updates/app_update_preferences_store.h"
#include "application/updates/app_update_service.h"
#include "models/common/timings.h"
#include "platform/app_paths.h"
#include "platform/url_opener.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/id_source.h"
#include "platform/timer_source.h"
#include "ui/updates/open_update_link.h"

#include "build_config.h"
#include "build_number.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace velorin {

AppUpdateHostServices AppUpdateHostServices::platform()
{
    AppUpdateHostServices services;
    services.readPackageInfo = []() -> QCoro::Task<AppPackageInfo> {
        co_return AppPackageInfo{QStringLiteral(VELORIN_VERSION), QStringLiteral(VELORIN_BUILD_NUMBER)};
    };
    services.siteOrigin = AppUpdateRelease::normalizedOrigin(QStringLiteral(VELORIN_SITE_ORIGIN));
    // Copied so that the factory lambda holds its own origin and does not depend on the services
    // object, which is moved into the host.
    const std::optional<QString> origin = services.siteOrigin;
    services.createController = [origin](const AppPackageInfo& info) {
        // Without a site there is nothing to read or to remember.
        std::shared_ptr<AppUpdateFeedSource> feed;
        std::shared_ptr<AppUpdatePreferencesStore> store;
        // With no origin both pointers stay null, and the controller is still created so that the
        // version can be shown.
        if (origin) {
            feed = std::make_shared<AppUpdateService>(*origin);
            store = std::make_shared<FileAppUpdatePreferencesStore>(
                *origin, [] { return AppPaths::platform().applicationSupport; }, RandomIdSource::instance());
        }
        return std::make_unique<AppUpdateController>(info.version, info.buildNumber, std::move(feed),
                                                     std::move(store), SystemClock::instance());
    };
    services.openUrl = [](QUrl url) { return openExternally(std::move(url)); };
    services.timers = &TimerSource::system();
    return services;
}

AppUpdateHost::AppUpdateHost(QWidget* child, QWidget* parent)
    : AppUpdateHost(child, AppUpdateHostServices::platform(), parent)
{
}

// state_ is initialized from services_, not from the moved-from parameter; this relies on
// services_ being declared before state_.
AppUpdateHost::AppUpdateHost(QWidget* child, AppUpdateHostServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(services_.initialState)
{
    setObjectName(QStringLiteral("appUpdateHost"));
    if (!services_.timers)
        services_.timers = &TimerSource::system();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
    if (services_.followApplicationState) {
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(application, &QGuiApplication::applicationStateChanged, this,
                    &AppUpdateHost::setApplicationState);
    }
    // Comes last because open() begins running at once, up to its first real wait, and needs the
    // services and the state in place.
    if (services_.startAtOnce)
        start();
}

// The first child stays for good: null and any later child are ignored. The layout must exist
// before this is called.
void AppUpdateHost::setChild(QWidget* child)
{
    if (!child || child_)
        return;
    child_ = child;
    layout()->addWidget(child);
}

// started_ is never cleared, so a second call does nothing; a further attempt after a failure goes
// through retry().
void AppUpdateHost::start()
{
    if (started_)
        return;
    started_ = true;
    startDetached(open(), "Reading the installed version");
}

// The timer goes first, so no tick can ask for a check on a controller that is being disposed.
AppUpdateHost::~AppUpdateHost()
{
    timer_.reset();
    if (controller_)
        controller_->dispose();
}

// The search begins at the parent, so a host passed in finds an outer host, not itself.
AppUpdateHost* AppUpdateHost::maybeOf(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* host = qobject_cast<AppUpdateHost*>(parent))
            return host;
    }
    return nullptr;
}

bool AppUpdateHost::foreground() const { return !state_ || *state_ == Qt::ApplicationActive; }

void AppUpdateHost::retry() { startDetached(open(), "Reading the installed version"); }

QCoro::Task<> AppUpdateHost::openLink(QWidget* context, QUrl url)
{
    auto task = openUpdateLink(context, std::move(url), services_.openUrl);
    co_await task;
}

QCoro::Task<> AppUpdateHost::open()
{
    // Makes retry() harmless during a running read and after a success: there is never a second
    // controller.
    if (opening_ || controller_)
        co_return;
    QPointer<AppUpdateHost> self(this);
    opening_ = true;
    if (versionError_) {
        versionError_.reset();
        Q_EMIT scopeChanged();
    }
    try {
        auto readTask = services_.readPackageInfo();
        const AppPackageInfo info = co_await readTask;
        if (!self)
            co_return;
        // The controller is announced before it is initialized, so pages can show the version
        // while the first check may still be running.
        controller_ = services_.createController(info);
        connect(controller_.get(), &AppUpdateController::changed, this, &AppUpdateHost::scopeChanged);
        Q_EMIT scopeChanged();
        const QPointer<AppUpdateController> controller(controller_.get());
        auto initializeTask = controller->initialize(foreground());
        co_await initializeTask;
        if (!self)
            co_return;
        scheduleForegroundChecks();
    } catch (const std::exception&) {
        // Catches a failed read, creation or initialization alike; all three end in the same error
        // text.
        if (self) {
            versionError_ = kVersionErrorText;
            Q_EMIT scopeChanged();
        }
    }
    // Cleared on success and failure alike, otherwise a later retry() would be turned away. The
    // early returns skip it only when the host is gone.
    if (self)
        opening_ = false;
}

void AppUpdateHost::setApplicationState(Qt::ApplicationState state)
{
    // Stored even before start(), so that a later open() sees the current state.
    state_ = state;
    if (!started_)
        return;
    if (state == Qt::ApplicationActive && controller_)
        startDetached(resumeChecks(), "Checking for updates on return");
    // Runs for every state: leaving the foreground drops the timer, and returning begins a new
    // full period.
    scheduleForegroundChecks();
}

QCoro::Task<> AppUpdateHost::resumeChecks()
{
    QPointer<AppUpdateHost> self(this);
    const QPointer<AppUpdateController> controller(controller_.get());
    // A start-up check skipped because the program started in the background runs now.
    auto initializeTask = controller->initialize();
    co_await initializeTask;
    // The wait may have outlasted the host, the controller or the stay in the foreground; a check
    // is started only if all three still hold.
    if (!self || !controller || !foreground())
        co_return;
    auto checkTask = controller->checkAutomatically();
    co_await checkTask;
}

void AppUpdateHost::scheduleForegroundChecks()
{
    // Dropped before the conditions are tested, so each early return leaves no timer and
    // timerRunning() reports false.
    timer_.reset();
    if (!foreground() || !controller_ || !controller_->supported() || !controller_->checksEnabled())
        return;
    // The controller's gates decide whether a tick fetches anything.
    timer_ = services_.timers->start(timings::kUpdateCheckPeriod, true, [this] {
        // Capturing this is enough, as the host owns the handle and releases it first in its
        // destructor.
        if (foreground() && controller_)
            startDetached(controller_->checkAutomatically(), "Checking for updates");
    });
}

} // namespace velorin
