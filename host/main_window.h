#pragma once

#include <QMainWindow>

namespace velorin::host {

// The one main window: 1120 × 780 at start, title bar included, within the screen's available
// area, never below 390 × 560, centred. It installs the
// host's two method channels for its whole life.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kStartSize{1120, 780};
    static constexpr QSize kMinimumSize{390, 560};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

};

} // namespace velorin::host
