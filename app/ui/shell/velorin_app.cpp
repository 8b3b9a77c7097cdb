#include "ui/shell/velorin_app.h"

#include "application/workspace/workspace_environment.h"
#include "ui/reminders/reminder_dialogs.h"
#include "ui/updates/app_update_host.h"
#include "ui/look/theme.h"
#include "ui/shell/workspace_bootstrap.h"

#include <QApplication>
#include <QVBoxLayout>

namespace velorin {

VelorinApp::VelorinApp(QWidget* parent)
    : VelorinApp(WorkspaceEnvironment::platform(std::make_shared<ReminderDialogs>()), WorkspacePages::standIn(),
                 parent)
{
}

VelorinApp::VelorinApp(std::unique_ptr<WorkspaceEnvironment> environment, WorkspacePages pages, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("rootView"));
    setWindowTitle(kTitle);
    // The theme comes first so that the first pages are built with it.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        theme::apply(*application);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The version is read, and the first automatic update check made, once the first page is
    // on screen.
    AppUpdateHostServices services = AppUpdateHostServices::platform();
    services.startAtOnce = false;
    auto* host = new AppUpdateHost(nullptr, std::move(services), this);
    layout->addWidget(host);
    // Made in its place: the bootstrap builds the first page at once, and a tree moved in
    // afterwards is styled all over again.
    bootstrap_ = new WorkspaceBootstrap(std::move(environment), std::move(pages), host);
    host->setChild(bootstrap_);
    connect(bootstrap_, &WorkspaceBootstrap::firstPageReady, host, &AppUpdateHost::start);
}

} // namespace velorin
