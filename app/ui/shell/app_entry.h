#pragma once

class QMainWindow;

namespace velorin {

// Entry of the App library, called by the host once its main window and channels exist:
// puts the planner's root view into the window.
void startApp(QMainWindow& window);

} // namespace velorin
