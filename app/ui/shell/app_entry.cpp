/*
 * Installs scroll-area and file-dialog support before building the root view that fills the
 * window.
 */
#include "ui/shell/app_entry.h"

#include "ui/shell/velorin_app.h"
#include "ui/widgets/accessible_scroll_area.h"
#include "ui/widgets/qt_file_dialogs.h"

#include <QMainWindow>

namespace velorin {

void startApp(QMainWindow& window)
{
    installAccessibleScrollAreas();
    FileDialogs::install(std::make_shared<QtFileDialogs>(&window));
    auto* root = new VelorinApp(&window);
    window.setWindowTitle(VelorinApp::kTitle);
    // The window owns its central widget, so setting another one later deletes root.
    window.setCentralWidget(root);
}

} // namespace velorin
