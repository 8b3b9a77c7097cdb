#pragma once

class QApplication;

namespace velorin::host {

// Runs the program inside the application object: the main window with the App library in it,
// then the event loop, then an orderly end. SIGTERM and SIGINT close the main window the way the
// user does and end the loop with status 0. When the loop has ended, the window and its root view
// go, the workspace's shutdown runs to its end (it waits for busy work as it documents) and writes
// still running on worker threads finish. Returns the exit status.
int runProgram(QApplication& app);

} // namespace velorin::host
