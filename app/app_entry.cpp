/*
 * Builds the application's root widget and hands it to the window, which owns it.
 */
#include "app_entry.h"

#include "ui/velorin_app.h"

#include <QMainWindow>

namespace velorin {

void startApp(QMainWindow& window)
{
    auto* root = new VelorinApp(&window);
    window.setWindowTitle(VelorinApp::kTitle);
    window.setCentralWidget(root);
}

} // namespace velorin
