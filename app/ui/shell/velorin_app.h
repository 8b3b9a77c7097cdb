#pragma once

#include "ui/shell/workspace_pages.h"

#include <QWidget>

#include <memory>

namespace velorin {

class WorkspaceBootstrap;
class WorkspaceEnvironment;

// The root view: fixes the theme (one palette and the planner's style for every screen), the
// language and the title, and shows the workspace bootstrap wrapped once in the update host.
class VelorinApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Velorin");

    // The running program: the platform's services and the stand-in pages.
    explicit VelorinApp(QWidget* parent = nullptr);
    VelorinApp(std::unique_ptr<WorkspaceEnvironment> environment, WorkspacePages pages, QWidget* parent = nullptr);

    WorkspaceBootstrap* bootstrap() const { return bootstrap_; }

private:
    WorkspaceBootstrap* bootstrap_ = nullptr;
};

} // namespace velorin
