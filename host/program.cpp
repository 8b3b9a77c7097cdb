#include "program.h"

#include "main_window.h"
#include "quit_signals.h"

#include "application/workspace/account_workspace_controller.h"
#include "platform/app_paths.h"
#include "platform/work_files.h"
#include "platform/zone_database.h"
#include "ui/shell/app_entry.h"
#include "ui/shell/workspace_bootstrap.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>

Q_LOGGING_CATEGORY(lcProgram, "velorin.host")

namespace velorin::host {

namespace {

// The workspace bounds its own wait for busy work; this only keeps a shutdown that never ends
// from leaving a process without a window behind.
constexpr std::chrono::seconds kShutdownLimit{90};

// Lets the window and its root view go, then runs the event loop until every workspace they
// held has shut down and released itself.
void endInOrder(std::unique_ptr<MainWindow> window)
{
    QList<QPointer<AccountWorkspaceController>> workspaces;
    for (WorkspaceBootstrap* bootstrap : window->findChildren<WorkspaceBootstrap*>()) {
        if (AccountWorkspaceController* controller = bootstrap->controller())
            workspaces.append(controller);
    }
    window.reset();

    QEventLoop loop;
    auto allGone = [&workspaces] {
        for (const auto& workspace : workspaces) {
            if (workspace)
                return false;
        }
        return true;
    };
    for (const auto& workspace : workspaces) {
        if (!workspace)
            continue;
        QObject::connect(workspace.data(), &QObject::destroyed, &loop, [&] {
            if (allGone())
                loop.quit();
        });
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        qCWarning(lcProgram, "Workspace shutdown did not end in time.");
        loop.quit();
    });
    if (!allGone()) {
        limit.start(kShutdownLimit);
        loop.exec();
    }
    // A file write that is still running finishes (or fails whole) before the process ends.
    QThreadPool::globalInstance()->waitForDone();
}

// Puts the program's icon in place of the default one; a missing or unreadable icon leaves the
// default.
void installAppIcon()
{
    QIcon icon(QStringLiteral(":/velorin/velorin.svg"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

} // namespace

int runProgram(QApplication& app)
{
    // The first page converts times with the zone database: read while the space opens. The
    // first accessible name a page sets connects the accessibility bridge to the session bus and
    // waits for its answers: the connection itself is made on a worker meanwhile.
    ZoneDatabase::readAhead();
    QThreadPool::globalInstance()->start([] { (void)QDBusConnection::sessionBus(); });
    // What a killed export left (a working copy of a space, a partial file in the folder the
    // student chose) goes at the start, off the window's thread.
    QThreadPool::globalInstance()->start([root = AppPaths::platform().workFiles] { sweepWorkFiles(root); });
    QuitSignals quitSignals;
    auto window = std::make_unique<MainWindow>();
    startApp(*window);
    // Drawing the icon at the sizes the desktop asks for waits until the first page is on screen.
    if (auto* bootstrap = window->findChild<WorkspaceBootstrap*>())
        QObject::connect(bootstrap, &WorkspaceBootstrap::firstPageReady, window.get(), &installAppIcon);
    else
        installAppIcon();
    QObject::connect(&quitSignals, &QuitSignals::requested, window.get(), [&window](int) {
        window->close();
        // Other windows (a login window) do not keep the program alive past a quit request.
        QCoreApplication::exit(0);
    });
    window->show();
    const int status = app.exec();
    endInOrder(std::move(window));
    return status;
}

} // namespace velorin::host
