#include "ui/shell/app_entry.h"

#include "ui/shell/velorin_app.h"

#include <QMainWindow>

namespace velorin {

void startApp(QMainWindow& window)
{
    auto* root = new VelorinApp(&window);
    window.setWindowTitle(VelorinApp::kTitle);
    window.setCentralWidget(root);
}

} // namespace velorin
