/*
 * Builds the main window and connects its two method channels to their handlers through the shared
 * registry. After that, layout requests drive the work: each one recomputes the least window size
 * from the pages now visible.
 */
#include "main_window.h"

#include "backup_channel.h"
#include "school_login_module.h"
#include "school_channel.h"
#include "window_fit.h"

#include "build_config.h"

#include "platform/method_channel.h"
#include "ui/widgets/page_scaffold.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace velorin::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Velorin"));
    setMinimumSize(kMinimumSize);
    fitWindow(this, kStartSize, WindowSizing::Frame);

    auto& registry = MethodChannelRegistry::instance();
    // The handler stored in the registry holds a guarded pointer, so once the channel object is
    // destroyed it passes null instead of a dangling address.
    QPointer<SchoolChannel> school(new SchoolChannel(this, ovuCourseWindowFactory(QStringLiteral(VELORIN_SCHOOL_HOSTS))));
    registry.install(channels::ovuCourses, [school](QString method, QVariant arguments) {
        return handleSchoolCall(school, std::move(method), std::move(arguments));
    });
    registry.install(channels::localBackup, [](QString method, QVariant arguments) {
        return handleBackupCall(std::move(method), std::move(arguments));
    });
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::LayoutRequest)
        followPageMinimum();
    return handled;
}

void MainWindow::followPageMinimum()
{
    QSize least = kMinimumSize;
    if (QWidget* central = centralWidget()) {
        // The width each shown page needs with the window to itself, as in the narrow arrangement
        // a window at its least width has (no sidebar beside it): the arrangement of the moment
        // would hold a wide window at its wide width.
        QList<PageScaffold*> pages = central->findChildren<PageScaffold*>();
        // findChildren returns descendants only, so a central widget that is itself a page has to
        // be added here.
        if (auto* page = qobject_cast<PageScaffold*>(central))
            pages.append(page);
        for (const PageScaffold* page : std::as_const(pages)) {
            if (page->isVisible())
                least.setWidth(std::max(least.width(), page->leastWidth()));
        }
        least.setHeight(std::max(least.height(), central->minimumSizeHint().height()));
    }
    if (const QScreen* shown = screen()) {
        const QSize decoration = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
        // The order matters: the screen bound comes first and the fixed minimum last, so the
        // minimum wins. With 500 pixels available and a 40 pixel title bar, a height of 900 is cut
        // to 460, then raised to 560.
        least = least.boundedTo(shown->availableGeometry().size() - decoration).expandedTo(kMinimumSize);
    }
    // Setting the size only when it differs keeps a layout request caused by the change from
    // repeating without end.
    if (least != minimumSize())
        setMinimumSize(least);
}

} // namespace velorin::host
