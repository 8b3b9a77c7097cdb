#include "ui/shell/velorin_app.h"

#include "application/workspace/workspace_environment.h"
#include "ui/reminders/reminder_dialogs.h"
#include "ui/updates/app_update_host.h"
#include "ui/shell/theme.h"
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
    bootstrap_ = new WorkspaceBootstrap(std::move(environment), std::move(pages));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppUpdateHost(bootstrap_, this));
}

} // namespace velorin
